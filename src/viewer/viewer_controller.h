#pragma once
// What the slice viewer does with pointer, wheel and key input, in canvas units. The window only
// converts its events and paints; anything that needs a window of its own goes through the host
// or the tool plug-ins (volume::Plugins()).

#include <cstdint>
#include <functional>

namespace viewer {

// Services of the window around the controller. Empty functions are skipped.
struct ViewerHost {
    std::function<void()> repaint;
    std::function<void(bool editing)> openGroupDialog;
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
    void PressImage(int32_t u, int32_t v);

    ViewerHost host_;
    bool stroke_ = false;  // a draw/erase stroke is under way
    bool panning_ = false, panStarted_ = false;
    bool adjusting_ = false;
    int32_t lastU_ = 0, lastV_ = 0;
    int32_t panU_ = 0, panV_ = 0;
};

}  // namespace viewer
