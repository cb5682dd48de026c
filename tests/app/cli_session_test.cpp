/*
 * Runs the quorvel executable's "session info", "version" and "--help" commands as a child process
 * and checks their status codes and text. A session is built and saved in-process with
 * SaveSession, then read back by the separate program, so geometry, groups and per-group voxel
 * counts travel through the .kiv file. Unreadable or missing files must give a single error line
 * with status 1, and an unknown command status 2.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "common/run_command.h"
#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "session/session_file.h"
#include "volume/volume_state.h"

using testing_support::RunProgram;

namespace {

// Each test gets its own temporary folder for the session files.
class CliSessionTest : public testing_support::StateFixture {
protected:
    testing_support::TempDir dir;
};

TEST_F(CliSessionTest, InfoPrintsGeometryAndGroups) {
    testing_support::InstallVolume(4, 3, 2, {"Liver", "Bone"}, {1});
    auto& v = volume::CurrentVolume();
    v.spacingX = 0.75f;
    v.spacingZ = 2.5f;
    v.orientation = 1;
    v.minValue = -360;
    v.maxValue = 440;
    // Mask bit 0 is Liver and bit 1 is Bone. Voxel 0 is in both, voxel 5 only in Liver and voxel
    // 23 only in Bone, so each group counts 2 voxels in the groupVoxels lines.
    v.editMask[0] = 0b11;
    v.editMask[5] = 0b01;
    v.editMask[23] = 0b10;
    ASSERT_TRUE(session::SaveSession(dir / "case.kiv").ok);

    const auto r = RunProgram("quorvel", {"session", "info", dir / "case.kiv"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // spacingY was not set and prints as 1.
    EXPECT_EQ(r.out,
              "width=4\nheight=3\ndepth=2\nminValue=-360\nmaxValue=440\nspacingX=0.75\nspacingY=1\nspacingZ=2.5\n"
              "orientation=1\ngroup=Liver,0,1\ngroup=Bone,1,0\ngroupVoxels=Liver,2\ngroupVoxels=Bone,2\n");
}

TEST_F(CliSessionTest, BadFilesGiveOneLineErrorAndStatusOne) {
    std::ofstream(dir / "junk.kiv") << "not a session";
    for (const std::string& path : {dir / "junk.kiv", dir / "missing.kiv"}) {
        const auto r = RunProgram("quorvel", {"session", "info", path});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.empty());
        ASSERT_FALSE(r.err.empty());
        // The first newline is the last character, so the error is exactly one line.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    EXPECT_NE(RunProgram("quorvel", {"session", "info", dir / "junk.kiv"}).err.find("Invalid .kiv file"),
              std::string::npos);
}

TEST(CliTest, VersionNamesOnnxRuntimeAndHelpListsCommands) {
    const auto version = RunProgram("quorvel", {"version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.out.find("onnxruntime 1.30.0"), std::string::npos) << version.out;
    const auto help = RunProgram("quorvel", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("quorvel session info FILE.kiv"), std::string::npos);
    // Status 2 for an unknown command keeps it apart from status 1 for a bad file.
    EXPECT_EQ(RunProgram("quorvel", {"no-such-command"}).exitCode, 2);
}

}  // namespace
