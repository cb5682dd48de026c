// The AI dialog's behaviour: information text, class and group stepping, and the checks before
// a run.

#include <gtest/gtest.h>

#include "ai/ai_popup_model.h"
#include "ai_test_support.h"
#include "volume/volume_state.h"

namespace {

using ai_test::AiTest;

// Adds a popup model to AiTest's fresh AI state, over a 4x4x4 volume of zeros with three groups.
class AiPopupTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        // The popup's global state is reset for each test, so a selection made in one test does
        // not leak into the next.
        ai::AiPopup() = {};
        // Three groups give group stepping a last group, "G3", to stop at; the voxel values play
        // no part in these checks.
        ai_test::InstallVolume(4, 4, 4, [](int32_t, int32_t, int32_t) { return 0.0f; }, 3);
    }
    ai::AiPopupModel popup;
};

TEST_F(AiPopupTest, InformationTextListsFileModelAndTensors) {
    // With no model loaded, the file shows "-" and the model name is empty.
    EXPECT_EQ(popup.InfoText(), "File: -\nModel: \n");
    Load("bands2d_dynbatch.onnx");
    // The model name is the file name without ".onnx"; each tensor line gives its name and shape,
    // with -1 for the dynamic batch axis.
    EXPECT_EQ(popup.InfoText(),
              "File: bands2d_dynbatch.onnx\nModel: bands2d_dynbatch\n[Input] image [-1, 1, 32, 32]\n"
              "[Output] scores [-1, 3, 32, 32]\n");
    EXPECT_EQ(ai::ShapeText({}), "[]");
}

TEST_F(AiPopupTest, ClassAndGroupSteppingStaysInRange) {
    EXPECT_EQ(popup.ClassLabel(), "-");
    EXPECT_EQ(popup.GroupLabel(), "(no mapping)");
    Load("bands3d.onnx");
    // Refresh picks up the loaded model's class map; the selection starts at class 0, whose target
    // group 0 shows an empty label.
    popup.Refresh();
    EXPECT_EQ(popup.ClassLabel(), "0");
    EXPECT_EQ(popup.GroupLabel(), "");
    popup.PreviousClass();
    EXPECT_EQ(popup.ClassLabel(), "0");
    for (int i = 0; i < 5; ++i) popup.NextClass();
    // Five steps up from class 0 stop at 2, the last of the three classes.
    EXPECT_EQ(popup.ClassLabel(), "2");
    popup.PreviousClass();
    // Class 1: "+" on the group stops at the third (last) group.
    for (int i = 0; i < 5; ++i) popup.NextGroup();
    EXPECT_EQ(popup.GroupLabel(), "G3");
    popup.PreviousGroup();
    EXPECT_EQ(popup.GroupLabel(), "G2");
    for (int i = 0; i < 5; ++i) popup.PreviousGroup();
    EXPECT_EQ(popup.GroupLabel(), "");
    popup.NextGroup();
    popup.NextClass();
    popup.NextGroup();
    popup.NextGroup();
    // Trace: class 1 steps to group 3, back to 2, then down to 0 and up to 1; class 2 then steps
    // to group 2, while class 0 keeps target 0.
    EXPECT_EQ(ai::AiDialogModel().classMap, (std::vector<ai::ClassMapEntry>{{0, 0}, {1, 1}, {2, 2}}));

    // A selection beyond a smaller map moves to its last entry on refresh.
    Load("single3d.onnx");
    // The selection is still class 2, outside the one-channel model's two-entry map, so before
    // Refresh the label is "-".
    EXPECT_EQ(popup.ClassLabel(), "-");
    popup.Refresh();
    EXPECT_EQ(popup.ClassLabel(), "1");
}

TEST_F(AiPopupTest, ApplyChecksTheModelsShape) {
    std::optional<ai::InferenceMessage> warning;
    // With no model loaded the check stops before any warning is set.
    EXPECT_EQ(popup.CheckApply(warning), ai::AiPopupModel::ApplyCheck::NoModel);
    struct Case {
        const char* model;
        ai::AiPopupModel::ApplyCheck check;
        const char* warning;
    };
    for (const Case& c : {Case{"bands3d.onnx", ai::AiPopupModel::ApplyCheck::Run, ""},
                          Case{"bands2d_dynbatch.onnx", ai::AiPopupModel::ApplyCheck::Run, ""},
                          Case{"line2d.onnx", ai::AiPopupModel::ApplyCheck::Refused,
                               "Unsupported model (need 4D or 5D input with valid sizes)."},
                          Case{"rank3.onnx", ai::AiPopupModel::ApplyCheck::Refused,
                               "Unsupported model (need 4D or 5D input with valid sizes)."},
                          Case{"dynspatial3d.onnx", ai::AiPopupModel::ApplyCheck::Refused,
                               "3D model spatial size (D,H,W) must be fixed positive values. Dynamic (-1) axes are "
                               "not supported."}}) {
        Load(c.model);
        // The warning is cleared for each case, so a model that runs must leave it empty rather
        // than keep the previous case's text.
        warning.reset();
        EXPECT_EQ(popup.CheckApply(warning), c.check) << c.model;
        EXPECT_EQ(warning ? warning->text : "", c.warning);
        if (warning) {
            EXPECT_EQ(warning->caption, "ONNX");
            // Only refused models set a warning, always with caption "ONNX" and the warning icon.
            EXPECT_EQ(warning->icon, platform::MessageIcon::Warning);
        }
    }
    volume::Viewer().applyMode = 3;
    // Request takes applyMode from the viewer state and the patch flag and slice bounds as given;
    // -100 and 300 come back unclamped.
    const ai::InferenceRequest r = popup.Request(true, -100, 300);
    EXPECT_TRUE(r.patch);
    EXPECT_EQ(r.applyMode, 3);
    EXPECT_EQ(r.sliceLow, -100);
    EXPECT_EQ(r.sliceHigh, 300);
}

}  // namespace
