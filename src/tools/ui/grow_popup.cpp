/*
 * Builds a fixed-layout popup for the region grow settings. Each button runs a free function that
 * changes the GrowTool() settings or the grow run. After every click, Changed refreshes the texts
 * and repaints the viewer. Refresh reads the settings back into labels and button texts, and shows
 * the step controls only in interactive run mode. Closing stops the grow and repaints.
 */
#include "tools/ui/grow_popup.h"

#include <QLabel>
#include <QPushButton>

#include "tools/region_grow.h"
#include "volume/volume_state.h"

namespace tools::ui {

GrowPopup::GrowPopup(QWidget* viewer)
    : ToolPopup(viewer, "GrowPopupClass", "Grow Region", QSize(360, 286), GrowTool().popupX, GrowTool().popupY) {
    setWindowTitle("Region Grow Settings");
    // GrowDialogOpened runs before the widgets are built, so the Refresh at the end reads its
    // state.
    GrowDialogOpened();
    AddLabel("Intensity Mode", {10, 34, 110, 20});
    // Buttons created with empty text get their text in Refresh.
    AddButton(1, "", {125, 32, 145, 25}, [] { ToggleGrowIntensityMode(); });
    AddLabel("Intensity Range", {10, 64, 110, 20});
    AddButton(2, "-", {125, 62, 22, 24}, [] { AdjustGrowLow(-1); });
    low_ = AddLabel("", {149, 65, 46, 20});
    AddButton(3, "+", {196, 62, 22, 24}, [] { AdjustGrowLow(+1); });
    AddLabel("to", {220, 65, 20, 20});
    AddButton(4, "-", {242, 62, 22, 24}, [] { AdjustGrowHigh(-1); });
    high_ = AddLabel("", {266, 65, 46, 20});
    AddButton(5, "+", {314, 62, 22, 24}, [] { AdjustGrowHigh(+1); });
    AddLabel("Neighborhood", {10, 96, 110, 20});
    AddButton(6, "-", {125, 94, 22, 24}, [] { AdjustGrowSupport(-1); });
    support_ = AddLabel("", {149, 97, 70, 20});
    AddButton(7, "+", {221, 94, 22, 24}, [] { AdjustGrowSupport(+1); });
    AddLabel("Local Delta", {10, 128, 110, 20});
    AddButton(14, "-", {125, 126, 22, 24}, [] { AdjustGrowLocalDelta(-1); });
    delta_ = AddLabel("", {149, 129, 70, 20});
    AddButton(15, "+", {221, 126, 22, 24}, [] { AdjustGrowLocalDelta(+1); });
    AddLabel("Run Mode", {10, 160, 110, 20});
    AddButton(8, "", {125, 158, 145, 25}, [] { ToggleGrowRunMode(); });
    // steps_ is assigned inside the braced list; its elements are evaluated left to right, so
    // steps_ is set and also listed.
    stepControls_ = {
        AddLabel("Step Count", {10, 192, 110, 20}),
        AddButton(9, "-", {125, 190, 22, 24}, [] { AdjustGrowStepCount(-1); }),
        steps_ = AddLabel("", {149, 193, 50, 20}),
        AddButton(10, "+", {201, 190, 22, 24}, [] { AdjustGrowStepCount(+1); }),
        AddButton(11, "", {230, 190, 44, 24}, [] { CycleGrowStepUnit(); }),
        AddLabel("Step +/- unit", {278, 193, 68, 20}),
    };
    // Apply closes the popup only when GrowApplyPressed returns true; otherwise the popup stays
    // open and is refreshed.
    AddButton(12, "", {88, 232, 90, 26}, [this] {
        if (GrowApplyPressed()) close();
    });
    AddButton(13, "", {190, 232, 90, 26}, [this] { close(); });
    // This callback for the ToolPopup base stops any grow and repaints.
    onClosed = [] {
        StopGrow();
        volume::RepaintViewer();
    };
    Refresh();
}

// Each id becomes the object name "control<id>", so that Button(id) can find the button later; ids
// must be unique. Buttons are parented to the popup, which deletes them.
QPushButton* GrowPopup::AddButton(int id, const QString& text, QRect rect, std::function<void()> action) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString("control%1").arg(id));
    b->setGeometry(rect);
    // With this as the context, the connection ends when the popup is destroyed; Changed runs
    // after every action.
    connect(b, &QPushButton::clicked, this, [this, action] {
        action();
        Changed();
    });
    return b;
}

QLabel* GrowPopup::AddLabel(const QString& text, QRect rect) {
    auto* l = new QLabel(text, this);
    l->setGeometry(rect);
    return l;
}

// Returns null for an id that was never added; Refresh uses ids 1, 8, 11, 12 and 13.
QPushButton* GrowPopup::Button(int id) const { return findChild<QPushButton*>(QString("control%1").arg(id)); }

void GrowPopup::Changed() {
    // Refresh is skipped once the popup is hidden, for example after Apply closed it, but the
    // viewer still repaints.
    if (isVisible()) Refresh();
    volume::RepaintViewer();
}

void GrowPopup::Refresh() {
    const GrowSettings& s = GrowTool();
    Button(1)->setText(GrowIntensityModeText(s));
    low_->setText(QString::number(s.low));
    high_->setText(QString::number(s.high));
    support_->setText(QString::fromStdString(GrowSupportText(s)));
    delta_->setText(QString::fromStdString(GrowLocalDeltaText(s)));
    Button(8)->setText(GrowRunModeText(s));
    steps_->setText(QString::number(s.stepCount));
    Button(11)->setText(QString::fromStdString(GrowStepUnitText(s)));
    // The step label, buttons and unit controls are hidden unless the run mode is Interactive.
    for (QWidget* w : stepControls_) w->setVisible(s.runMode == GrowRunMode::Interactive);
    Button(12)->setText(GrowApplyText(GrowRun()));
    Button(13)->setText(GrowCancelText(GrowRun()));
    FitTexts();
}

}  // namespace tools::ui
