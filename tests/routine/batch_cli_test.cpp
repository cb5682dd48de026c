// `quorvel routine batch` on small generated CT studies: the dataset it writes, and that running
// it whole, in shards, with worker processes or after an interruption gives the same bytes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "common/run_command.h"
#include "common/state_fixture.h"

namespace fs = std::filesystem;

namespace {

// Wraps text in single quotes for the shell, with each embedded quote written as '\''. For
// example, s 2 becomes 's 2' and it's becomes 'it'\''s'. This lets folder names with spaces, such
// as "s 2", reach the script as one argument.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void MakeSeries(const std::string& folder, const std::string& options) {
    const char* source = std::getenv("QUORVEL_SOURCE");
    const std::string command = "/usr/bin/python3 " + Quote(std::string(source ? source : ".") + "/tools/make_ct_series.py") +
                                " " + Quote(folder) + " " + options;
    // ASSERT in a void helper records the failure and returns only from this helper, so the caller
    // goes on building the rest of the cohort.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Every file of the dataset (the batch's own notes left out), by relative path.
std::map<std::string, std::string> DatasetFiles(const std::string& root) {
    std::map<std::string, std::string> files;
    // The std::map keeps the files sorted by relative path. That is why s_2 comes after s4 in the
    // expected lists: '_' sorts after the digits.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        // Prefix test: skips the batch's bookkeeping entry at the root and everything under it, as
        // well as folders. Leftover temporaries are still regular files, so they do count.
        if (relative.rfind(".quorvel_batch", 0) == 0 || !entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[relative] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) names.push_back(name);
    return names;
}

class BatchCliTest : public ::testing::Test {
protected:
    // The cohort is built once and shared by every test in the suite. Each test writes only into
    // its own dir. The "empty" folder has no DICOM and is left out of Studies(), so only the
    // partial-failure test uses it.
    static void SetUpTestSuite() {
        cohort = new testing_support::TempDir;
        // s1 holds two series; the one with more images (6) is taken.
        MakeSeries(*cohort / "s1/main", "--rows 20 --columns 24 --slices 6");
        MakeSeries(*cohort / "s1/scout", "--rows 20 --columns 24 --slices 3 --series-number 2");
        MakeSeries(*cohort / "s 2", "--rows 20 --columns 24 --slices 5 --shuffle 4");
        MakeSeries(*cohort / "s3", "--rows 16 --columns 16 --slices 4");
        MakeSeries(*cohort / "s4", "--rows 20 --columns 24 --slices 7 --spacing 1.5");
        fs::create_directories(*cohort / "empty");
        // The routine declares Liver and Bone, which become label values 1 and 2 in dataset.json.
        std::ofstream(*cohort / "empty/notes.txt") << "no DICOM here\n";
        // Liver: a band of intensities cleaned by islands, closing and solidify; Bone: the bright end.
        std::ofstream(*cohort / "r.asd", std::ios::binary)
            << "AUTO_ROUTINE_FILE_V3\r\n2\r\nLiver 0\r\nBone 2\r\n1\r\n5\r\n"
               "Threshold 0\r\n0 1 -1000 -960\r\nIsland 0\r\n2 3\r\nClosing 0\r\n1 1\r\nSolidify 0\r\n6 1\r\n"
               "Threshold 1\r\n1 1 -930 0\r\n1\r\nSimplify 0 50 0\r\n";
    }
    static void TearDownTestSuite() { delete cohort; }

    // Four studies in this order; their case names are s1, s_2, s3 and s4.
    static std::vector<std::string> Studies() { return {*cohort / "s1", *cohort / "s 2", *cohort / "s3", *cohort / "s4"}; }

    // Runs quorvel routine batch with the routine, the studies, then --out and any extra flags, so
    // later flags can override or add to the defaults.
    static testing_support::CommandResult Batch(const std::string& out, const std::vector<std::string>& extra = {},
                                                const std::vector<std::string>& studies = Studies()) {
        std::vector<std::string> args = {"routine", "batch", *cohort / "r.asd"};
        args.insert(args.end(), studies.begin(), studies.end());
        args.insert(args.end(), {"--out", out});
        args.insert(args.end(), extra.begin(), extra.end());
        return testing_support::RunProgram("quorvel", args);
    }

    // Owned by the suite: created in SetUpTestSuite and deleted in TearDownTestSuite.
    static testing_support::TempDir* cohort;
    testing_support::TempDir dir;
};

testing_support::TempDir* BatchCliTest::cohort = nullptr;

TEST_F(BatchCliTest, WritesOneCasePerStudyInTheNnUnetLayout) {
    const auto run = Batch(dir / "whole");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The series summary lists columns × rows, so the 24-column, 20-row series prints as 24x20.
    EXPECT_NE(run.out.find("s1: series #1 CT 24x20 Axial 6, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("s_2: series #1 CT 24x20 Axial 5, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Mesh steps are skipped in batch."), std::string::npos);

    const auto files = DatasetFiles(dir / "whole");
    EXPECT_EQ(Names(files), (std::vector<std::string>{"dataset.json", "imagesTr/s1_0000.nii", "imagesTr/s3_0000.nii",
                                                      "imagesTr/s4_0000.nii", "imagesTr/s_2_0000.nii",
                                                      "labelsTr/s1.nii", "labelsTr/s3.nii", "labelsTr/s4.nii",
                                                      "labelsTr/s_2.nii"}));
    // Compared byte for byte, with CRLF line ends. Labels are listed in routine-group order, and
    // numTraining counts the four cases.
    EXPECT_EQ(files.at("dataset.json"),
              "{\r\n  \"name\": \"QuorvelAIBridge\",\r\n  \"description\": \"Exported from QuorvelAI Bridge\",\r\n"
              "  \"channel_names\": {\r\n    \"0\": \"CT\"\r\n  },\r\n  \"labels\": {\r\n    \"background\": 0,\r\n"
              "    \"Liver\": 1,\r\n    \"Bone\": 2\r\n  },\r\n  \"numTraining\": 4,\r\n  \"file_ending\": \".nii\",\r\n"
              "  \"training\": [\r\n"
              "    {\"image\": \"./imagesTr/s1_0000.nii\", \"label\": \"./labelsTr/s1.nii\"},\r\n"
              "    {\"image\": \"./imagesTr/s3_0000.nii\", \"label\": \"./labelsTr/s3.nii\"},\r\n"
              "    {\"image\": \"./imagesTr/s4_0000.nii\", \"label\": \"./labelsTr/s4.nii\"},\r\n"
              "    {\"image\": \"./imagesTr/s_2_0000.nii\", \"label\": \"./labelsTr/s_2.nii\"}\r\n  ]\r\n}\r\n");

    // s1's label: 24x20x6 voxels after the header; Liver (1) and Bone (2) both present, and the
    // bright corner (x + 3y + 7z >= 94) is Bone.
    const std::string& label = files.at("labelsTr/s1.nii");
    // 352 header bytes, then one byte per voxel: 24·20·6 = 2880.
    ASSERT_EQ(label.size(), 352u + 24 * 20 * 6);
    std::map<int, size_t> histogram;
    for (size_t i = 352; i < label.size(); ++i) ++histogram[uint8_t(label[i])];
    EXPECT_GT(histogram[1], 0u);
    EXPECT_GT(histogram[2], 0u);
    const size_t z = 5, fileRow = 0, x = 23;  // file row 0 is volume row 19
    // Index 352 + 5·480 + 0·24 + 23 = 2775 is voxel x = 23, volume row 19, z = 5. There x + 3y +
    // 7z = 23 + 57 + 35 = 115 ≥ 94, so it is Bone.
    EXPECT_EQ(uint8_t(label[352 + z * 480 + fileRow * 24 + x]), 2);

    // --value renames nothing but changes the values and leaves a group out.
    const auto valued = Batch(dir / "valued", {"--value", "Liver=0", "--value", "Bone=7"}, {*cohort / "s3"});
    ASSERT_EQ(valued.exitCode, 0) << valued.err;
    const auto valuedFiles = DatasetFiles(dir / "valued");
    EXPECT_NE(valuedFiles.at("dataset.json").find("\"background\": 0,\r\n    \"Bone\": 7\r\n  }"), std::string::npos);
    for (size_t i = 352; i < valuedFiles.at("labelsTr/s3.nii").size(); ++i)
        EXPECT_TRUE(valuedFiles.at("labelsTr/s3.nii")[i] == 0 || valuedFiles.at("labelsTr/s3.nii")[i] == 7);
}

// Every way of running the batch must produce exactly the files of one whole run. The whole run is
// made first to serve as the reference.
TEST_F(BatchCliTest, ShardsWorkersAndInterruptedRunsGiveTheSameDataset) {
    ASSERT_EQ(Batch(dir / "whole").exitCode, 0);
    const auto whole = DatasetFiles(dir / "whole");

    // Two shards into one folder: the first leaves dataset.json to the second.
    const auto first = Batch(dir / "sharded", {"--shard", "1/2"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("dataset.json is left to the last shard"), std::string::npos) << first.out;
    EXPECT_FALSE(fs::exists(dir / "sharded/dataset.json"));
    EXPECT_EQ(Names(DatasetFiles(dir / "sharded")),
              (std::vector<std::string>{"imagesTr/s1_0000.nii", "imagesTr/s3_0000.nii", "labelsTr/s1.nii",
                                        "labelsTr/s3.nii"}));
    // Shard 2/2 adds s_2 and s4 and writes dataset.json, which then covers all four cases.
    ASSERT_EQ(Batch(dir / "sharded", {"--shard", "2/2"}).exitCode, 0);
    EXPECT_EQ(DatasetFiles(dir / "sharded"), whole);

    const auto parallel = Batch(dir / "parallel", {"--jobs", "2"});
    ASSERT_EQ(parallel.exitCode, 0) << parallel.err;
    EXPECT_EQ(DatasetFiles(dir / "parallel"), whole);

    // The states a kill can leave: an image without its label, a staged temporary, a label
    // without its image, no dataset.json. A rerun completes exactly those cases.
    fs::copy(dir / "whole", dir / "resumed", fs::copy_options::recursive);
    fs::remove(dir / "resumed/labelsTr/s1.nii");
    std::ofstream(dir / "resumed/labelsTr/.s1.nii.tmp-AbC123") << "cut short";
    fs::remove(dir / "resumed/imagesTr/s4_0000.nii");
    std::ofstream(dir / "resumed/imagesTr/.s4_0000.nii.tmp-XyZ789") << "cut short";
    fs::remove(dir / "resumed/dataset.json");
    const auto resumed = Batch(dir / "resumed");
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    // s3 is still complete, so it is skipped. s1 lost its label, so it is rebuilt.
    EXPECT_NE(resumed.out.find("s3: done already, skipped"), std::string::npos) << resumed.out;
    EXPECT_NE(resumed.out.find("s1: series"), std::string::npos) << resumed.out;
    EXPECT_EQ(DatasetFiles(dir / "resumed"), whole);

    // A real kill once the first file is in place, then the rerun.
    const std::string program = testing_support::ProgramPath("quorvel");
    std::vector<std::string> args = {program, "routine", "batch", *cohort / "r.asd"};
    for (const std::string& s : Studies()) args.push_back(s);
    args.insert(args.end(), {"--out", dir / "killed"});
    std::vector<char*> argv;
    // std::string::data() gives writable pointers into args, which stays alive until execv has
    // run.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    // In the child, stdout goes to /dev/null. _exit(127) runs only if execv fails, and skips the
    // parent's destructors and gtest state.
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // Polls every millisecond until the first image file appears, then kills and reaps the
    // process. The error_code overload keeps the check from throwing before imagesTr exists. If
    // the process finishes first, waitpid returns its pid and the loop ends without a kill.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        std::error_code ec;
        if (!fs::is_empty(dir / "killed/imagesTr", ec) && !ec) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(Batch(dir / "killed").exitCode, 0);
    EXPECT_EQ(DatasetFiles(dir / "killed"), whole);

    // finalize lists exactly the complete cases present.
    fs::remove(dir / "killed/labelsTr/s3.nii");
    // With s3's label gone, finalize must list only the three cases that have both files.
    const auto finalized = testing_support::RunProgram("quorvel", {"dataset", "finalize", dir / "killed"});
    ASSERT_EQ(finalized.exitCode, 0) << finalized.err;
    const std::string json = DatasetFiles(dir / "killed").at("dataset.json");
    EXPECT_NE(json.find("\"numTraining\": 3,"), std::string::npos) << json;
    EXPECT_EQ(json.find("s3"), std::string::npos) << json;
}

// Validation failures exit with 2 and runtime failures with 1. In every case stderr names the
// problem and the output folder o is never created.
TEST_F(BatchCliTest, BadInputStopsWithAClearMessageAndLeavesNoCase) {
    std::ofstream(dir / "bad.asd") << "not a routine\n";
    std::ofstream(dir / "file") << "in the way\n";
    fs::create_directories(dir / "twin/s3");
    const std::string s3 = *cohort / "s3";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"routine", "batch", dir / "bad.asd", s3, "--out", dir / "o"}, 2, "not a readable routine file"},
        {{"routine", "batch", *cohort / "r.asd", dir / "missing", "--out", dir / "o"}, 2, "does not exist"},
        {{"routine", "batch", *cohort / "r.asd", s3, "--out", dir / "o", "--shard", "3/2"}, 2, "1 <= K <= N"},
        {{"routine", "batch", *cohort / "r.asd", s3, "--out", dir / "o", "--value", "Kidney=1"}, 2, "no group named Kidney"},
        {{"routine", "batch", *cohort / "r.asd", s3, dir / "twin/s3", "--out", dir / "o"}, 2, "both give the case name s3"},
        {{"routine", "batch", *cohort / "r.asd", s3, "--out", dir / "o", "--jobs", "0"}, 2, "--jobs"},
        {{"routine", "batch", *cohort / "r.asd", s3, "--out", dir / "o", "--jobs", "+2"}, 2, "--jobs"},
        {{"routine", "batch", *cohort / "r.asd", s3, "--out", dir / "o", "--jobs", "99999999999"}, 2, "--jobs"},
        {{"routine", "batch", *cohort / "r.asd", s3, "--out", dir / "o", "--shard-count", "2"}, 2, "JOB_COMPLETION_INDEX"},
        {{"routine", "batch", *cohort / "r.asd", s3}, 2, "usage"},
        {{"routine", "batch", *cohort / "r.asd", s3, "--out", dir / "file/o"}, 1, "Cannot create folder"},
        {{"dataset", "finalize", dir / "file"}, 1, "not a dataset folder"},
    };
    for (const Case& c : cases) {
        const auto run = testing_support::RunProgram("quorvel", c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.back() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "o")) << c.message;
    }

    // A study without DICOM is reported; the others are written and listed.
    const auto run = Batch(dir / "partial", {}, {*cohort / "empty", s3});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("empty (" + (*cohort / "empty") + "): no DICOM series found"), std::string::npos) << run.err;
    const auto files = DatasetFiles(dir / "partial");
    EXPECT_EQ(Names(files), (std::vector<std::string>{"dataset.json", "imagesTr/s3_0000.nii", "labelsTr/s3.nii"}));
    EXPECT_NE(files.at("dataset.json").find("\"numTraining\": 1,"), std::string::npos);
}

TEST_F(BatchCliTest, AiStepsRunInBatchAndAFailedOneFailsItsStudy) {
    const std::string models = dir / "models";
    const char* source = std::getenv("QUORVEL_SOURCE");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + Quote(std::string(source ? source : ".") + "/tools/make_onnx_models.py") +
                           " " + Quote(models))
                              .c_str()),
              0);
    // Writes a routine with one AI step on the given model into a file named after the model, for
    // example bands3d.asd. Each model gets its own routine file.
    const auto routineWith = [&](const std::string& model) {
        const std::string path = dir / (fs::path(model).stem().string() + ".asd");
        std::ofstream(path, std::ios::binary) << "AUTO_ROUTINE_FILE_V3\r\n2\r\nA 0\r\nB 1\r\n0\r\n1\r\n"
                                                 "AI -1\r\n1 0\r\n"
                                              << models << "/" << model << "\r\n3 0 1 2\r\n0\r\n";
        return path;
    };
    const auto run = testing_support::RunProgram(
        "quorvel", {"routine", "batch", routineWith("bands3d.onnx"), *cohort / "s3", "--out", dir / "ai"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string label = DatasetFiles(dir / "ai").at("labelsTr/s3.nii");
    std::map<int, size_t> histogram;
    for (size_t i = 352; i < label.size(); ++i) ++histogram[uint8_t(label[i])];
    EXPECT_GT(histogram[1] + histogram[2], 0u);  // classes 1 and 2 went to A (1) and B (2)
    // All 16·16·4 = 1024 voxels of s3 must hold 0, 1 or 2.
    EXPECT_EQ(histogram[0] + histogram[1] + histogram[2], 16u * 16u * 4u);

    // A model that does not load: the study fails with the loader's message and leaves no case.
    const auto broken = testing_support::RunProgram(
        "quorvel", {"routine", "batch", routineWith("not_a_model.onnx"), *cohort / "s3", "--out", dir / "broken"});
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_NE(broken.err.find("s3: ONNX error"), std::string::npos) << broken.err;
    // The failed study leaves no case files; the only file is a dataset.json listing no cases.
    EXPECT_EQ(Names(DatasetFiles(dir / "broken")), (std::vector<std::string>{"dataset.json"}));
}

}  // namespace
