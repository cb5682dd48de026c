#include "volume/volume_types.h"

namespace volume {

const char* ApplyModeLabel(int32_t mode) {
    static const char* const labels[] = {"outside", "over", "replace", "inside over", "inside replace"};
    return mode >= 0 && mode < ApplyModeCount ? labels[mode] : "";
}

const char* EraseScopeLabel(int32_t scope) {
    return scope == 0 ? "selected" : scope == 1 ? "all" : "";
}

const char* OrientationName(int32_t orientation) {
    static const char* const names[] = {"Axial", "Coronal", "Sagittal"};
    return orientation >= 0 && orientation < 3 ? names[orientation] : "";
}

}  // namespace volume
