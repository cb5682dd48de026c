// Loading models: the description (name, tensors, default class map), the session pool and its
// thread split, and the loader's failures.

#include <gtest/gtest.h>

#include <filesystem>

#include "ai_test_support.h"

namespace {

using ai_test::AiTest;
using ai_test::Model;

// The table fixes the expected split. Sessions follow the hardware thread count up to four, and a
// count of 0 is treated like a large machine, giving four sessions. Intra-op threads then divide
// what is left: 8 threads give 4 sessions of 2, 16 give 4 of 4, and 3 give 3 sessions of 1.
TEST(AiThreadSplit, SessionsAndIntraOpThreadsFollowTheHardware) {
    struct Case {
        uint32_t hardware;
        int32_t sessions, intraOp;
    };
    for (const Case& c : {Case{0, 4, 1}, Case{1, 1, 1}, Case{2, 2, 1}, Case{3, 3, 1}, Case{8, 4, 2}, Case{16, 4, 4}}) {
        EXPECT_EQ(ai::ParallelWorkersFor(c.hardware), c.sessions) << c.hardware;
        EXPECT_EQ(ai::IntraOpThreadsFor(c.hardware), c.intraOp) << c.hardware;
    }
}

// The channel count is read from axis 1 of the first output's shape. A single channel gives two
// entries, background and foreground. A dynamic (-1), zero or 10000-channel axis gives none, 9999
// is still accepted, and a rank-1 shape has no channel axis and gives none.
TEST(AiClassMap, DefaultFollowsTheFirstOutputsChannels) {
    using Shape = std::vector<int64_t>;
    struct Case {
        Shape shape;
        size_t entries;
    };
    for (const Case& c : {Case{{1, 1, 128, 128}, 2}, Case{{1, 3, 64, 64, 64}, 3}, Case{{1, -1, 16, 16}, 0},
                          Case{{1, 0, 4, 4}, 0}, Case{{1, 10000, 4, 4}, 0}, Case{{1, 9999}, 9999}, Case{{7}, 0}}) {
        const auto map = ai::DefaultClassMap(c.shape);
        ASSERT_EQ(map.size(), c.entries) << ::testing::PrintToString(c.shape);
        // Each default entry maps class i to target group 0, so no class is written until the user
        // assigns a group.
        for (size_t i = 0; i < map.size(); ++i) EXPECT_EQ(map[i], (ai::ClassMapEntry{int32_t(i), 0}));
    }
}

// Each model has one input named "image" and one output shown as "scores". Dynamic axes come back
// as -1, and a dynamic channel axis leaves the default class map empty.
TEST_F(AiTest, DescriptionNamesTensorsWithDynamicAxesAsMinusOne) {
    struct Case {
        const char* file;
        const char* displayName;
        std::vector<int64_t> input, output;
        size_t classes;
    };
    const std::vector<Case> cases = {
        {"bands3d.onnx", "bands3d", {1, 1, 16, 16, 16}, {1, 3, 16, 16, 16}, 3},
        {"bands3d_dynbatch.onnx", "bands3d_dynbatch", {-1, 1, 16, 16, 16}, {-1, 3, 16, 16, 16}, 3},
        {"single2d.onnx", "single2d", {1, 1, 32, 32}, {1, 1, 32, 32}, 2},
        {"dynchannel3d.onnx", "dynchannel3d", {1, -1, 16, 16, 16}, {1, -1, 16, 16, 16}, 0},
        {"dynspatial3d.onnx", "dynspatial3d", {1, 1, -1, -1, -1}, {1, 3, -1, -1, -1}, 3},
    };
    for (const Case& c : cases) {
        // Each case loads through the fixture, so the description checked is the one just built
        // for c.file.
        Load(c.file);
        const ai::ModelDescription& d = ai::AiDialogModel();
        // The stored path is the full path that Model() builds, not the bare file name.
        EXPECT_EQ(d.modelPath, Model(c.file));
        EXPECT_EQ(d.displayName, c.displayName);
        ASSERT_EQ(d.inputs.size(), 1u);
        ASSERT_EQ(d.outputs.size(), 1u);
        EXPECT_EQ(d.inputs[0].name, "image");
        EXPECT_EQ(d.outputs[0].displayName, "scores");
        EXPECT_EQ(d.inputs[0].shape, c.input) << c.file;
        EXPECT_EQ(d.outputs[0].shape, c.output) << c.file;
        EXPECT_EQ(d.classMap.size(), c.classes) << c.file;
    }
}

TEST_F(AiTest, UnnamedGraphIsShownByTheFileNameCutAtItsFirstDot) {
    testing_support::TempDir dir;
    const std::string path = dir / "liver.v2.onnx";
    // The file is copied under a two-dot name so the display name can only come from the file
    // name. "liver.v2.onnx" is cut at its first dot, giving "liver".
    std::filesystem::copy_file(Model("single3d.onnx"), path);
    Load(path);
    EXPECT_EQ(ai::AiDialogModel().displayName, "liver");
}

TEST_F(AiTest, PoolHoldsOneSessionPerWorker) {
    for (uint32_t h : {1u, 2u, 8u}) {
        // The third argument is the hardware thread count, so h = 8 must yield
        // ParallelWorkersFor(8), which is 4 sessions.
        ASSERT_TRUE(ai::LoadAiModel(Model("bands3d.onnx"), false, h));
        EXPECT_EQ(ai::SessionCount(), ai::ParallelWorkersFor(h));
    }
}

TEST_F(AiTest, RoutineEditorLoadLeavesTheDialogsDescription) {
    Load("bands3d.onnx");
    // The dialog's class map is edited first, so a load that rebuilt or reset the dialog
    // description would show up in the comparisons below.
    ai::AiDialogModel().classMap[1].targetGroup = 2;
    const ai::ModelDescription dialog = ai::AiDialogModel();
    // Passing true loads for the routine editor, which fills RoutineEditorModel() and must leave
    // the dialog's description, edit included, unchanged.
    ASSERT_TRUE(ai::LoadAiModel(Model("single2d.onnx"), true));
    EXPECT_EQ(ai::AiDialogModel(), dialog);
    EXPECT_EQ(ai::RoutineEditorModel().displayName, "single2d");
    // The dialog's model gets its sessions back before it runs.
    ASSERT_TRUE(ai::EnsureDialogSessions().ok);
    // After EnsureDialogSessions the session pool again belongs to the dialog's model, not to the
    // routine editor's later load.
    EXPECT_EQ(ai::SessionModelPath(), Model("bands3d.onnx"));
    EXPECT_EQ(ai::AiDialogModel(), dialog);
}

// The empty path, the missing file and the directory are rejected before any session is touched,
// so the old sessions survive. An unreadable model file gets as far as the runtime and leaves no
// sessions. In every case the dialog's description stays as it was.
TEST_F(AiTest, LoaderFailuresShowTheirBoxAndKeepWhatCanBeKept) {
    Load("bands3d.onnx");
    const ai::ModelDescription before = ai::AiDialogModel();
    struct Case {
        std::string path;
        std::string text;  // the box's text, or its beginning for runtime errors
        bool sessionsKept;
    };
    const std::vector<Case> cases = {
        {"", "ONNX model path is empty.", true},
        {Model("missing.onnx"), "ONNX model file not found:\n" + Model("missing.onnx"), true},
        {ai_test::ModelsDir(), "ONNX model file not found:\n" + ai_test::ModelsDir(), true},
        {Model("not_a_model.onnx"), "Failed to load ONNX model:\n" + Model("not_a_model.onnx") + "\n\n", false},
    };
    for (const Case& c : cases) {
        // Messages are cleared per case so each failure must raise exactly one box.
        messages->entries.clear();
        // Reloading before every case is needed because the last case drops the sessions that the
        // later checks compare against.
        Load("bands3d.onnx");
        EXPECT_FALSE(ai::LoadAiModel(c.path, false));
        ASSERT_EQ(messages->entries.size(), 1u) << c.path;
        // Only a prefix is compared because runtime failures append the runtime's own text after
        // the blank line.
        EXPECT_EQ(messages->entries[0].text.substr(0, c.text.size()), c.text);
        EXPECT_EQ(messages->entries[0].caption, "ONNX error");
        EXPECT_EQ(messages->entries[0].icon, platform::MessageIcon::Error);
        EXPECT_EQ(ai::SessionCount() > 0, c.sessionsKept) << c.path;
        EXPECT_EQ(ai::AiDialogModel(), before) << c.path;
    }
}

// single3d.onnx passes its input through unchanged, so every output voxel must equal its input
// voxel.
TEST_F(AiTest, RunPrimitiveMatchesTheModelAndReportsRuntimeErrors) {
    Load("single3d.onnx");
    std::vector<float> input(16 * 16 * 16);
    // The input values repeat every 97 voxels and lie in [0, 1), so a shifted or reordered output
    // would not match.
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(i % 97) / 97.0f;
    const ai::TensorOutput out = ai::RunSingleInput(input.data(), {1, 1, 16, 16, 16});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.shape, (std::vector<int64_t>{1, 1, 16, 16, 16}));
    ASSERT_EQ(out.count, input.size());
    for (size_t i = 0; i < input.size(); ++i) ASSERT_FLOAT_EQ(out.data[i], input[i]);

    // A shape the model refuses is an error result, not an exception.
    const ai::TensorOutput wrong = ai::RunSingleInput(input.data(), {1, 1, 8, 16, 32});
    // Both failure paths must return ok = false with a message instead of throwing.
    EXPECT_FALSE(wrong.ok);
    EXPECT_FALSE(wrong.error.empty());
    // Session index 7 is expected to give a failed result rather than an exception.
    EXPECT_FALSE(ai::RunOnSession(7, input.data(), {1, 1, 16, 16, 16}).ok);
}

}  // namespace
