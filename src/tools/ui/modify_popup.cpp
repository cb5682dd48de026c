/*
 * Builds the modify popup and mirrors the state returned by ModifyTool(): a mode button, one
 * setting combo box, a scope button, Apply and Cancel. The combo box's label, geometry and items
 * depend on the mode. Button handlers change the state through the tool's functions and then call
 * Refresh, which rebuilds the setting row. Choosing a combo item goes through ReadSetting, which
 * writes the chosen value into the state field that belongs to the current mode.
 */
#include "tools/ui/modify_popup.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "tools/modify_tool.h"
#include "volume/volume_state.h"

namespace tools::ui {
namespace {

// Converts standard strings into a Qt string list, keeping their order, for QComboBox::addItems.
QStringList ToQt(const std::vector<std::string>& items) {
    QStringList list;
    for (const auto& item : items) list << QString::fromStdString(item);
    return list;
}

}  // namespace

ModifyPopup::ModifyPopup(QWidget* viewer)
    : ToolPopup(viewer, "ModifyPopupClass", "Modify", QSize(240, 182), ModifyTool().popupX, ModifyTool().popupY) {
    modeButton_ = new QPushButton(this);
    modeButton_->setObjectName("control1001");
    modeButton_->setGeometry(15, 34, 210, 28);
    settingLabel_ = new QLabel(this);
    setting_ = new QComboBox(this);
    setting_->setObjectName("ModifySetting");
    scopeButton_ = new QPushButton(this);
    scopeButton_->setObjectName("control1004");
    scopeButton_->setGeometry(15, 102, 210, 26);
    applyButton_ = new QPushButton("Apply", this);
    applyButton_->setObjectName("control1002");
    applyButton_->setGeometry(35, 136, 80, 28);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("control1003");
    cancel->setGeometry(135, 136, 80, 28);
    connect(modeButton_, &QPushButton::clicked, this, [this] {
        CycleModifyMode(ModifyTool());
        Refresh();
    });
    connect(scopeButton_, &QPushButton::clicked, this, [this] {
        ToggleModifyScope(ModifyTool());
        Refresh();
        volume::RepaintViewer();
    });
    // The Apply handler passes nothing from the popup to ModifyApplyPressed; it only repaints the
    // viewer afterwards.
    connect(applyButton_, &QPushButton::clicked, this, [] {
        ModifyApplyPressed();
        volume::RepaintViewer();
    });
    // Cancel only closes; the frame's WA_DeleteOnClose then deletes the popup.
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(setting_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int) { ReadSetting(); });
    Refresh();
}

void ModifyPopup::Refresh() {
    const ModifyToolState& s = ModifyTool();
    modeButton_->setText(ModifyModeButtonText(s.mode));
    scopeButton_->setText(ModifyScopeButtonText(s.scope));
    // Apply is shown only in full-volume scope.
    applyButton_->setVisible(s.scope == ModifyScope::FullVolume);
    // clear() and addItems change the current index, which would run ReadSetting and overwrite the
    // stored value with the first item; the blocker keeps the state unchanged while the list is
    // rebuilt.
    const QSignalBlocker block(setting_);
    setting_->clear();
    switch (s.mode) {
    case ModifyMode::Closing:
        settingLabel_->setText("Radius:");
        settingLabel_->setGeometry(15, 74, 70, 22);
        setting_->setGeometry(90, 72, 135, 24);
        setting_->addItems(ToQt(RadiusItems()));
        setting_->setCurrentIndex(RadiusIndex(s.radius));
        break;
    case ModifyMode::Solidify:
        settingLabel_->setText("Mode:");
        settingLabel_->setGeometry(15, 74, 90, 22);
        setting_->setGeometry(110, 72, 115, 24);
        setting_->addItems(ToQt(SolidifyItems(s.scope)));
        setting_->setCurrentIndex(SolidifyIndex(s.connectivityValue, s.scope));
        break;
    case ModifyMode::Smoothing:
        settingLabel_->setText("Strength:");
        settingLabel_->setGeometry(15, 74, 70, 22);
        setting_->setGeometry(90, 72, 135, 24);
        setting_->addItems(ToQt(StrengthItems()));
        // The strength is used directly as the row index here, while ReadSetting maps the index
        // back through StrengthFromIndex.
        setting_->setCurrentIndex(s.strength);
        break;
    }
    FitTexts();
}

void ModifyPopup::ReadSetting() {
    ModifyToolState& s = ModifyTool();
    const std::string item = setting_->currentText().toStdString();
    switch (s.mode) {
    case ModifyMode::Closing: s.radius = RadiusFromItem(item); break;
    case ModifyMode::Solidify: s.connectivityValue = SolidifyValueFromItem(item, s.scope); break;
    // Smoothing reads the index, not the item text as the other two modes do.
    case ModifyMode::Smoothing: s.strength = StrengthFromIndex(setting_->currentIndex()); break;
    }
}

}  // namespace tools::ui
