// The routine editor's behaviour without a window: file bar, group and step lists, the step
// dialogs' drafts, and the click routing over its painted layout.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/state_fixture.h"
#include "routine/routine_editor.h"
#include "routine/routine_file.h"
#include "routine/routine_folder.h"
#include "routine/step_description.h"
#include "routine/step_drafts.h"
#include "tools/threshold.h"

using namespace routine;

namespace {

// Fixture that runs each editor test in a fresh temporary working directory, so the relative
// "Saves" folder lands there. SetUp clears the file list, routine, editor state, AI model and
// threshold tool. The editor is built from the same accessors, so it works on the cleared objects.
class RoutineEditorTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // The old directory is kept so TearDown can return to it.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        RoutineFileList() = {};
        CurrentRoutine() = {};
        EditorState() = {};
        ai::RoutineEditorModel() = {};
        tools::ThresholdTool() = {};
    }
    void TearDown() override {
        // The working directory is restored before the base fixture tears down and before dir_ is
        // destroyed, so the temporary directory is no longer current when it goes away.
        std::filesystem::current_path(previous_);
        StateFixture::TearDown();
    }
    // Makes "Saves" if needed and writes a routine whose only group has colour index 1. The
    // ASSERT_TRUE inside this void helper ends only the helper, not the calling test.
    static void WriteWithOneGroup(const std::string& name, const std::string& group) {
        AutoRoutine r;
        r.groups = {{group, 1}};
        std::filesystem::create_directories("Saves");
        ASSERT_TRUE(WriteRoutineFile("Saves/" + name, r));
    }
    // Clicks the centre of the first painted button or row of that element.
    EditorRequest ClickOn(EditorElement element, int32_t rowIndex = -1) {
        // Buttons are searched first and match on element alone, so rowIndex is ignored for them.
        // Rows must match both element and index. The centre uses integer division: a rect at x
        // 10, width 31 is clicked at x 25.
        for (const EditorButton& b : editor.Buttons())
            if (b.element == element) return editor.Click(b.rect.x + b.rect.width / 2, b.rect.y + b.rect.height / 2);
        for (const EditorRow& r : editor.Rows())
            if (r.element == element && r.index == rowIndex)
                return editor.Click(r.rect.x + r.rect.width / 2, r.rect.y + r.rect.height / 2);
        // A missing element is a non-fatal failure, and None is returned so the caller's own
        // expectation on the request fails too.
        ADD_FAILURE() << "nothing painted for element " << int(element) << " row " << rowIndex;
        return EditorRequest::None;
    }
    // Image step type names in list order, for checking moves and removals in one comparison.
    std::vector<std::string> StepTypes() const {
        std::vector<std::string> types;
        for (const ImageStep& s : CurrentRoutine().imageSteps) types.push_back(s.type);
        return types;
    }
    // Built when the fixture is constructed, before SetUp, from the three accessors the tests then
    // read directly.
    RoutineEditor editor{CurrentRoutine(), RoutineFileList(), EditorState()};
    testing_support::TempDir dir_;
    std::filesystem::path previous_;
};

// Create mode plus nine entries in every list forces the name box to show and each list to be
// longer than its visible rows. The test then checks that only the visible rows are painted and
// that every rect lies inside the editor area.
TEST_F(RoutineEditorTest, LayoutFitsTheWindowAndNothingOverlaps) {
    EditorState().createMode = true;
    CurrentRoutine().groups.resize(9);
    CurrentRoutine().imageSteps.resize(9);
    CurrentRoutine().meshSteps.resize(9);
    std::vector<EditorRect> rects = {CreateNameBox};
    for (const EditorButton& b : editor.Buttons()) rects.push_back(b.rect);
    for (const EditorRow& r : editor.Rows()) rects.push_back(r.rect);
    EXPECT_EQ(editor.Rows().size(), size_t(VisibleGroups + VisibleImageSteps + VisibleMeshSteps));
    for (size_t i = 0; i < rects.size(); ++i) {
        const EditorRect& a = rects[i];
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= EditorWidth && a.y + a.height <= EditorHeight) << i;
        for (size_t j = i + 1; j < rects.size(); ++j) {
            const EditorRect& b = rects[j];
            // Strict comparisons treat rects that only share an edge as apart: a at x 0, width 10
            // and b at x 10 give 10 < 10 false, so no overlap.
            const bool overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
            EXPECT_FALSE(overlap) << i << " and " << j;
        }
    }
    // Every row of all three lists uses the same height and the same left and right edges.
    for (const EditorRow& r : editor.Rows()) {
        EXPECT_EQ(r.rect.height, RowHeight);
        EXPECT_EQ(r.rect.x, RowLeft);
        EXPECT_EQ(r.rect.x + r.rect.width, RowRight);
    }
}

TEST_F(RoutineEditorTest, FileBarWrapsCreatesAndRemoves) {
    EXPECT_EQ(editor.FileLabel(), "(no file)");
    // With no files, stepping back leaves the selection at -1.
    editor.PreviousFile();  // no files: nothing happens
    EXPECT_EQ(RoutineFileList().selectedRoutine, -1);

    WriteWithOneGroup("a.asd", "A");
    WriteWithOneGroup("b.asd", "B");
    RefreshRoutineFileList();
    const std::vector<std::string> names = RoutineFileList().names;
    RoutineFileList().selectedRoutine = -1;
    // From no selection, Previous wraps to the last index, 1 of two files, and loads it. The
    // listing order is not assumed, so the group check picks the letter from names[1].
    ClickOn(EditorElement::PreviousFile);  // from none to the last
    EXPECT_EQ(RoutineFileList().selectedRoutine, 1);
    EXPECT_EQ(editor.FileLabel(), names[1]);
    EXPECT_EQ(CurrentRoutine().groups[0].name, names[1] == "a.asd" ? "A" : "B");
    ClickOn(EditorElement::NextFile);  // past the last to the first
    EXPECT_EQ(RoutineFileList().selectedRoutine, 0);
    ClickOn(EditorElement::PreviousFile);  // from the first to the last
    EXPECT_EQ(RoutineFileList().selectedRoutine, 1);

    // New shows the name box with Create and Cancel; a click elsewhere keeps the mode.
    ClickOn(EditorElement::NewFile);
    EXPECT_TRUE(EditorState().createMode);
    editor.Click(590, 560);
    EXPECT_TRUE(EditorState().createMode);
    ClickOn(EditorElement::CancelCreate);
    EXPECT_FALSE(EditorState().createMode);
    ClickOn(EditorElement::NewFile);
    // The Create button does not make the file itself. It asks the caller to read the name box,
    // and the caller then passes that text to CreateFile, which adds ".asd".
    EXPECT_EQ(ClickOn(EditorElement::CreateFile), EditorRequest::ReadCreateName);
    editor.CreateFile("c");
    EXPECT_FALSE(EditorState().createMode);
    EXPECT_EQ(editor.FileLabel(), "c.asd");

    // Remove deletes each file in turn; the last removal leaves "(no file)" and the routine.
    CurrentRoutine().groups = {{"Kept", 3}};
    while (!RoutineFileList().names.empty()) ClickOn(EditorElement::RemoveFile);
    EXPECT_EQ(editor.FileLabel(), "(no file)");
    EXPECT_TRUE(std::filesystem::is_empty("Saves"));
    EXPECT_FALSE(CurrentRoutine().groups.empty());
}

TEST_F(RoutineEditorTest, GroupsAndStepListsEditInPlace) {
    AutoRoutine& r = CurrentRoutine();
    // Add opens the group dialog in add mode, so EditingGroup is false until Edit is used on a
    // selected row.
    EXPECT_EQ(ClickOn(EditorElement::AddGroup), EditorRequest::OpenGroupDialog);
    EXPECT_FALSE(editor.EditingGroup());
    for (const char* name : {"Liver", "Bone", "Spleen", "Kidney", "Lung"}) editor.AddGroup(name, 1);
    // Edit with no group selected asks for no dialog.
    EXPECT_EQ(ClickOn(EditorElement::EditGroup), EditorRequest::None);  // nothing selected
    ClickOn(EditorElement::GroupRow, 1);
    EXPECT_EQ(EditorState().group, 1);
    EXPECT_EQ(ClickOn(EditorElement::EditGroup), EditorRequest::OpenGroupDialog);
    EXPECT_TRUE(editor.EditingGroup());
    editor.UpdateGroup("Bones", 4);
    EXPECT_EQ(r.groups[1], (RoutineGroup{"Bones", 4}));
    // Scrolling stays within 0 .. count - 4.
    for (int i = 0; i < 3; ++i) ClickOn(EditorElement::GroupScrollDown);
    EXPECT_EQ(EditorState().groupTop, 1);
    // Removing the selected index 1 leaves four groups. The selection moves to the last one, index
    // 3, and the top falls back to 0 (4 - 4).
    ClickOn(EditorElement::RemoveGroup);
    ASSERT_EQ(r.groups.size(), 4u);
    EXPECT_EQ(r.groups[1].name, "Spleen");  // the selected "Bones" went
    EXPECT_EQ(EditorState().group, 3);      // the last remaining group
    EXPECT_EQ(EditorState().groupTop, 0);

    // Image steps: add, select, move, remove; Up on the first and Down on the last do nothing.
    for (const char* type : {"Threshold", "Island", "Closing"}) editor.StoreImageStep({type, 0, DefaultParamsFor(type)});
    ClickOn(EditorElement::StepRow, 0);
    // Up on the first step changes nothing. Down then swaps steps 0 and 1, and the selection
    // follows the moved step to index 1.
    ClickOn(EditorElement::MoveStepUp);
    EXPECT_EQ(StepTypes(), (std::vector<std::string>{"Threshold", "Island", "Closing"}));
    ClickOn(EditorElement::MoveStepDown);
    EXPECT_EQ(StepTypes(), (std::vector<std::string>{"Island", "Threshold", "Closing"}));
    EXPECT_EQ(EditorState().imageStep, 1);
    ClickOn(EditorElement::StepRow, 2);
    ClickOn(EditorElement::MoveStepDown);
    EXPECT_EQ(EditorState().imageStep, 2);
    // Edit switches the editor to replace mode for the selected index 2.
    EXPECT_EQ(ClickOn(EditorElement::EditStep), EditorRequest::OpenImageStepDialog);
    editor.StoreImageStep({"Smoothing", 1, tools::ModifyParams{2, 1}});  // replaces the selected
    EXPECT_EQ(StepTypes(), (std::vector<std::string>{"Island", "Threshold", "Smoothing"}));
    // Add switches back to append mode but leaves the selection on Smoothing. RemoveStep therefore
    // removes Smoothing, not the new Solidify, and clears the selection.
    ClickOn(EditorElement::AddStep);
    editor.StoreImageStep({"Solidify", 1, tools::ModifyParams{6, 1}});  // add mode appends
    EXPECT_EQ(StepTypes().back(), "Solidify");
    ClickOn(EditorElement::RemoveStep);
    EXPECT_EQ(EditorState().imageStep, -1);
    EXPECT_EQ(StepTypes(), (std::vector<std::string>{"Island", "Threshold", "Solidify"}));

    // Mesh steps start as Simplify 50 % on the selected group; Add selects the new one.
    ClickOn(EditorElement::GroupRow, 2);
    EXPECT_EQ(ClickOn(EditorElement::AddMeshStep), EditorRequest::OpenMeshStepDialog);
    const MeshStep fresh = editor.MeshStepToEdit();
    EXPECT_EQ(fresh, (MeshStep{"Simplify", 2, 50.0f, 0}));
    editor.StoreMeshStep(fresh);
    editor.StoreMeshStep({"Smooth", 0, 20.0f, 0});
    // Each stored mesh step is appended and selected, so the second one leaves the selection at 1.
    EXPECT_EQ(EditorState().meshStep, 1);
    EXPECT_EQ(editor.MeshStepLine(r.meshSteps[0]), "Simplify: group=Kidney, 50%");
    EXPECT_EQ(editor.MeshStepLine(r.meshSteps[1]), "Smooth: group=Liver, value=20");
    // Mode 1 prints a triangle cap with the value cut to a whole number: 1500.7 shows as 1500. A
    // group index past the list, such as 9, prints an empty name.
    EXPECT_EQ(editor.MeshStepLine({"Simplify", 0, 1500.7f, 1}), "Simplify: group=Liver, max=1500 tris");
    EXPECT_EQ(editor.MeshStepLine({"FillHoles", 9, 12.5f, 0}), "FillHoles: group=, value=12.5");
    // The selected Smooth step at index 1 moves to index 0. Edit then loads that same step into
    // the dialog.
    ClickOn(EditorElement::MoveMeshUp);
    EXPECT_EQ(r.meshSteps[0].operation, "Smooth");
    ClickOn(EditorElement::EditMeshStep);
    EXPECT_EQ(editor.MeshStepToEdit().operation, "Smooth");

    EXPECT_FALSE(r.convertToMesh);
    ClickOn(EditorElement::ToggleMesh);
    EXPECT_TRUE(r.convertToMesh);
    EXPECT_EQ(editor.MeshToggleText(), "Convert to Mesh : On");
    EXPECT_EQ(ClickOn(EditorElement::Apply), EditorRequest::Apply);
}

// Table of type index, kind-button clicks and expected description. Each case resets the threshold
// tool's kind because the threshold draft's button changes that shared value. Each step is also
// rebuilt through FromStep to show that editing loses nothing.
TEST_F(RoutineEditorTest, ImageStepDraftBuildsEveryType) {
    struct Case {
        int type;
        int cycles;  // clicks on the cycling button
        std::string description;
    };
    const std::vector<Case> cases = {
        {0, 0, "Threshold between 0.0 ~ 255.0 (over)"},
        {0, 2, "Threshold <= 255.0 (over)"},
        {1, 2, "Remove islands smaller than 5"},
        {3, 2, "Closing -> [3px](over)"},
        {4, 3, "Solidify -> [C](over)"},
        {4, 4, "Solidify -> [6-connect](over)"},
        {5, 1, "Smoothing -> [Medium](over)"},
        {2, 0, "(none) -> (over)"},
    };
    for (const Case& c : cases) {
        tools::ThresholdTool().currentKind = 0;
        ImageStepDraft d;
        d.typeIndex = c.type;
        // The kind button steps through choices that depend on the type. For example, two clicks
        // on Closing give "3px", and four on Solidify give "6-connect".
        for (int i = 0; i < c.cycles; ++i) d.CycleKindButton();
        const ImageStep step = d.Build();
        EXPECT_EQ(step.type, ImageStepTypes()[size_t(c.type)]);
        EXPECT_TRUE(StepParamsMatchType(step));
        EXPECT_EQ(DescribeImageStep(step), c.description);
        // Editing the step shows what it holds and builds it back unchanged.
        EXPECT_EQ(DescribeImageStep(ImageStepDraft::FromStep(step).Build()), c.description);
    }
    // A closing made with "3px" stores amount 3; the threshold kind button shares the tool's kind.
    ImageStepDraft closing;
    closing.typeIndex = 3;
    // The comma operator runs both clicks, which moves Closing to its "3px" choice.
    closing.CycleKindButton(), closing.CycleKindButton();
    EXPECT_EQ(std::get<tools::ModifyParams>(closing.Build().params).amount, 3);
    ImageStepDraft threshold;
    threshold.CycleKindButton();
    // A default draft's kind button moved the shared kind from 0 to 1. A new draft reads that kind
    // back, which is why it shows "higher than".
    EXPECT_EQ(tools::ThresholdTool().currentKind, 1);
    EXPECT_EQ(ImageStepDraft().KindButtonText(), "higher than");

    // An AI step without a model stores an empty path and shows the browse label.
    ImageStepDraft ai;
    ai.typeIndex = 2;
    EXPECT_EQ(ai.ModelLabel(), "Browse AI model");
    EXPECT_FALSE(ai.ShowsModelInfo());
    EXPECT_FALSE(ai.ShowsPatchBox());
    EXPECT_EQ(std::get<AiStepParams>(ai.Build().params).modelPath, "");
}

// With a model loaded in the shared slot, the draft shows the file name and the tensor shapes. It
// also walks a class selector and a target selector whose upper bound is the routine group count
// passed in. applyMode 2 is described as "(replace)".
TEST_F(RoutineEditorTest, AiDraftMapsClassesToRoutineGroups) {
    ai::ModelDescription& model = ai::RoutineEditorModel();
    model.modelPath = "/models/liver.onnx";
    model.displayName = "liver";
    model.inputs = {{"image", "image", {1, 1, 64, 64, 64}}};
    model.outputs = {{"scores", "scores", {1, 3, 64, 64, 64}}};
    model.classMap = {{0, 0}, {1, 0}, {2, 0}};
    ImageStepDraft d;
    d.typeIndex = 2;
    d.applyMode = 2;
    EXPECT_EQ(d.ModelLabel(), "Model: liver.onnx");
    EXPECT_EQ(d.ModelInfo(), "Model: liver\nIn: image [1, 1, 64, 64, 64]\nOut: scores [1, 3, 64, 64, 64]");
    EXPECT_TRUE(d.ShowsPatchBox());
    // Trace: class 0 to 1, then target 0 to 1. Next, class 1 to 2, then target 0 + 5 clamped to 2.
    // Class 2 + 5 stays at 2, the last class.
    d.StepClass(1);
    d.StepTarget(1, 2);
    d.StepClass(1);
    d.StepTarget(5, 2);  // clamped to the number of routine groups
    d.StepClass(5);      // stays on the last class
    EXPECT_EQ(d.ClassText(), "Class: 2 -> 2");
    d.patch = true;
    const ImageStep step = d.Build();
    // Class 0 keeps target 0. The description lists only the classes 1 and 2 that were moved.
    EXPECT_EQ(std::get<AiStepParams>(step.params), (AiStepParams{2, "/models/liver.onnx", {0, 1, 2}, true}));
    EXPECT_EQ(DescribeImageStep(step), "liver.onnx -> [1->1] [2->2] (replace) patch");

    // A model whose input is not usable hides the patch box and never stores the flag.
    model.inputs = {{"image", "image", {1, 1, 16}}};
    EXPECT_FALSE(d.ShowsPatchBox());
    EXPECT_FALSE(std::get<AiStepParams>(d.Build().params).patch);
}

TEST_F(RoutineEditorTest, MeshStepDraftLabelsAndBuilds) {
    MeshStepDraft d(MeshStep{});
    // A default mesh step shows its 50 percent value with one decimal.
    EXPECT_EQ(d.valueText, "50.0");
    EXPECT_EQ(d.ValueLabel(), "Reduce (%):");
    d.simplifyMode = 1;
    d.valueText = "2000.4";
    // In max-triangles mode, Reformat turns "2000.4" into a whole number. Build then reads the
    // value back from that text.
    d.Reformat();
    EXPECT_EQ(d.valueText, "2000");
    EXPECT_EQ(d.ValueLabel(), "Max triangles:");
    EXPECT_EQ(d.Build(), (MeshStep{"Simplify", 0, 2000.0f, 1}));
    d.operationIndex = 2;
    d.Reformat();
    EXPECT_EQ(d.ValueLabel(), "Max hole size:");
    EXPECT_FALSE(d.ShowsSimplifyMode());
    // Switching to FillHoles keeps the value and relabels it, but Build drops the mode to 0
    // because only Simplify keeps it.
    EXPECT_EQ(d.Build(), (MeshStep{"FillHoles", 0, 2000.0f, 0}));  // the mode is kept only for Simplify
    d.operationIndex = 1;
    // The label follows operationIndex without a Reformat call.
    EXPECT_EQ(d.ValueLabel(), "Iterations:");
    EXPECT_EQ(MeshStepDraft(MeshStep{"Simplify", 1, 1500.0f, 1}).valueText, "1500");
}

}  // namespace
