/*
 * Builds the threshold popup and ties its sliders, number fields, scope button, Apply and the +/-
 * and backslash keys to the state returned by ThresholdTool(). Slider moves, entered or left field
 * values and the +/- keys write through the threshold input functions and then call Changed.
 * Changed turns the preview on when the viewer has a usable selection, refreshes the controls from
 * the state and repaints the viewer. Refresh blocks the sliders' signals while it sets them, so
 * showing the state never writes it back. Closing the popup turns the preview off through the
 * frame's onClosed hook.
 */
#include "tools/ui/threshold_popup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "platform/system.h"
#include "tools/threshold.h"
#include "tools/threshold_input.h"
#include "tools/threshold_range.h"
#include "volume/volume_state.h"

namespace tools::ui {
namespace {

// The slider's range is set later in the constructor, once the volume's data range is known.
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
    // The stored range is normalised against the current volume before the first Refresh sets the
    // slider values from it.
    NormaliseRangeOnOpen(ThresholdTool(), vol.dataMin, vol.dataMax);
    // Both sliders span the volume's data range; QSlider keeps any value set on it inside that
    // range.
    for (QSlider* s : {minSlider_, maxSlider_}) s->setRange(vol.dataMin, vol.dataMax);

    // Every way of moving a slider (drag, track click, arrow keys, wheel) changes its value.
    connect(minSlider_, &QSlider::valueChanged, this, [this](int v) { MinSliderMoved(ThresholdTool(), v); Changed(); });
    connect(maxSlider_, &QSlider::valueChanged, this, [this](int v) { MaxSliderMoved(ThresholdTool(), v); Changed(); });
    connect(minField_, &QLineEdit::returnPressed, this, [this] {
        MinFieldEntered(ThresholdTool(), minField_->text().toStdString());
        // Clearing the modified flag lets Refresh replace the text with the value the state ended
        // up with. It also keeps the focus-out filter from reading the same text again.
        minField_->setModified(false);
        Changed();
        // Moving focus to the popup leaves the field, but its flag is already clear, so
        // eventFilter does not take the text a second time.
        setFocus();
    });
    connect(maxField_, &QLineEdit::returnPressed, this, [this] {
        MaxFieldEntered(ThresholdTool(), maxField_->text().toStdString());
        maxField_->setModified(false);
        Changed();
        setFocus();
    });
    connect(scopeButton_, &QPushButton::clicked, this, [this] { ToggleScope(); });
    connect(applyButton_, &QPushButton::clicked, this, [this] { Apply(); });
    // Runs once from ToolPopup::closeEvent: the preview is turned off and the viewer is repainted
    // without it.
    onClosed = [] {
        ThresholdTool().previewOn = false;
        volume::RepaintViewer();
    };
    Refresh();
}

bool ThresholdPopup::eventFilter(QObject* watched, QEvent* event) {
    // Leaving a number field takes the value typed into it, clamped into the data range; a field
    // nobody typed into shows the current range already and is not read back.
    auto* field = qobject_cast<QLineEdit*>(watched);
    // Only a focus-out from a field edited since its last read counts; every event still goes on
    // to the frame's filter, which forwards viewer keys.
    if (event->type() == QEvent::FocusOut && field && field->isModified()) {
        const volume::Volume& vol = volume::CurrentVolume();
        if (field == minField_) MinFieldLeft(ThresholdTool(), field->text().toStdString(), vol.dataMin);
        if (field == maxField_) MaxFieldLeft(ThresholdTool(), field->text().toStdString(), vol.dataMax);
        field->setModified(false);
        Changed();
    }
    return ToolPopup::eventFilter(watched, event);
}

void ThresholdPopup::Refresh() {
    const ThresholdToolState& t = ThresholdTool();
    adjustLabel_->setText(QString::fromStdString(AdjustTargetLabel(t)));
    // Setting the slider values would fire valueChanged and run MinSliderMoved/MaxSliderMoved; the
    // blockers keep Refresh from writing into the state.
    const QSignalBlocker b1(minSlider_), b2(maxSlider_);
    minSlider_->setValue(t.low);
    maxSlider_->setValue(t.high);
    // A field being typed into keeps the user's text until it is entered or left.
    if (!minField_->isModified()) minField_->setText(QString::number(t.low));
    if (!maxField_->isModified()) maxField_->setText(QString::number(t.high));
    const bool full = t.scope == ThresholdScope::FullVolume;
    scopeButton_->setText(full ? "Full volume" : "Current slice");
    applyButton_->setVisible(full);
    FitTexts();
}

void ThresholdPopup::Changed() {
    const volume::Volume& vol = volume::CurrentVolume();
    // The preview is only switched on here, when the viewer reports a non-negative usable
    // selection for the current group count; nothing here switches it off.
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
    // Nothing is applied when no visible group is selected, shown by a negative index.
    if (k < 0) return;
    ApplyThreshold(k, InteractiveThresholdParams(), true);
    volume::RepaintViewer();
}

void ThresholdPopup::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    // Key_Equal counts as plus, so the key works with or without Shift. Minus steps by -1 and the
    // others by +1. The auto-repeat flag and the current tick go along with the step to
    // ThresholdKey.
    if (k == Qt::Key_Plus || k == Qt::Key_Equal || k == Qt::Key_Minus) {
        ThresholdKey(k == Qt::Key_Minus ? -1 : +1, e->isAutoRepeat(), platform::TickCountMs());
        Changed();
    } else if (k == Qt::Key_Backslash) {
        // Backslash switches which bound the +/- keys adjust; only the controls are refreshed and
        // the viewer is not repainted.
        ToggleAdjustTarget(ThresholdTool());
        Refresh();
    } else {
        // Other keys go to the frame, which forwards the viewer's keys and hands the rest to
        // QWidget.
        ToolPopup::keyPressEvent(e);
    }
}

void ThresholdPopup::keyReleaseEvent(QKeyEvent* e) {
    // Every release is reported together with its auto-repeat flag before the frame handles the
    // key.
    ThresholdKeyReleased(e->isAutoRepeat());
    ToolPopup::keyReleaseEvent(e);
}


}  // namespace tools::ui
