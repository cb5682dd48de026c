/*
 * Runs the quorvel routine command on a saved session. apply replays the routine's image steps and
 * mesh generation and writes a new session file; describe prints one line per image step. The
 * fixture saves a 12x10x4 ramp session and a routine holding two threshold steps, an AI step whose
 * model file does not exist, and an island step. Every bad call must fail with exit code 1 and a
 * one-line stderr starting with "quorvel: ".
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/run_command.h"
#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "routine/routine_file.h"
#include "session/session_file.h"
#include "volume/volume_state.h"

namespace {

class CliRoutineTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // A 12x10x4 ramp with group "Liver" at position 0, saved as the input session.
        testing_support::InstallVolume(12, 10, 4, {"Liver"});
        ASSERT_TRUE(session::SaveSession(in()).ok);
        routine::AutoRoutine r;
        r.groups = {{"Liver", 0}, {"Bone", 2}};
        r.convertToMesh = true;
        // The AI step's model path does not exist, so apply must report it and carry on with the
        // steps after it.
        r.imageSteps = {{"Threshold", 0, tools::ThresholdParams{0, 1, 130.0f, 140.0f}},
                        {"AI", -1, routine::AiStepParams{1, "/no/model.onnx", {0, 2}, true}},
                        {"Threshold", 1, tools::ThresholdParams{1, 1, 470.0f, 0.0f}},
                        {"Island", 1, tools::IslandParams{2, 1}}};
        ASSERT_TRUE(routine::WriteRoutineFile(asd(), r));
    }
    std::string in() const { return dir / "in.kiv"; }
    std::string out() const { return dir / "out.kiv"; }
    std::string asd() const { return dir / "r.asd"; }
    // Number of voxels in the session's mask that belong to group g.
    uint64_t Voxels(const session::SessionContents& c, int g) { return volume::CountGroupVoxels(c.data.mask, g); }
    testing_support::TempDir dir;
};

TEST_F(CliRoutineTest, ApplyReplaysImageStepsAndSavesTheSession) {
    const auto r = testing_support::RunProgram("quorvel", {"routine", "apply", asd(), in(), "--out", out()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The missing model is reported on stderr, yet the run still exits with 0.
    EXPECT_NE(r.err.find("AI model file not found or path is empty:\r\n/no/model.onnx"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Image Step 3: Threshold"), std::string::npos) << r.out;  // the replay went on
    EXPECT_NE(r.out.find("Generating mesh..."), std::string::npos) << r.out;       // meshes without a window
    EXPECT_NE(r.out.find("Tasks done"), std::string::npos);
    session::SessionContents c;
    ASSERT_TRUE(session::ReadSessionFile(out(), c).ok);
    // Bone is added to the saved session as its second group, next to the existing Liver.
    ASSERT_EQ(c.data.groups.size(), 2u);
    EXPECT_EQ(c.data.groups[1].name, "Bone");
    EXPECT_EQ(Voxels(c, 0), 11u);
    EXPECT_EQ(Voxels(c, 1), 10u);
    ASSERT_TRUE(c.hasMeshes);  // the mesh steps' results are saved with the session
    ASSERT_EQ(c.meshes.size(), 2u);
    EXPECT_FALSE(c.meshes[0].indices.empty());
}

// With --scope slice, thresholds apply only to the given slice. The 130..140 range lies on slice
// 1, so Liver stays empty while Bone still gets voxels on slice 3.
TEST_F(CliRoutineTest, SliceScopeStampsTheThresholdOnTheChosenSlice) {
    const auto r = testing_support::RunProgram(
        "quorvel", {"routine", "apply", asd(), in(), "--out", out(), "--scope", "slice", "--slice", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    session::SessionContents c;
    ASSERT_TRUE(session::ReadSessionFile(out(), c).ok);
    EXPECT_EQ(Voxels(c, 0), 0u);   // 130..140 lies on slice 1
    EXPECT_GT(Voxels(c, 1), 0u);   // >= 470 reaches slice 3 around its centre
}

TEST_F(CliRoutineTest, DescribeListsImageSteps) {
    const auto r = testing_support::RunProgram("quorvel", {"routine", "describe", asd()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The AI step is shown by its model's file name, followed by its class list and flags.
    EXPECT_EQ(r.out,
              "Threshold between 130.0 ~ 140.0 (over)\nmodel.onnx -> [1->2] (over) patch\nThreshold >= 470.0 (over)\n"
              "Remove islands smaller than 1\n");
}

// Covers a missing subcommand, unreadable routine files, a missing --out, an unknown scope, a
// non-numeric slice, slice 4 on a four-slice volume where slices count from 0, a missing session
// and an unwritable output path.
TEST_F(CliRoutineTest, BadArgumentsAndFilesFailWithOneLine) {
    std::ofstream(dir / "bad.asd") << "not a routine\n";
    const std::vector<std::vector<std::string>> calls = {
        {"routine"},
        {"routine", "describe", dir / "missing.asd"},
        {"routine", "describe", dir / "bad.asd"},
        {"routine", "apply", asd(), in()},
        {"routine", "apply", asd(), in(), "--out", out(), "--scope", "plane"},
        {"routine", "apply", asd(), in(), "--out", out(), "--slice", "x"},
        {"routine", "apply", asd(), in(), "--out", out(), "--slice", "4"},
        {"routine", "apply", asd(), dir / "missing.kiv", "--out", out()},
        {"routine", "apply", asd(), in(), "--out", dir / "no/such/dir.kiv"},
    };
    for (const auto& args : calls) {
        const auto r = testing_support::RunProgram("quorvel", args);
        EXPECT_EQ(r.exitCode, 1) << args.back();
        EXPECT_EQ(r.err.rfind("quorvel: ", 0), 0u) << r.err;
    }
}

}  // namespace
