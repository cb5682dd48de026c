/*
 * Lets the user step through the fixed list of overlap cycle intervals and, on OK, writes the
 * chosen index to the settings file and applies its millisecond value to the viewer at once. The
 * constructor reads the stored index, the arrow buttons move it around the list with wraparound,
 * and only OK saves; Cancel closes without touching the settings.
 */
#include "app/ui/options_dialog.h"

#include <QLabel>

#include <algorithm>
#include <QPushButton>

#include "platform/ui/controls.h"
#include "server/app_settings.h"
#include "volume/volume_state.h"

namespace app {

using platform::PlaceControl;

OptionsDialog::OptionsDialog(QWidget* owner) : QDialog(owner) {
    setObjectName("OptionsDialogClass");
    setWindowTitle("Options");
    setFixedSize(450, 125);
    setFont(platform::DialogFont());
    server::AppSettings settings;
    server::loadSettings(settings);
    // A stored index outside 0..OverlapIntervalCount-1 is pulled to the nearer end, so the label
    // lookup and Step start in range.
    index_ = std::clamp(settings.overlapIntervalIndex, 0, server::OverlapIntervalCount - 1);

    PlaceControl(new QLabel("Overlap cycle interval (when multiple masks overlap):", this), 0, 10, 10, 420, 20);
    valueLabel_ = PlaceControl(new QLabel(server::OverlapIntervalLabel(index_), this), 8011, 120, 40, 120, 24);
    valueLabel_->setAlignment(Qt::AlignCenter);
    auto* back = PlaceControl(new QPushButton("<<", this), 8012, 10, 38, 50, 28);
    auto* forward = PlaceControl(new QPushButton(">>", this), 8013, 250, 38, 50, 28);
    auto* ok = PlaceControl(new QPushButton("OK", this), 8014, 200, 80, 80, 28);
    auto* cancel = PlaceControl(new QPushButton("Cancel", this), 8015, 290, 80, 80, 28);
    // Adding Count - 1 is one step back modulo Count without a negative remainder: with a count of
    // 5, index 0 becomes 4.
    connect(back, &QPushButton::clicked, this, [this] { Step(server::OverlapIntervalCount - 1); });
    connect(forward, &QPushButton::clicked, this, [this] { Step(1); });
    connect(ok, &QPushButton::clicked, this, [this] { PressOk(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void OptionsDialog::Step(int delta) {
    index_ = (index_ + delta) % server::OverlapIntervalCount;
    valueLabel_->setText(server::OverlapIntervalLabel(index_));
}

void OptionsDialog::PressOk() {
    server::AppSettings settings;
    // The settings are read again here rather than kept from the constructor, so every other field
    // is written back as the file holds it now.
    server::loadSettings(settings);
    settings.overlapIntervalIndex = index_;
    server::saveSettings(settings);
    volume::Viewer().overlapIntervalMs = server::overlapIntervalMs(index_);
    accept();
}

}  // namespace app
