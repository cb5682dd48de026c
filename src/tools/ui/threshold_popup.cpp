#include "tools/ui/threshold_popup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "platform/system.h"
#include "tools/threshold.h"
#include "tools/threshold_range.h"
#include "volume/volume_state.h"

namespace tools::ui {
namespace {

QSlider* MakeSlider(QWidget* parent, const char* name, QRect rect) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setGeometry(rect);
    return s;
}

QLineEdit* MakeField(QWidget* parent, const char* name, QRect rect) {
    auto* f = new QLineEdit(parent);
    f->setObjectName(name);
    f->setGeometry(rect);
    return f;
}

}  // namespace

ThresholdPopup::ThresholdPopup(QWidget* viewer)
    : ToolPopup(viewer, "ThresholdPopupClass", "Threshold", QSize(290, 176), ThresholdTool().popupX,
                ThresholdTool().popupY) {
    adjustLabel_ = new QLabel(this);
    adjustLabel_->setObjectName("AdjustTarget");
    adjustLabel_->setGeometry(10, 28, 180, 18);
    (new QLabel("Min", this))->setGeometry(10, 52, 28, 20);
    minSlider_ = MakeSlider(this, "MinSlider", {42, 48, 180, 24});
    minField_ = MakeField(this, "MinField", {228, 48, 52, 22});
    (new QLabel("Max", this))->setGeometry(10, 88, 28, 20);
    maxSlider_ = MakeSlider(this, "MaxSlider", {42, 84, 180, 24});
    maxField_ = MakeField(this, "MaxField", {228, 84, 52, 22});
    scopeButton_ = new QPushButton(this);
    scopeButton_->setObjectName("Scope");
    scopeButton_->setGeometry(10, 124, 120, 26);
    applyButton_ = new QPushButton("Apply", this);
    applyButton_->setObjectName("Apply");
    applyButton_->setGeometry(176, 124, 58, 26);

    const volume::Volume& vol = volume::CurrentVolume();
    NormaliseRangeOnOpen(ThresholdTool(), vol.dataMin, vol.dataMax);
    for (QSlider* s : {minSlider_, maxSlider_}) s->setRange(vol.dataMin, vol.dataMax);

    connect(minSlider_, &QSlider::sliderMoved, this, [this](int v) { MinSliderMoved(ThresholdTool(), v); Changed(); });
    connect(maxSlider_, &QSlider::sliderMoved, this, [this](int v) { MaxSliderMoved(ThresholdTool(), v); Changed(); });
    connect(minField_, &QLineEdit::returnPressed, this, [this] {
        MinFieldEntered(ThresholdTool(), minField_->text().toStdString());
        Changed();
        setFocus();
    });
    connect(maxField_, &QLineEdit::returnPressed, this, [this] {
        MaxFieldEntered(ThresholdTool(), maxField_->text().toStdString());
        Changed();
        setFocus();
    });
    minField_->installEventFilter(this);
    maxField_->installEventFilter(this);
    connect(scopeButton_, &QPushButton::clicked, this, [this] { ToggleScope(); });
    connect(applyButton_, &QPushButton::clicked, this, [this] { Apply(); });
    onClosed = [] {
        ThresholdTool().previewOn = false;
        volume::RepaintViewer();
    };
    Refresh();
}

bool ThresholdPopup::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a number field takes its value, clamped into the data range.
    if (event->type() == QEvent::FocusOut) {
        const volume::Volume& vol = volume::CurrentVolume();
        if (watched == minField_) MinFieldLeft(ThresholdTool(), minField_->text().toStdString(), vol.dataMin);
        if (watched == maxField_) MaxFieldLeft(ThresholdTool(), maxField_->text().toStdString(), vol.dataMax);
        if (watched == minField_ || watched == maxField_) Changed();
    }
    return ToolPopup::eventFilter(watched, event);
}

void ThresholdPopup::Refresh() {
    const ThresholdToolState& t = ThresholdTool();
    adjustLabel_->setText(QString::fromStdString(AdjustTargetLabel(t)));
    const QSignalBlocker b1(minSlider_), b2(maxSlider_);
    minSlider_->setValue(t.low);
    maxSlider_->setValue(t.high);
    if (!minField_->hasFocus()) minField_->setText(QString::number(t.low));
    if (!maxField_->hasFocus()) maxField_->setText(QString::number(t.high));
    const bool full = t.scope == ThresholdScope::FullVolume;
    scopeButton_->setText(full ? "Full volume" : "Current slice");
    applyButton_->setVisible(full);
}

void ThresholdPopup::Changed() {
    const volume::Volume& vol = volume::CurrentVolume();
    if (volume::Viewer().UsableSelection(vol.GroupCount()) >= 0) ThresholdTool().previewOn = true;
    Refresh();
    volume::RepaintViewer();
}

void ThresholdPopup::ToggleScope() {
    ThresholdToolState& t = ThresholdTool();
    t.scope = t.scope == ThresholdScope::FullVolume ? ThresholdScope::CurrentSlice : ThresholdScope::FullVolume;
    Refresh();
    volume::RepaintViewer();
}

void ThresholdPopup::Apply() {
    const int32_t k = volume::VisibleSelectedGroup();
    if (k < 0) return;
    ApplyThreshold(k, InteractiveThresholdParams(), true);
    volume::RepaintViewer();
}

void ThresholdPopup::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    if (k == Qt::Key_Plus || k == Qt::Key_Equal || k == Qt::Key_Minus) {
        const int64_t now = int64_t(platform::TickCountMs());
        if (!e->isAutoRepeat() || keyDownSinceMs_ < 0) keyDownSinceMs_ = now;
        const volume::Volume& vol = volume::CurrentVolume();
        AdjustByKey(ThresholdTool(), k == Qt::Key_Minus ? -1 : +1, now - keyDownSinceMs_, vol.dataMin, vol.dataMax);
        Changed();
    } else if (k == Qt::Key_Backslash) {
        ToggleAdjustTarget(ThresholdTool());
        Refresh();
    } else {
        ToolPopup::keyPressEvent(e);
    }
}

void ThresholdPopup::keyReleaseEvent(QKeyEvent* e) {
    if (!e->isAutoRepeat()) keyDownSinceMs_ = -1;
    ToolPopup::keyReleaseEvent(e);
}


}  // namespace tools::ui
