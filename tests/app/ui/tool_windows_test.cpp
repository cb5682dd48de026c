// The tool windows of the slice viewer as the application wires them: whatever tool is chosen,
// the window of the previous tool closes (popups, AI dialog and routine editor alike).

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <vector>

#include "ai/ui/ai_dialog.h"
#include "app/ui/window_plugins.h"
#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "routine/ui/routine_editor_window.h"
#include "tools/ui/tool_popups.h"
#include "viewer/ui/slice_viewer_window.h"
#include "volume/volume_state.h"
#include "volume/volume_types.h"

namespace {

using volume::ToolMode;

class ToolWindowsTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        app::InstallAllPlugins();
        testing_support::InstallVolume(32, 32, 2, {"bone"});
        volume::CurrentVolume().editMask[0] = 1;  // an island of "bone", so its popup opens
        volume::Viewer().selectedGroup = 1;
        viewer = viewer::ui::OpenViewer();
        ASSERT_NE(viewer, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    }
    void TearDown() override {
        delete viewer;
        for (QWidget* w : QApplication::topLevelWidgets()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StateFixture::TearDown();
    }
    // The tools whose window is open and shown.
    static std::vector<ToolMode> OpenWindows() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<ToolMode> open;
        for (ToolMode tool : {ToolMode::Threshold, ToolMode::Island, ToolMode::GrowRegion, ToolMode::Modify})
            if (QWidget* popup = tools::ui::OpenToolPopup(int(tool)); popup && popup->isVisible()) open.push_back(tool);
        if (QWidget* ai = ai::ui::CurrentAiDialog(); ai && ai->isVisible()) open.push_back(ToolMode::AI);
        if (QWidget* editor = routine::ui::CurrentRoutineEditor(); editor && editor->isVisible())
            open.push_back(ToolMode::Auto);
        return open;
    }
    viewer::ui::SliceViewerWindow* viewer = nullptr;
};

TEST_F(ToolWindowsTest, EveryToolChangeLeavesOnlyTheNewToolsWindowOpen) {
    // Each step chooses a tool; its window, if it has one, is then the only one open. Choosing the
    // open window's tool again keeps a window of that tool open.
    const struct {
        ToolMode chosen;
        bool hasWindow;
    } steps[] = {
        {ToolMode::AI, true},         {ToolMode::Threshold, true}, {ToolMode::Auto, true},
        {ToolMode::Island, true},     {ToolMode::AI, true},        {ToolMode::AI, true},
        {ToolMode::Auto, true},       {ToolMode::Auto, true},      {ToolMode::GrowRegion, true},
        {ToolMode::Auto, true},       {ToolMode::Modify, true},    {ToolMode::AI, true},
        {ToolMode::Draw, false},      {ToolMode::Auto, true},      {ToolMode::Visualize, false},
    };
    for (const auto& step : steps) {
        viewer->Controller().SelectTool(int(step.chosen));
        const std::vector<ToolMode> expected =
            step.hasWindow ? std::vector<ToolMode>{step.chosen} : std::vector<ToolMode>{};
        EXPECT_EQ(OpenWindows(), expected) << "after choosing tool " << int(step.chosen);
    }
}

TEST_F(ToolWindowsTest, ClosingTheViewerClosesItsToolWindows) {
    viewer->Controller().SelectTool(int(ToolMode::AI));
    routine::ui::OpenRoutineEditor(nullptr);  // a window of its own, opened beside the dialog
    ASSERT_EQ(OpenWindows(), (std::vector<ToolMode>{ToolMode::AI, ToolMode::Auto}));
    delete viewer;
    viewer = nullptr;
    EXPECT_TRUE(OpenWindows().empty());
}

}  // namespace
