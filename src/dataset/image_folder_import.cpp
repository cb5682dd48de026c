/*
 * Loads a folder of PNG slices as a new float volume that replaces the current one. The slice
 * names are listed and volume_info.txt is fully parsed first. A PngStackReader then fills the
 * voxels slice by slice, applying the info file's flips. The grid is optionally resampled to a
 * target size, grey levels are mapped into the info range, and the intensity window is derived.
 * The volume and a zeroed mask are installed last. Every failure shows a message through Stop and
 * returns false before SetVolume, so the loaded volume stays as it was.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <new>

#include "dataset/folder_import.h"
#include "dataset/png_stack.h"
#include "dataset/resample.h"
#include "dataset/volume_info.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace dataset {
namespace {

constexpr char Caption[] = "Load image folder";

// NaN gives 0, and values beyond the int32 range stick at its ends, so 3e10 gives 2147483647.
// Values in range are truncated toward zero by the conversion.
int32_t SaturatingInt32(double value) {
    if (std::isnan(value)) return 0;
    return int32_t(std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                              double(std::numeric_limits<int32_t>::max())));
}

// std::round rounds halves away from zero before saturating: 99.5 gives 100 and -2.5 gives -3.
int32_t NearestInt32(double value) { return SaturatingInt32(std::round(value)); }

// The values of volume_info.txt that the loaded volume takes over.
struct InfoOverrides {
    // While false, ApplyOverrides leaves the computed volume untouched.
    bool present = false;
    VolumeInfo info;
    // Indexed 0, 1, 2 for X, Y, Z. These stay at 1 when the file has no spacing key.
    float spacing[3] = {1.0f, 1.0f, 1.0f};
    int32_t orientation = 0;
    bool hasMinValue = false, hasMaxValue = false;
    int32_t minValue = 0, maxValue = 0;
};

// Reads the whole file before anything is loaded, so a bad value stops the load up front.
bool ReadInfoOverrides(const std::string& path, InfoOverrides& overrides, std::string& problem) {
    // A false return with an empty problem is not an error: the load goes on without overrides. A
    // false return with a problem text stops it.
    overrides.present = ReadVolumeInfo(path, overrides.info, &problem);
    if (!overrides.present) return problem.empty();
    std::vector<std::pair<std::string, std::string>> entries;
    ReadInfoEntries(path, entries);
    for (const auto& [key, value] : entries) {
        bool ok = true;
        float number = 0.0f;
        if (key == "spacingX" || key == "spacingY" || key == "spacingZ") {
            // The key's last letter picks the slot: 'X' - 'X' is 0, 'Y' is 1, 'Z' is 2.
            ok = LeadingFloat(value, overrides.spacing[key.back() - 'X']);
        } else if (key == "orientation") {
            ok = LeadingInt(value, overrides.orientation);
        } else if (key == "minValue" || key == "maxValue") {
            // The value is read as a float and rounded, so "99.6" stores 100.
            ok = LeadingFloat(value, number);
            (key == "minValue" ? overrides.minValue : overrides.maxValue) = NearestInt32(number);
            (key == "minValue" ? overrides.hasMinValue : overrides.hasMaxValue) = true;
        }
        // Keys not handled above leave ok true and are ignored.
        if (!ok) {
            problem = "Invalid value in " + path + ": " + key + "=" + value;
            return false;
        }
    }
    return true;
}

// Min and max entries are applied first and a valid window then overwrites them, so the window
// wins. Spacing and orientation are replaced whenever the file was read, falling back to 1 and 0
// for missing keys.
void ApplyOverrides(const InfoOverrides& o, volume::VolumeData& data) {
    if (!o.present) return;
    data.spacingX = o.spacing[0];
    data.spacingY = o.spacing[1];
    data.spacingZ = o.spacing[2];
    data.orientation = o.orientation;
    if (o.hasMinValue) data.minValue = o.minValue;
    if (o.hasMaxValue) data.maxValue = o.maxValue;
    if (o.info.hasWindow && o.info.windowWidth > 1e-6f) {
        // For example, centre 40 and width 400 give min -160 and max 240.
        data.minValue = NearestInt32(double(o.info.windowCenter) - double(o.info.windowWidth) * 0.5);
        data.maxValue = NearestInt32(double(o.info.windowCenter) + double(o.info.windowWidth) * 0.5);
    }
    data.rescaleSlope = o.info.rescaleSlope;
    data.rescaleIntercept = o.info.rescaleIntercept;
}

// Always false, so a caller can write return Stop(...).
bool Stop(platform::WindowHandle owner, const ImportProblem& problem) {
    platform::ShowMessage(owner, problem.text, Caption, problem.icon);
    return false;
}

}  // namespace

// A target size of zero or less keeps the source size on that axis.
bool LoadImageFolder(const std::string& folder, int32_t targetWidth, int32_t targetHeight, int32_t targetDepth,
                     platform::WindowHandle owner) {
    std::vector<std::string> names;
    ImportProblem problem = ListPngSlices(folder, names);
    if (problem.failed()) return Stop(owner, problem);

    InfoOverrides overrides;
    std::string infoProblem;
    if (!ReadInfoOverrides((std::filesystem::path(folder) / VolumeInfoFileName).string(), overrides, infoProblem))
        return Stop(owner, {infoProblem, platform::MessageIcon::Warning});
    const VolumeInfo& info = overrides.info;

    volume::VolumeData data;
    int32_t w = 0, h = 0;
    const int32_t n = int32_t(names.size());
    PngStackReader reader;
    // Sizes one zeroed buffer for all n slices from the first dimensions reported. The slice
    // callback depends on the w and h set here.
    reader.start = [&](unsigned width, unsigned height) {
        w = int32_t(width), h = int32_t(height);
        data.voxels.assign(size_t(w) * size_t(h) * size_t(n), 0.0f);
    };
    reader.slice = [&](size_t index, const std::vector<uint8_t>& pixels) {
        float* out = data.voxels.data() + index * size_t(w) * size_t(h);
        const bool flipX = info.hasFlipX && info.flipX, flipY = info.hasFlipY && info.flipY;
        for (int32_t y = 0; y < h; ++y) {
            // A flip reads the mirrored source position. With w = 4 and flipX, x = 0 reads column
            // 3.
            const uint8_t* row = pixels.data() + size_t(flipY ? h - 1 - y : y) * size_t(w);
            for (int32_t x = 0; x < w; ++x) *out++ = float(row[flipX ? w - 1 - x : x]);
        }
    };
    reader.sizeMismatch = [](const std::string&) { return std::string("PNG dimensions differ between slices."); };
    problem = ReadPngStack(folder, names, reader);
    if (problem.failed()) return Stop(owner, problem);

    const int32_t tw = targetWidth > 0 ? targetWidth : w;
    const int32_t th = targetHeight > 0 ? targetHeight : h;
    const int32_t td = targetDepth > 0 ? targetDepth : n;
    const bool resampled = tw != w || th != h || td != n;
    if (resampled) {
        // The product is taken in double so it cannot overflow int32. A 4096-cube (2^36 voxels) is
        // refused before any allocation.
        constexpr double limit = double(1ull << 34);  // 64 GiB of floats: beyond any machine this runs on
        const std::string size = std::to_string(tw) + " x " + std::to_string(th) + " x " + std::to_string(td);
        const ImportProblem tooLarge{"Not enough memory for a volume of " + size + " voxels.",
                                     platform::MessageIcon::Error};
        if (double(tw) * double(th) * double(td) > limit) return Stop(owner, tooLarge);
        try {
            // The slice count n is the source depth.
            data.voxels = ResampleTrilinear(data.voxels, w, h, n, tw, th, td);
        } catch (const std::bad_alloc&) {
            return Stop(owner, tooLarge);
        }
    }

    // Maps grey 0..255 linearly onto the info range. With min -1000 and max 1000, grey 0 becomes
    // -1000 and grey 255 becomes 1000. The floor of 1e-6 keeps a collapsed range from reversing
    // the scale.
    if (info.hasRange) {
        const float range = std::max(info.maxValue - info.minValue, 1e-6f);
        for (float& p : data.voxels) p = std::clamp(p, 0.0f, 255.0f) / 255.0f * range + info.minValue;
    }
    const auto [lo, hi] = std::minmax_element(data.voxels.begin(), data.voxels.end());
    const float m = *lo;
    // A flat volume gets a one-unit window: all voxels at 7 give min 7 and max 8.
    const float M = *hi <= m ? m + 1.0f : *hi;
    data.width = tw, data.height = th, data.depth = td;
    // std::trunc rounds toward zero, so -0.5 gives 0 and 254.9 gives 254.
    data.minValue = SaturatingInt32(std::trunc(m));
    data.maxValue = SaturatingInt32(std::trunc(M));
    // Applied after the computed min and max, so values from the info file replace them.
    ApplyOverrides(overrides, data);
    if (resampled) {
        // Spacing grows by the shrink factor so the physical extent stays fixed: 512 voxels at 0.5
        // resampled to 256 become 1.0.
        data.spacingX = data.spacingX * float(w) / float(tw);
        data.spacingY = data.spacingY * float(h) / float(th);
        data.spacingZ = data.spacingZ * float(n) / float(td);
    }

    try {
        data.mask.assign(data.voxels.size(), 0);  // allocated here so that installing cannot fail halfway
    } catch (const std::bad_alloc&) {
        return Stop(owner, {"Not enough memory to install the volume.", platform::MessageIcon::Error});
    }
    volume::SetVolume(std::move(data));
    // The new volume has no save file and counts as unmodified.
    volume::setCurrentSaveFile("");
    volume::ClearModified();
    return true;
}

}  // namespace dataset
