#pragma once
// What the slice viewer does with pointer, wheel and key input, in canvas units. The window only
// converts its events and paints; anything that needs a window of its own goes through the host.

#include <cstdint>
#include <functional>

namespace volume {

// What the tool popups and the mesh windows plug into the viewer. Empty functions are skipped.
struct ToolPlugins {
    std::function<void(int tool)> openToolPopup;  // tools 3..8
    std::function<void()> closeToolPopups;
    std::function<bool()> thresholdPopupOpen;
    std::function<void()> openMeshNew;
    std::function<void()> openMeshEdit;
    // The modify tool's current-slice stamp.
    std::function<bool()> modifySliceScope;
    std::function<void(int32_t x, int32_t y, bool press)> modifyStamp;
};

// Services of the window around the controller. Empty functions are skipped.
struct ViewerHost {
    std::function<void()> repaint;
    std::function<void(bool editing)> openGroupDialog;
    const ToolPlugins* tools = nullptr;  // read at each use, so plug-ins may arrive later
};

struct ViewerKey {
    enum Kind { Digit, Tab, Grave, Plus, Minus, LetterS, LetterZ, Other } kind = Other;
    int digit = 0;
    bool ctrl = false;
    bool autoRepeat = false;
};

class ViewerController {
public:
    explicit ViewerController(ViewerHost host) : host_(std::move(host)) {}

    void LeftPress(int32_t u, int32_t v);
    void LeftRelease();
    void MiddlePress();
    void MiddleRelease();
    void RightPress(int32_t u, int32_t v);
    void RightRelease();
    void RightDoubleClick(int32_t u, int32_t v);
    void Move(int32_t u, int32_t v, bool left, bool middle, bool right);
    // steps: +1 away from the user, -1 towards.
    void Wheel(int32_t u, int32_t v, int steps, bool shift, bool ctrl);
    // Returns false when the key is not the viewer's (it is then passed on).
    bool KeyPress(const ViewerKey& key, uint64_t nowMs);
    void KeyRelease(const ViewerKey& key);
    // Closes the popups, switches the threshold preview off, sets the tool and opens its popup.
    void SelectTool(int n);
    // The 200 ms repaint tick.
    void Tick();

private:
    void Repaint();
    const ToolPlugins& Tools() const;
    bool ModifySliceTool() const;
    void PressImage(int32_t u, int32_t v);
    void ThresholdDrag(int32_t x, int32_t y);

    ViewerHost host_;
    bool stroke_ = false;  // a draw/erase stroke is under way
    bool panning_ = false, panStarted_ = false;
    bool adjusting_ = false;
    int32_t lastU_ = 0, lastV_ = 0;
    int32_t panU_ = 0, panV_ = 0;
    int64_t keyDownSinceMs_ = -1;  // first, non-repeated press of the held +/- key
};

}  // namespace volume
