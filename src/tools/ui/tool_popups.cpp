/*
 * Installs the viewer hooks that open, close and refresh the tool popups. Each tool number has one
 * slot in a static array of guarded pointers, which becomes null when its popup is deleted. IsOpen
 * also requires the popup to be visible. Opening raises a popup that is already open instead of
 * creating a second, and the refresh hook reaches only the threshold popup.
 */
#include "tools/ui/tool_popups.h"

#include <QPointer>
#include <QWidget>

#include <array>

#include "tools/islands.h"
#include "tools/modify_tool.h"
#include "tools/ui/grow_popup.h"
#include "tools/ui/island_popup.h"
#include "tools/ui/modify_popup.h"
#include "tools/ui/threshold_popup.h"
#include "platform/ui/window_lookup.h"
#include "volume/viewer_plugins.h"
#include "volume/volume_types.h"

namespace tools::ui {
namespace {

// Open popups by tool number (3 threshold, 4 island, 5 region grow, 7 modify).
std::array<QPointer<ToolPopup>, 9>& Popups() {
    // Nine slots, indexed by tool number.
    static std::array<QPointer<ToolPopup>, 9> popups;
    return popups;
}

bool IsOpen(int tool) { return Popups()[size_t(tool)] && Popups()[size_t(tool)]->isVisible(); }

ToolPopup* Create(int tool, QWidget* viewer) {
    switch (volume::ToolMode(tool)) {
    case volume::ToolMode::Threshold: return new ThresholdPopup(viewer);
    // The island popup is created only when OpenIslandPopup returns true; otherwise the slot gets
    // null and nothing is shown.
    case volume::ToolMode::Island: return OpenIslandPopup() ? new IslandPopup(viewer) : nullptr;
    case volume::ToolMode::GrowRegion: return new GrowPopup(viewer);
    case volume::ToolMode::Modify: return new ModifyPopup(viewer);
    default: return nullptr;
    }
}

}  // namespace

void InstallToolPopups() {
    volume::ToolPlugins& plugins = volume::Plugins();
    plugins.openToolPopup = [](int tool) {
        if (tool < 0 || tool >= int(Popups().size())) return;
        if (IsOpen(tool)) {
            Popups()[size_t(tool)]->raise();
            return;
        }
        // A closed popup may still await deletion: a new one takes its place.
        ToolPopup* popup = Create(tool, platform::FindWindowByClass("DicomImageWindow"));
        Popups()[size_t(tool)] = popup;
        if (popup) popup->show();
    };
    volume::CloseOnToolChange([] {
        // Closing deletes each popup, and its guarded slot then clears itself.
        for (auto& popup : Popups())
            if (popup) popup->close();
    });
    plugins.thresholdPopupOpen = [] { return IsOpen(int(volume::ToolMode::Threshold)); };
    plugins.refreshToolPopups = [] {
        if (auto* popup = dynamic_cast<ThresholdPopup*>(OpenToolPopup(int(volume::ToolMode::Threshold)))) popup->Refresh();
    };
}

// Same bounds as openToolPopup, with the array size written out as 9.
QWidget* OpenToolPopup(int tool) { return tool >= 0 && tool < 9 && IsOpen(tool) ? Popups()[size_t(tool)] : nullptr; }

}  // namespace tools::ui
