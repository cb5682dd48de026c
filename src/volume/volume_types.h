#pragma once
// The one image volume, its per-voxel group mask and the records that describe them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace volume {

inline constexpr int MaxMaskGroups = 8;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Fixed colours of the mask groups, indexed by MaskGroup::colorIndex.
inline constexpr std::array<Rgb, 8> GroupPalette{{
    {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0},
    {255, 0, 255}, {0, 255, 255}, {255, 128, 0}, {128, 0, 255},
}};

// A group's identity is its position in the group list, which is also its bit in editMask.
struct MaskGroup {
    std::string name;  // UTF-8
    uint8_t colorIndex = 0;
    bool visible = true;
    bool operator==(const MaskGroup&) const = default;
};

enum class ApplyMode : int32_t { Outside = 0, Over = 1, Replace = 2, InsideOver = 3, InsideReplace = 4 };
inline constexpr int ApplyModeCount = 5;
enum class EraseScope : int32_t { Selected = 0, All = 1 };
enum class ToolMode : int32_t {
    Visualize = 0, Draw = 1, Erase = 2, Threshold = 3, Island = 4, GrowRegion = 5, AI = 6, Modify = 7, Auto = 8
};
enum class Orientation : int32_t { Axial = 0, Coronal = 1, Sagittal = 2 };

// Labels shown by the viewer's mode selector; empty for values outside the enumeration.
const char* ApplyModeLabel(int32_t mode);
const char* EraseScopeLabel(int32_t scope);
// "Axial", "Coronal", "Sagittal", or empty for any other value.
const char* OrientationName(int32_t orientation);

// Merges target bit t into mask byte m under an apply mode; V is the set of visible groups' bits.
// A mode outside 0..4 leaves m unchanged.
inline uint8_t MergeApplyMode(uint8_t m, uint8_t t, uint8_t V, int32_t mode) {
    switch (mode) {
    case 0: return (m & V) == 0 ? uint8_t(m | t) : m;
    case 1: return uint8_t(m | t);
    case 2: return uint8_t((m & ~V) | t);
    case 3: return (m & V) != 0 ? uint8_t(m | t) : m;
    case 4: return (m & V) != 0 ? uint8_t((m & ~V) | t) : m;
    default: return m;
    }
}

// A voxel position within a slice.
struct VoxelPoint {
    int32_t x, y;
    bool operator==(const VoxelPoint&) const = default;
};

// Smallest and largest of some voxel values, NaN skipped; lo > hi when there were none.
struct ValueSpan {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    bool Empty() const { return !(lo <= hi); }
    void Add(const ValueSpan& other) {
        lo = other.lo < lo ? other.lo : lo;
        hi = other.hi > hi ? other.hi : hi;
    }
};

// The span of values[0..count).
ValueSpan ValueSpanOf(const float* values, size_t count);

// What a loader hands to SetVolume.
struct VolumeData {
    int32_t width = 0, height = 0, depth = 0;
    int32_t minValue = 0, maxValue = 0;
    float rescaleSlope = 1.0f, rescaleIntercept = 0.0f;
    float spacingX = 1.0f, spacingY = 1.0f, spacingZ = 1.0f;
    int32_t orientation = 0;
    std::vector<float> voxels;     // width*height*depth, x fastest, then y, then z
    std::vector<uint8_t> mask;     // may be empty or short; SetVolume sizes it
    std::vector<MaskGroup> groups; // may be empty
    // The span of all voxels when the loader found it while filling them, so that SetVolume need
    // not read some hundred megabytes once more; without it SetVolume scans the voxels.
    std::optional<ValueSpan> voxelSpan;
};

// The current volume. voxels[z*width*height + y*width + x]; editMask has the same layout.
struct Volume {
    int32_t width = 0, height = 0, depth = 0;
    int32_t minValue = 0, maxValue = 0;  // display window: black .. white
    float rescaleSlope = 1.0f, rescaleIntercept = 0.0f;
    float spacingX = 1.0f, spacingY = 1.0f, spacingZ = 1.0f;
    int32_t orientation = 0;
    std::vector<float> voxels;
    std::vector<uint8_t> editMask;  // bit g set: voxel belongs to group g
    std::vector<MaskGroup> groups;
    int32_t dataMin = 0, dataMax = 0;  // voxel value range, truncated toward zero

    bool IsLoaded() const { return !voxels.empty(); }
    size_t SliceSize() const { return size_t(width) * size_t(height); }
    int32_t GroupCount() const { return int32_t(groups.size()); }
    bool ValidGroup(int32_t position) const { return position >= 0 && position < GroupCount(); }
    // Bit g set for every visible group g.
    uint8_t visibleBits() const {
        uint8_t bits = 0;
        for (size_t g = 0; g < groups.size() && g < size_t(MaxMaskGroups); ++g)
            if (groups[g].visible) bits |= uint8_t(1u << g);
        return bits;
    }
};

}  // namespace volume
