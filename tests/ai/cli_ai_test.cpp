// `quorvel ai info` and `quorvel ai apply` as a user runs them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ai_test_support.h"
#include "common/run_command.h"
#include "session/session_file.h"
#include "volume/volume_state.h"

namespace {

using ai_test::AiTest;
using ai_test::Model;

// A 16x16x16 volume banded along x, with groups renamed Liver and Spleen, is saved as in.kiv in a
// temporary folder, and each test runs the quorvel program on that file.
class CliAiTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        // x bands: class 0 below 5, class 1 at 5..10, class 2 from 11; groups Liver and Spleen.
        ai_test::InstallVolume(16, 16, 16, [](int32_t x, int32_t, int32_t) {
            return x < 5 ? ai_test::Class0 : x < 11 ? ai_test::Class1 : ai_test::Class2;
        });
        // The names let --map address the groups: group 0 is Liver and group 1 is Spleen.
        volume::CurrentVolume().groups[0].name = "Liver";
        volume::CurrentVolume().groups[1].name = "Spleen";
        // Every test reads this saved session, so a failed save stops the test here.
        ASSERT_TRUE(session::SaveSession(in()).ok);
    }
    // Both paths sit in the fixture's own folder; out.kiv starts absent, and the error test relies
    // on that.
    std::string in() const { return dir / "in.kiv"; }
    std::string out() const { return dir / "out.kiv"; }
    testing_support::TempDir dir;
};

TEST_F(CliAiTest, InfoPrintsTheDialogsModelText) {
    const auto r = testing_support::RunProgram("quorvel", {"ai", "info", Model("bands3d_dynbatch.onnx")});
    // On failure the program's stderr is shown, so a failed command can be diagnosed from the test
    // log.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The printed text matches the dialog's InfoText format, with -1 for the dynamic batch axis.
    EXPECT_EQ(r.out,
              "File: bands3d_dynbatch.onnx\nModel: bands3d_dynbatch\n[Input] image [-1, 1, 16, 16, 16]\n"
              "[Output] scores [-1, 3, 16, 16, 16]\n");
    const auto bad = testing_support::RunProgram("quorvel", {"ai", "info", Model("not_a_model.onnx")});
    EXPECT_EQ(bad.exitCode, 1);
    // A model that fails to load exits with 1, and stderr names the failing path after the
    // message.
    EXPECT_NE(bad.err.find("Failed to load ONNX model:\n" + Model("not_a_model.onnx")), std::string::npos) << bad.err;
}

TEST_F(CliAiTest, ApplyWritesTheMappedGroupsWholeOrPatched) {
    for (bool patch : {false, true}) {
        // Class 1 (x 5..10) goes to Spleen and class 2 (x 11..15) goes to Liver; class 0 has no
        // mapping, and mode "over" is used.
        std::vector<std::string> args = {"ai", "apply", Model("bands3d.onnx"), in(), "--out", out(),
                                         "--map", "1=Spleen", "--map", "2=Liver", "--mode", "over"};
        // The same arguments are run once whole and once with --patch, and both must give the same
        // counts.
        if (patch) args.push_back("--patch");
        const auto r = testing_support::RunProgram("quorvel", args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        session::SessionContents c;
        ASSERT_TRUE(session::ReadSessionFile(out(), c).ok);
        // Each x column holds 16*16 = 256 voxels, so five columns give 1280.
        EXPECT_EQ(volume::CountGroupVoxels(c.data.mask, 0), 5u * 256u) << patch;  // x 11..15
        // Six columns, x 5..10, give 6*256 = 1536.
        EXPECT_EQ(volume::CountGroupVoxels(c.data.mask, 1), 6u * 256u) << patch;  // x 5..10
    }
}

TEST_F(CliAiTest, TwoDimensionalModelUsesTheGivenSliceRange) {
    // With the range 0..100 the class-1 and class-2 intensities clamp alike: only x < 5 differs.
    const auto r = testing_support::RunProgram("quorvel", {"ai", "apply", Model("single2d.onnx"), in(), "--out", out(),
                                                           "--map", "1=Liver", "--low", "0", "--high", "100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    session::SessionContents c;
    ASSERT_TRUE(session::ReadSessionFile(out(), c).ok);
    // Class 0 (20) stays below one half while 128 and 240 clamp to the top, so columns x 5..15 are
    // labelled: 11*256.
    EXPECT_EQ(volume::CountGroupVoxels(c.data.mask, 0), 11u * 256u);
}

// Argument errors exit with 2 and model, sidecar or file failures exit with 1; in no case may
// out.kiv be written.
TEST_F(CliAiTest, BadArgumentsAndFailedRunsHaveTheirExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err;
    };
    const std::string m = Model("bands3d.onnx");
    const std::string brokenSidecar = dir / "nnunet3d.onnx";
    // The sidecar model is copied into the test folder so that a sidecar without
    // "spacing_target_mm" can be written next to it.
    std::filesystem::copy_file(Model("nnunet3d.onnx"), brokenSidecar);
    std::ofstream(dir / "nnunet3d_quorvel_nnunet.json") << R"({"quorvel_nnunet": 1, "normalization": "None"})";
    // "3=Liver" is refused because bands3d has classes 0..2 only.
    const std::vector<Case> cases = {
        {{"ai"}, 2, "usage"},
        {{"ai", "apply", m, in()}, 2, "usage"},
        {{"ai", "apply", m, in(), "--out", out(), "--mode", "sideways"}, 2, "--mode is outside"},
        {{"ai", "apply", m, in(), "--out", out(), "--map", "one=Liver"}, 2, "--map takes CLASS=GROUPNAME"},
        {{"ai", "apply", m, in(), "--out", out(), "--map", "1=Kidney"}, 2, "no mask group named Kidney"},
        {{"ai", "apply", m, in(), "--out", out(), "--map", "3=Liver"}, 2, "class 3 is not one of the model's 3 classes"},
        {{"ai", "apply", m, in(), "--out", out(), "--low", "x"}, 2, "--low needs an integer"},
        {{"ai", "apply", Model("rank3.onnx"), in(), "--out", out()}, 1,
         "ONNX: Unsupported model (need 4D or 5D input with valid sizes)."},
        {{"ai", "apply", brokenSidecar, in(), "--out", out(), "--map", "2=Liver"}, 1,
         "Quorvel nnU-Net: Missing \"spacing_target_mm\": [sx, sy, sz]"},
        {{"ai", "apply", Model("missing.onnx"), in(), "--out", out()}, 1, "ONNX model file not found"},
        {{"ai", "apply", m, dir / "missing.kiv", "--out", out()}, 1, ""},
    };
    for (const Case& c : cases) {
        const auto r = testing_support::RunProgram("quorvel", c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.err << "\n" << r.err;
        // An empty expected text matches any stderr, so the missing-session case checks only the
        // exit code.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The cases share one folder, so a single stray write would also make every later case
        // fail.
        EXPECT_FALSE(std::filesystem::exists(out())) << c.err;
    }
}

}  // namespace
