/*
 * Exports the current volume as numbered 8-bit grey PNG image slices with matching label PNGs.
 * There are three forms: native size, each slice resampled to 128 x 128, or the whole volume
 * resampled to a 128 cube. Each export checks its inputs and maps intensities to grey and mask
 * bytes to labels through PngLabelTable. Every slice goes through SliceWriter, and Finish commits
 * the whole batch. An optional volume info file is written only after a successful Finish. A
 * failing slice returns before Finish is called.
 */
#include "dataset/png_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "dataset/dataset_state.h"
#include "dataset/file_io.h"
#include "dataset/png_codec.h"
#include "dataset/resample.h"
#include "dataset/volume_info.h"
#include "platform/durable_file.h"
#include "volume/volume_state.h"

namespace dataset {
namespace {

// Edge length in voxels of the resampled exports.
constexpr int32_t Side = 128;

// The image folder is created first. The label folder is not attempted when that fails.
DatasetResult CheckExportInputs(const std::string& imageFolder, const std::string& labelFolder) {
    const volume::Volume& v = volume::CurrentVolume();
    if (!v.IsLoaded() || v.width < 1 || v.height < 1 || v.depth < 1)
        return DatasetResult::Failure("Load image data first.");
    if (imageFolder.empty()) return DatasetResult::Failure("Enter an image folder.");
    if (labelFolder.empty()) return DatasetResult::Failure("Enter a label folder.");
    DatasetResult created = CreateFolders(imageFolder);
    return created.ok ? CreateFolders(labelFolder) : created;
}

// Encodes and writes one slice's image and label files; `png` is reused between slices. The
// files replace the old ones together in Finish: one sync for all of them instead of one each.
class SliceWriter {
public:
    SliceWriter(const std::string& imageFolder, const std::string& labelFolder)
        : imageFolder_(imageFolder), labelFolder_(labelFolder) {}

    // Both files share the slice name. The label is written only if the image succeeded.
    DatasetResult Write(int32_t index, const std::vector<uint8_t>& image, const std::vector<uint8_t>& label,
                        int32_t width, int32_t height) {
        const std::string name = SliceFileName(index);
        DatasetResult result = WriteOne((imageFolder_ / name).string(), image, width, height);
        return result.ok ? WriteOne((labelFolder_ / name).string(), label, width, height) : result;
    }

    DatasetResult Finish() {
        const int error = files_.Commit();
        return WriteOutcome(files_.failed(), error);
    }

private:
    DatasetResult WriteOne(const std::string& path, const std::vector<uint8_t>& pixels, int32_t width,
                           int32_t height) {
        // EncodeGreyPng clears png_ before encoding, so the buffer's capacity is reused without
        // leftover bytes.
        if (!EncodeGreyPng(pixels.data(), unsigned(width), unsigned(height), png_))
            return DatasetResult::Failure("Cannot encode \"" + path + "\" as PNG.");
        return WriteOutcome(path, files_.Write(path, png_.data(), png_.size()));
    }

    std::filesystem::path imageFolder_, labelFolder_;
    std::vector<uint8_t> png_;
    platform::DurableBatch files_;
};

// Native exports pass 0 for the original dimensions.
DatasetResult FinishWithInfo(bool createInfo, const std::string& imageFolder, int32_t width, int32_t height,
                             int32_t depth, int32_t origWidth, int32_t origHeight, int32_t origDepth) {
    if (!createInfo) return {};
    return WriteVolumeInfo(imageFolder, width, height, depth, origWidth, origHeight, origDepth);
}

}  // namespace

// Maps min to 0 and max to 255 linearly and truncates: with min 0 and max 1000, the value 500
// gives 127.5, stored as 127. The range is taken in int64 so extreme limits do not overflow. A max
// that is not above min gives 0 for every value.
uint8_t GreyLevel(float value, int32_t minValue, int32_t maxValue) {
    const float range = float(int64_t(maxValue) - int64_t(minValue));
    if (!(range > 1e-6f)) return 0;
    const float g = (value - float(minValue)) / range * 255.0f;
    if (!(g > 0.0f)) return 0;  // also NaN
    return g >= 255.0f ? 255 : uint8_t(g);
}

// Pads to at least three digits: 7 gives "007", and 1234 stays "1234".
std::string SliceFileName(int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d.png", index);
    return name;
}

DatasetResult ExportPngSlices(const std::string& imageFolder, const std::string& labelFolder, bool createInfo) {
    DatasetResult result = CheckExportInputs(imageFolder, labelFolder);
    if (!result.ok) return result;
    const volume::Volume& v = volume::CurrentVolume();
    const LabelTable labels = PngLabelTable(GroupExportValues());
    const size_t sliceSize = v.SliceSize();
    std::vector<uint8_t> image(sliceSize), label(sliceSize);
    SliceWriter writer(imageFolder, labelFolder);
    for (int32_t z = 0; z < v.depth; ++z) {
        const float* voxels = v.voxels.data() + size_t(z) * sliceSize;
        const uint8_t* mask = v.editMask.data() + size_t(z) * sliceSize;
        for (size_t i = 0; i < sliceSize; ++i) {
            image[i] = GreyLevel(voxels[i], v.minValue, v.maxValue);
            // The table is indexed by the whole mask byte, so each bit combination has its own
            // label.
            label[i] = labels[mask[i]];
        }
        result = writer.Write(z, image, label, v.width, v.height);
        if (!result.ok) return result;
    }
    result = writer.Finish();
    if (!result.ok) return result;
    return FinishWithInfo(createInfo, imageFolder, v.width, v.height, v.depth, 0, 0, 0);
}

DatasetResult ExportPngSlices128(const std::string& imageFolder, const std::string& labelFolder, bool createInfo) {
    DatasetResult result = CheckExportInputs(imageFolder, labelFolder);
    if (!result.ok) return result;
    const volume::Volume& v = volume::CurrentVolume();
    const LabelTable labels = PngLabelTable(GroupExportValues());

    // Image samples start at the pixel corner (i*size/128), label samples at the pixel centre.
    struct Tap {
        int32_t lower, upper;
        float fraction;
        int32_t nearest;
    };
    // With size 100, i = 1 gives position 0.78125: lower 0, upper 1, fraction 0.78125. Its nearest
    // tap is floor(1.5 * 100 / 128) = 1. Upper is capped at size - 1 so the last tap stays inside
    // the row.
    const auto taps = [](int32_t size) {
        std::vector<Tap> axis(Side);
        for (int32_t i = 0; i < Side; ++i) {
            const float position = float(i) * float(size) / float(Side);
            const int32_t lower = int32_t(std::floor(position));
            const int32_t nearest = std::min(size - 1, int32_t((float(i) + 0.5f) * float(size) / float(Side)));
            axis[i] = {lower, std::min(lower + 1, size - 1), position - float(lower), nearest};
        }
        return axis;
    };
    const std::vector<Tap> tx = taps(v.width), ty = taps(v.height);

    const size_t sliceSize = v.SliceSize();
    std::vector<uint8_t> image(Side * Side), label(Side * Side);
    SliceWriter writer(imageFolder, labelFolder);
    for (int32_t z = 0; z < v.depth; ++z) {
        const float* s = v.voxels.data() + size_t(z) * sliceSize;
        const uint8_t* mask = v.editMask.data() + size_t(z) * sliceSize;
        for (int32_t j = 0; j < Side; ++j) {
            const Tap& y = ty[j];
            const float* row0 = s + size_t(y.lower) * v.width;
            const float* row1 = s + size_t(y.upper) * v.width;
            const uint8_t* maskRow = mask + size_t(y.nearest) * v.width;
            for (int32_t i = 0; i < Side; ++i) {
                const Tap& x = tx[i];
                // Bilinear mix of four neighbours. Only the two in-plane axes are resampled, and
                // each source slice gives one output slice.
                const float value = (1 - y.fraction) * ((1 - x.fraction) * row0[x.lower] + x.fraction * row0[x.upper]) +
                                    y.fraction * ((1 - x.fraction) * row1[x.lower] + x.fraction * row1[x.upper]);
                image[j * Side + i] = GreyLevel(value, v.minValue, v.maxValue);
                label[j * Side + i] = labels[maskRow[x.nearest]];
            }
        }
        result = writer.Write(z, image, label, Side, Side);
        if (!result.ok) return result;
    }
    result = writer.Finish();
    if (!result.ok) return result;
    // Records 128 x 128 x depth together with the original dimensions.
    return FinishWithInfo(createInfo, imageFolder, Side, Side, v.depth, v.width, v.height, v.depth);
}

DatasetResult ExportPngVolume128(const std::string& imageFolder, const std::string& labelFolder, bool createInfo) {
    const volume::Volume& v = volume::CurrentVolume();
    if (!v.IsLoaded() || v.width < 1 || v.height < 1 || v.depth < 1)
        return DatasetResult::Failure("Load image data first.");

    // Resampled before the folders are checked, because the grey range comes from the resampled
    // values.
    const std::vector<float> values = ResampleTrilinear(v.voxels, v.width, v.height, v.depth, Side, Side, Side);
    // Mask bytes from the nearest voxel of the same corner-aligned positions.
    const auto nearest = [](int32_t size) {
        std::vector<int32_t> axis(Side);
        for (int32_t i = 0; i < Side; ++i)
            axis[i] = std::clamp(int32_t(std::lround(float(i) * float(size - 1) / float(Side - 1))), 0, size - 1);
        return axis;
    };
    const std::vector<int32_t> nx = nearest(v.width), ny = nearest(v.height), nz = nearest(v.depth);

    // Grey levels span the resampled minimum and maximum, not the volume's window. The 1e-5 floor
    // puts a flat volume at grey 0.
    float lo = values.front(), hi = values.front();
    for (float value : values) lo = std::min(lo, value), hi = std::max(hi, value);
    const float range = std::max(hi - lo, 1e-5f);

    DatasetResult result = CheckExportInputs(imageFolder, labelFolder);
    if (!result.ok) return result;
    const LabelTable labels = PngLabelTable(GroupExportValues());
    std::vector<uint8_t> image(Side * Side), label(Side * Side);
    SliceWriter writer(imageFolder, labelFolder);
    for (int32_t k = 0; k < Side; ++k) {
        for (int32_t j = 0; j < Side; ++j) {
            const uint8_t* maskRow = v.editMask.data() + (size_t(nz[k]) * v.height + size_t(ny[j])) * v.width;
            const float* valueRow = values.data() + (size_t(k) * Side + j) * Side;
            // Stored mirrored: sample (i, j) lands at column 127 - i of row 127 - j.
            const size_t outRow = size_t(Side - 1 - j) * Side;
            for (int32_t i = 0; i < Side; ++i) {
                const float scaled = (valueRow[i] - lo) / range * 255.0f;
                // Rounded to nearest and clamped, unlike GreyLevel, which truncates.
                image[outRow + Side - 1 - i] = uint8_t(std::clamp(std::lround(scaled), 0L, 255L));
                label[outRow + Side - 1 - i] = labels[maskRow[nx[i]]];
            }
        }
        result = writer.Write(k, image, label, Side, Side);
        if (!result.ok) return result;
    }
    result = writer.Finish();
    if (!result.ok) return result;
    // Records a 128 cube together with the original dimensions.
    return FinishWithInfo(createInfo, imageFolder, Side, Side, Side, v.width, v.height, v.depth);
}

}  // namespace dataset
