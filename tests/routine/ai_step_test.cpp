// AI steps of a routine replay, with real ONNX Runtime sessions on the models of
// tools/make_onnx_models.py: the step's own model and class map, the AI dialog's description
// kept, and every failure shown while the replay goes on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "ai/ai_model.h"
#include "common/state_fixture.h"
#include "routine/routine_replay.h"
#include "routine/step_drafts.h"
#include "tools/threshold.h"
#include "volume/volume_state.h"

namespace {

using routine::AiStepParams;
using routine::AutoRoutine;

// Generates the test models once per test process into a temporary folder. The folder is kept
// alive by the function-local static and removed at exit. The script is found under
// QUORVEL_SOURCE, or under the working directory when that variable is unset. If the script fails,
// the lambda throws; a static whose initialisation throws is initialised again on the next call,
// so each later test retries the generation.
const std::string& ModelsDir() {
    static const std::unique_ptr<testing_support::TempDir> dir = [] {
        auto d = std::make_unique<testing_support::TempDir>();
        const char* source = std::getenv("QUORVEL_SOURCE");
        const std::string command = "/usr/bin/python3 '" + std::string(source ? source : ".") +
                                    "/tools/make_onnx_models.py' '" + d->path() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("model generation failed: " + command);
        return d;
    }();
    return dir->path();
}

std::string Model(const std::string& name) { return ModelsDir() + "/" + name; }

class AiStepTest : public testing_support::StateFixture {
protected:
    // Resets the shared threshold tool to full-volume scope so threshold steps act on every slice.
    // It then installs the banded volume and sets a dialog model and viewer apply mode that the
    // routine's steps must leave untouched.
    void SetUp() override {
        StateFixture::SetUp();
        tools::ThresholdTool() = {};
        tools::ThresholdTool().scope = tools::ThresholdScope::FullVolume;
        // 16^3 voxels: x < 5 in the band of class 0, 5..9 class 1, from 10 on class 2 (window 0..255).
        volume::VolumeData data;
        data.width = data.height = data.depth = 16;
        data.minValue = 0;
        data.maxValue = 255;
        for (int z = 0; z < 16; ++z)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) data.voxels.push_back(x < 5 ? 20.0f : x < 10 ? 128.0f : 240.0f);
        data.groups = {{"Other", 0, true}};
        // A single group "Other" at mask group 0, so the routine's groups need new mask groups of
        // their own.
        ASSERT_TRUE(volume::SetVolume(std::move(data)));
        // The dialog describes a different model from the ones the steps use. A replay that
        // overwrote the dialog's description would then fail the equality checks.
        dialog.modelPath = "/models/dialog.onnx";
        dialog.displayName = "dialog model";
        dialog.inputs = {{"image", "image", {1, 1, 8, 8, 8}}};
        dialog.classMap = {{0, 0}, {1, 1}};
        ai::AiDialogModel() = dialog;
        volume::Viewer().applyMode = 3;
    }
    void TearDown() override {
        // Drops the ONNX Runtime sessions the steps opened before the base fixture tears down the
        // shared state.
        ai::ReleaseSessions();
        StateFixture::TearDown();
    }
    // Bits of mask group g along x on row (y, z) as '0'/'1'.
    static std::string Row(int g, int y = 3, int z = 5) {
        std::string row;
        const auto& mask = volume::CurrentVolume().editMask;
        // Voxels are stored x fastest in a 16×16 plane, so voxel (x, y, z) is at z·256 + y·16 + x.
        // The default row y = 3, z = 5 covers indices 1328..1343. Bit g of each byte is mask group
        // g.
        for (int x = 0; x < 16; ++x) row += char('0' + (mask[size_t(z * 256 + y * 16 + x)] >> g & 1));
        return row;
    }
    ai::ModelDescription dialog;
};

TEST_F(AiStepTest, ClassesGoToTheMaskGroupsOfTheirRoutineGroups) {
    AutoRoutine r;
    r.groups = {{"A", 1}, {"B", 2}};
    // Class 1 to routine group 1 (A), class 2 to routine group 2 (B), class 0 not written.
    for (const bool patch : {false, true}) {
        // Cleared to 4096 = 16³ zero bytes on each pass, so the patch run cannot pass on the
        // non-patch run's result.
        volume::CurrentVolume().editMask.assign(4096, 0);
        // The i-th entry of the list is the routine group for class i, as the editor test below
        // shows: {0, 1, 2} sends class 1 to A and class 2 to B, and class 0 goes nowhere. The last
        // field runs the model once without patches and once with them.
        r.imageSteps = {{"AI", -1, AiStepParams{1, Model("bands3d.onnx"), {0, 1, 2}, patch}}};
        platform::NullProgressSink progress;
        routine::ReplayRoutine(r, progress);
        EXPECT_TRUE(messages->entries.empty()) << messages->entries[0].text;
        // A and B get mask groups 1 and 2 because mask group 0 already belongs to "Other".
        EXPECT_EQ(routine::RoutineGroupMapping(), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(Row(0), "0000000000000000") << patch;
        // x = 5..9 holds 128, the middle band, which is class 1 and so goes to A in mask group 1.
        EXPECT_EQ(Row(1), "0000011111000000") << patch;
        EXPECT_EQ(Row(2), "0000000000111111") << patch;
        // The last row of the last slice shows that the whole volume was covered, not only the
        // region near the origin.
        EXPECT_EQ(Row(2, 15, 15), "0000000000111111") << patch;
    }
    // The dialog still describes its own model, and the viewer's apply mode is the user's.
    EXPECT_EQ(ai::AiDialogModel(), dialog);
    EXPECT_EQ(volume::Viewer().applyMode, 3);
}

// Each broken AI step must leave exactly one message and must not stop the replay. The threshold
// step that follows still writes its mask.
TEST_F(AiStepTest, FailuresAreShownAndTheNextStepsRun) {
    struct Case {
        std::string model;
        std::string text, caption;
    };
    const std::vector<Case> cases = {
        {"", "AI model file not found or path is empty:\r\n", "AutoRoutine"},
        {Model("moved.onnx"), "AI model file not found or path is empty:\r\n" + Model("moved.onnx"), "AutoRoutine"},
        {Model("rank3.onnx"), "Unsupported AI model (need 4D or 5D input with fixed positive D,H,W).", "AutoRoutine"},
        {Model("line2d.onnx"), "Unsupported AI model (need 4D or 5D input with fixed positive D,H,W).", "AutoRoutine"},
        {Model("not_a_model.onnx"), "", "ONNX error"},  // the loader's own message
    };
    for (const Case& c : cases) {
        messages->entries.clear();
        volume::CurrentVolume().editMask.assign(4096, 0);
        AutoRoutine r;
        r.groups = {{"A", 1}};
        // The threshold step runs on routine group A, which sits at mask group 1. Only the
        // 240-valued band, x ≥ 10, passes its 200 limit.
        r.imageSteps = {{"AI", -1, AiStepParams{1, c.model, {0, 1}, false}},
                        {"Threshold", 0, tools::ThresholdParams{1, 1, 200.0f, 0.0f}}};
        platform::NullProgressSink progress;
        routine::ReplayRoutine(r, progress);
        ASSERT_EQ(messages->entries.size(), 1u) << c.model;
        if (!c.text.empty()) {
            EXPECT_EQ(messages->entries[0].text, c.text);
        }
        EXPECT_EQ(messages->entries[0].caption, c.caption) << messages->entries[0].text;
        EXPECT_EQ(Row(1), "0000000000111111") << c.model;  // the threshold after it ran
        EXPECT_EQ(ai::AiDialogModel(), dialog) << c.model;
        EXPECT_EQ(volume::Viewer().applyMode, 3);
    }
}

// Building an editor draft from an AI step loads the step's model into the routine editor's own
// description. The input shape is read from the model file, and the class map is built from the
// step's list. The dialog's description is left alone, and the draft must build back to the same
// parameters.
TEST_F(AiStepTest, EditingAnAiStepLoadsItsModelIntoTheEditorsDescription) {
    const routine::ImageStep step{"AI", -1, AiStepParams{2, Model("bands3d.onnx"), {0, 3, 1}, true}};
    const routine::ImageStepDraft draft = routine::ImageStepDraft::FromStep(step);
    const ai::ModelDescription& editorModel = ai::RoutineEditorModel();
    EXPECT_EQ(editorModel.modelPath, Model("bands3d.onnx"));
    ASSERT_EQ(editorModel.inputs.size(), 1u);
    EXPECT_EQ(editorModel.inputs[0].shape, (std::vector<int64_t>{1, 1, 16, 16, 16}));
    // The class map is the step's list, not the model's default.
    EXPECT_EQ(editorModel.classMap, (std::vector<ai::ClassMapEntry>{{0, 0}, {1, 3}, {2, 1}}));
    EXPECT_EQ(ai::AiDialogModel(), dialog);
    EXPECT_EQ(draft.ModelLabel(), "Model: bands3d.onnx");
    EXPECT_TRUE(draft.ShowsPatchBox());
    EXPECT_EQ(std::get<AiStepParams>(draft.Build().params), std::get<AiStepParams>(step.params));
}

}  // namespace
