// Kills at random moments: `quorvel` while it saves a session, exports NIfTI or PNG, or
// downloads, and the file server while it receives uploads. After every kill each file is the
// complete old one or the complete new one (SHA-256), never a mix or a truncation, and no
// temporary file shows in a user's listing.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "common/state_fixture.h"
#include "hardening_support.h"
#include "routine/routine_file.h"
#include "server/file_server_client.h"
#include "server/server_process.h"
#include "session/session_file.h"
#include "volume/volume_state.h"

namespace {

namespace fs = std::filesystem;
using testing_support::BinaryPath;
using testing_support::AddUserAndLogIn;
using testing_support::FileServerProcess;
using testing_support::TempDir;
using namespace hardening;
using Clock = std::chrono::steady_clock;

constexpr int KillsPerCase = 50;

pid_t Spawn(std::vector<std::string> args, const std::string& password = "") {
    args.insert(args.begin(), BinaryPath("quorvel"));
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (!password.empty()) setenv("QUORVEL_PASSWORD", password.c_str(), 1);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Runs to the end; how long it took, or a negative time when it failed.
double RunToEnd(const std::vector<std::string>& args, const std::string& password = "") {
    const auto start = Clock::now();
    int status = 0;
    waitpid(Spawn(args, password), &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The files of some folders: "folder/name" -> SHA-256, hidden names left out as a user's
// listing leaves them out.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::vector<std::string>& folders) {
    Snapshot files;
    for (const auto& folder : folders)
        for (const auto& name : VisibleNames(folder)) files[folder + "/" + name] = Sha256OfFile(folder + "/" + name);
    return files;
}

struct KillCount {
    int runs = 0;
    int kills = 0;     // processes killed while running
    int midWrite = 0;  // kills that left a (hidden) temporary file: the writer was at work
    int changed = 0;   // kills after which some file was already the new version
};

// Puts the folders back to the saved state; this also sweeps away the hidden temporary files
// that killed runs leave behind.
void Restore(const std::vector<std::string>& folders, const std::string& saved) {
    for (size_t i = 0; i < folders.size(); ++i) {
        fs::remove_all(folders[i]);
        fs::copy(saved + "/" + std::to_string(i), folders[i], fs::copy_options::recursive);
    }
}

// `first` runs to the end and leaves the old files; then `second` starts again and again from
// that state and is killed at a random moment, until KillsPerCase runs were killed while
// running. The moments fall after `warmUp`, the time the same program takes to start and read
// its input, and before the end of a run; a run that ended first moves both earlier. After each kill every old file is still there, complete: the old version or the
// new one that a complete `second` leaves; any other file shown is complete as the complete
// run leaves it; nothing else shows.
KillCount KillRepeatedly(const std::vector<std::string>& first, const std::vector<std::string>& second,
                         const std::vector<std::string>& folders, const std::string& saved,
                         const std::vector<std::string>& warmUp, const std::string& password = "") {
    EXPECT_GT(RunToEnd(first, password), 0);
    const Snapshot oldFiles = Take(folders);
    fs::create_directories(saved);
    for (size_t i = 0; i < folders.size(); ++i) fs::copy(folders[i], saved + "/" + std::to_string(i), fs::copy_options::recursive);
    const double seconds = RunToEnd(second, password);
    const Snapshot newFiles = Take(folders);
    EXPECT_GT(seconds, 0);
    EXPECT_FALSE(oldFiles.empty());
    EXPECT_NE(oldFiles, newFiles);
    double earliest = std::min(0.8 * RunToEnd(warmUp, password), 0.5 * seconds), latest = seconds;

    std::mt19937 random(12345);
    KillCount count;
    for (int run = 0; count.kills < KillsPerCase && run < 4 * KillsPerCase && !::testing::Test::HasFailure(); ++run) {
        Restore(folders, saved);
        ++count.runs;
        const pid_t pid = Spawn(second, password);
        std::this_thread::sleep_for(std::chrono::duration<double>(std::uniform_real_distribution<double>(earliest, latest)(random)));
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // It was quicker this time: aim earlier, as run times vary with the machine's load.
            latest = std::max(0.85 * latest, 1.1 * earliest);
            earliest *= 0.95;
            continue;
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        ++count.kills;
        const Snapshot after = Take(folders);
        bool writing = false;
        for (const auto& folder : folders) writing |= AllNames(folder).size() > VisibleNames(folder).size();
        count.midWrite += writing;
        for (const auto& [path, sha] : oldFiles) EXPECT_EQ(after.count(path), 1u) << path << " went missing";
        bool changed = false;
        for (const auto& [path, sha] : after) {
            const auto old = oldFiles.find(path), complete = newFiles.find(path);
            const bool isOld = old != oldFiles.end() && old->second == sha;
            const bool isNew = complete != newFiles.end() && complete->second == sha;
            EXPECT_TRUE(isOld || isNew) << path << " is neither the old nor the complete new file (kill " << count.kills << ")";
            changed |= !isOld;
        }
        count.changed += changed;
    }
    EXPECT_GE(count.kills, KillsPerCase);
    return count;
}

// Two versions of a session (v0/case.kiv and v1/case.kiv) that differ in every file they
// lead to.
class CrashTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        MakeSessions("case.kiv", 64, 64, 12);
    }
    void MakeSessions(const std::string& name, int32_t width, int32_t height, int32_t depth) {
        for (int version = 0; version < 2; ++version) {
            const std::string folder = dir_ / ("v" + std::to_string(version));
            fs::create_directories(folder);
            volume::VolumeData d;
            d.width = width;
            d.height = height;
            d.depth = depth;
            d.maxValue = 1000;
            const size_t count = size_t(d.width) * d.height * d.depth;
            for (size_t i = 0; i < count; ++i) {
                d.voxels.push_back(float((i * (version + 3)) % 1000));
                d.mask.push_back(uint8_t((i + version) % 5 == 0 ? 1 : (i % 11 == 0 ? 2 : 0)));
            }
            d.groups = {{"liver", 1, true}, {"aorta", 2, true}};
            ASSERT_TRUE(volume::SetVolume(std::move(d)));
            ASSERT_TRUE(session::SaveSession(folder + "/" + name).ok);
        }
    }
    std::string Session(int version, const std::string& name = "case.kiv") const {
        return dir_ / ("v" + std::to_string(version) + "/" + name);
    }

    TempDir dir_;
};

TEST_F(CrashTest, SessionSaveIsOldOrNewAfterAKill) {
    const std::string routine = dir_ / "empty.asd";
    ASSERT_TRUE(routine::WriteRoutineFile(routine, routine::AutoRoutine{}));
    const std::string out = dir_ / "out";
    fs::create_directories(out);
    // Big enough that writing takes a good part of a run, so many kills fall into it.
    MakeSessions("large.kiv", 256, 256, 48);
    const auto apply = [&](int version) {
        return std::vector<std::string>{"routine", "apply", routine, Session(version, "large.kiv"), "--out", out + "/saved.kiv"};
    };
    const KillCount count =
        KillRepeatedly(apply(0), apply(1), {out}, dir_ / "saved", {"session", "info", Session(1, "large.kiv")});
    RecordProperty("kills", count.kills);
    std::printf("session save: %d kills in %d runs, %d while writing, %d after the new file was in place\n",
                count.kills, count.runs, count.midWrite, count.changed);
}

TEST_F(CrashTest, ExportsAreOldOrNewAfterAKill) {
    struct Case {
        const char* format;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"nifti", {"--value", "liver=1", "--value", "aorta=2", "--yes"}},
        {"png", {"--mode", "current", "--info"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string images = dir_ / (std::string(c.format) + "-images");
        const std::string labels = dir_ / (std::string(c.format) + "-labels");
        const auto exportRun = [&](int version) {
            std::vector<std::string> args = {"export", c.format, Session(version), "--images", images, "--labels", labels};
            args.insert(args.end(), c.options.begin(), c.options.end());
            return args;
        };
        const KillCount count = KillRepeatedly(exportRun(0), exportRun(1), {images, labels},
                                               dir_ / (std::string(c.format) + "-saved"), {"session", "info", Session(1)});
        std::printf("%s export: %d kills in %d runs, %d while writing, %d after some file was replaced\n", c.format,
                    count.kills, count.runs, count.midWrite, count.changed);
    }
}

TEST_F(CrashTest, DownloadIsOldOrNewAfterAKill) {
    FileServerProcess server;
    server::FileServerClient client;
    ASSERT_NO_FATAL_FAILURE(AddUserAndLogIn(server, client, "dora", "pw"));
    std::string message;
    for (int version = 0; version < 2; ++version) {
        const std::string local = dir_ / ("big" + std::to_string(version) + ".kiv");
        // Big enough that receiving takes a good part of a run, next to starting and logging in.
        WriteFile(local, std::string(size_t(24) << 20, char('a' + version)) + ReadFile(Session(version)));
        ASSERT_TRUE(client.UploadFile(local, "", {}, message)) << message;
    }
    const std::string out = dir_ / "downloads";
    fs::create_directories(out);
    const auto download = [&](int version) {
        return std::vector<std::string>{"server", "download", "big" + std::to_string(version) + ".kiv", out + "/study.kiv",
                                        "--user", "dora", "--host", "127.0.0.1", "--port", std::to_string(server.port())};
    };
    const std::vector<std::string> list = {"server", "list", "--user", "dora", "--host", "127.0.0.1", "--port",
                                           std::to_string(server.port())};
    const KillCount count = KillRepeatedly(download(0), download(1), {out}, dir_ / "saved", list, "pw");
    std::printf("download: %d kills in %d runs, %d while writing, %d after the new file was in place\n", count.kills,
                count.runs, count.midWrite, count.changed);
}

TEST_F(CrashTest, ServerKilledDuringUploadsKeepsOldOrNewAndCleansUp) {
    FileServerProcess server;
    ASSERT_EQ(server.Admin("adduser uli", "pw"), 0);
    std::string versions[2], shas[2];
    for (int version = 0; version < 2; ++version) {
        versions[version] = dir_ / ("v" + std::to_string(version) + "/upload.kiv");
        WriteFile(versions[version], std::string(size_t(3) << 20, char('k' + version)) + ReadFile(Session(version)));
        shas[version] = Sha256OfFile(versions[version]);
    }
    // A complete upload first, and how long one takes.
    server::FileServerClient uploader;
    std::string message;
    ASSERT_TRUE(uploader.Connect("127.0.0.1", server.port(), message) && uploader.Login("uli", "pw", message));
    const auto start = Clock::now();
    ASSERT_TRUE(uploader.UploadFile(versions[0], "", {}, message)) << message;
    double window = std::chrono::duration<double>(Clock::now() - start).count();

    const std::string userFolder = server.dataDir() + "/files/1";
    const auto storedIsComplete = [&](const char* when, int kill) {
        // The server lists the regular files of this folder: only the complete stored file.
        EXPECT_EQ(AllNames(userFolder), std::vector<std::string>{"upload.kiv"}) << when << ", kill " << kill;
        const std::string sha = Sha256OfFile(userFolder + "/upload.kiv");
        EXPECT_TRUE(sha == shas[0] || sha == shas[1]) << when << ", kill " << kill;
        return sha;
    };
    std::mt19937 random(777);
    int kills = 0, receiving = 0, replaced = 0;
    while (kills < KillsPerCase && !HasFailure()) {
        // Logged in to the running server before the clock starts, so the kill falls during the
        // upload (after a kill this logs in again).
        std::vector<std::string> names;
        ASSERT_TRUE(uploader.ListFiles("", names, message)) << message;
        EXPECT_EQ(names, std::vector<std::string>{"upload.kiv"});
        const std::string before = Sha256OfFile(userFolder + "/upload.kiv");
        const int version = before == shas[0] ? 1 : 0;
        std::thread upload([&] {
            std::string ignored;
            uploader.UploadFile(versions[version], "", {}, ignored);
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(std::uniform_real_distribution<double>(0, window)(random)));
        server.Stop(SIGKILL);
        upload.join();  // the connection is gone and no server answers
        ++kills;
        receiving += !AllNames(server.dataDir() + "/tmp").empty();
        const bool done = storedIsComplete("after the kill", kills) != before;
        replaced += done;
        window *= done ? 0.85 : 1.05;  // aim at the receiving, as upload times vary with load
        server.Restart();
        EXPECT_TRUE(AllNames(server.dataDir() + "/tmp").empty()) << "the temporary area is cleaned at start";
        storedIsComplete("after the restart", kills);
    }
    std::printf("server killed %d times during uploads: %d while receiving, %d after the upload replaced the file\n",
                kills, receiving, replaced);
    RecordProperty("kills", kills);
}

}  // namespace
