/*
 * Builds the island popup on the shared tool-popup frame and keeps its controls in step with the
 * state returned by tools::IslandPopup(). The toggle and the slider write that state first, then
 * call Refresh, which reads it back into the toggle text, the info line and the slider. Confirm
 * hands the state to ConfirmIslands, repaints the viewer and closes the popup.
 */
#include "tools/ui/island_popup.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "tools/islands.h"
#include "volume/volume_state.h"

namespace tools::ui {

IslandPopup::IslandPopup(QWidget* viewer)
    : ToolPopup(viewer, "IslandPopupClass", "Island", QSize(240, 164), tools::IslandPopup().popupX,
                tools::IslandPopup().popupY) {
    (new QLabel("Remove", this))->setGeometry(10, 29, 65, 25);
    toggle_ = new QPushButton(this);
    toggle_->setObjectName("Comparison");
    toggle_->setGeometry(80, 29, 70, 25);
    (new QLabel("than", this))->setGeometry(155, 29, 65, 25);
    info_ = new QLabel(this);
    info_->setObjectName("IslandInfo");
    info_->setGeometry(10, 59, 210, 20);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("IslandSlider");
    slider_->setGeometry(10, 84, 210, 30);
    // The slider runs from 1 to the island count, with a floor of 1: with no islands the range is
    // 1..1.
    slider_->setRange(1, std::max<int>(1, int(tools::IslandPopup().islands.size())));
    auto* confirm = new QPushButton("Confirm", this);
    confirm->setObjectName("Confirm");
    confirm->setGeometry(70, 119, 100, 25);
    connect(toggle_, &QPushButton::clicked, this, [this] {
        tools::IslandPopup().smaller = !tools::IslandPopup().smaller;
        Refresh();
    });
    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        SetIslandSlider(tools::IslandPopup(), v);
        Refresh();
    });
    connect(confirm, &QPushButton::clicked, this, [this] { Confirm(); });
    Refresh();
}

void IslandPopup::Refresh() {
    const IslandPopupState& s = tools::IslandPopup();
    toggle_->setText(IslandToggleText(s));
    info_->setText(QString::fromStdString(IslandInfoLine(s)));
    // Setting the value here would fire valueChanged and call SetIslandSlider again; the blocker
    // keeps Refresh from writing back into the state.
    const QSignalBlocker block(slider_);
    slider_->setValue(s.sliderPosition);
    FitTexts();
}

void IslandPopup::Confirm() {
    ConfirmIslands(tools::IslandPopup());
    volume::RepaintViewer();
    close();
}

}  // namespace tools::ui
