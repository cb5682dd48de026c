#include "dataset/nifti_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "dataset/dataset_state.h"
#include "dataset/file_io.h"
#include "platform/two_threads.h"
#include "volume/volume_state.h"

namespace dataset {
namespace {

template <typename T>
void Put(uint8_t* header, size_t offset, T value) {
    std::memcpy(header + offset, &value, sizeof value);  // the build target is little-endian
}

void PutFloats(uint8_t* header, size_t offset, std::initializer_list<float> values) {
    for (float v : values) Put(header, offset, v), offset += 4;
}

bool HasVoxels(const volume::Volume& v) {
    return v.width >= 1 && v.height >= 1 && v.depth >= 1 && !v.voxels.empty();
}

// dim[] is 16-bit in NIfTI-1: a larger volume cannot be described.
DatasetResult CheckNiftiSize(const volume::Volume& v) {
    constexpr int32_t limit = 32767;
    if (v.width <= limit && v.height <= limit && v.depth <= limit) return {};
    return DatasetResult::Failure("The volume is too large for NIfTI-1 (at most 32767 voxels per axis).");
}

// Size check and parent folder of a NIfTI file about to be written.
DatasetResult PrepareNiftiFile(const std::string& path, const volume::Volume& v) {
    DatasetResult result = CheckNiftiSize(v);
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (result.ok && !parent.empty()) result = CreateFolders(parent.string());
    return result;
}

bool AnyBitSet(const std::vector<uint8_t>& mask) {
    size_t i = 0;
    for (; i + 64 <= mask.size(); i += 64) {
        uint64_t words[8];
        std::memcpy(words, mask.data() + i, 64);
        uint64_t any = 0;
        for (uint64_t w : words) any |= w;
        if (any) return true;
    }
    for (; i < mask.size(); ++i)
        if (mask[i]) return true;
    return false;
}

// NIfTI labels of `count` mask bytes. Masks are made of large uniform regions (mostly empty):
// eight equal mask bytes at a time map to eight equal labels with one look-up.
void ConvertLabels(const LabelTable& labels, const uint8_t* in, uint8_t* out, size_t count) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word == (word & 0xFF) * ones) {
            const uint64_t label = labels[word & 0xFF] * ones;
            std::memcpy(out + i, &label, 8);
            continue;
        }
        for (size_t k = i; k < i + 8; ++k) out[k] = labels[in[k]];
    }
    for (; i < count; ++i) out[i] = labels[in[i]];
}

}  // namespace

std::array<uint8_t, NiftiDataOffset> BuildNiftiHeader(const volume::Volume& v, NiftiKind kind) {
    std::array<uint8_t, NiftiDataOffset> bytes{};
    uint8_t* h = bytes.data();
    const bool image = kind == NiftiKind::Image;
    Put<int32_t>(h, 0, int32_t(NiftiHeaderSize));
    const int16_t dims[8] = {3, int16_t(v.width), int16_t(v.height), int16_t(v.depth), 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) Put(h, 40 + 2 * i, dims[i]);
    Put<int16_t>(h, 70, image ? 16 : 2);
    Put<int16_t>(h, 72, image ? 32 : 8);
    PutFloats(h, 76, {0.0f, v.spacingX, v.spacingY, v.spacingZ, 0.0f, 0.0f, 0.0f, 0.0f});
    PutFloats(h, 108, {float(NiftiDataOffset), 1.0f, 0.0f});
    h[123] = 2;  // millimetres
    PutFloats(h, 124, {image ? float(v.maxValue) : 0.0f, image ? float(v.minValue) : 0.0f});
    const char* description = image ? "QuorvelAI Bridge NIfTI export" : "QuorvelAI Bridge nnUNet label";
    std::memcpy(h + 148, description, std::min<size_t>(std::strlen(description), 79));
    Put<int16_t>(h, 252, 0);
    Put<int16_t>(h, 254, 1);
    PutFloats(h, 280, {-v.spacingX, 0.0f, 0.0f, float(v.width - 1) * v.spacingX});
    PutFloats(h, 296, {0.0f, v.spacingY, 0.0f, 0.0f});
    PutFloats(h, 312, {0.0f, 0.0f, v.spacingZ, 0.0f});
    std::memcpy(h + 344, "n+1", 4);
    return bytes;
}

namespace {

// Both files are streamed out slice by slice, every slice with its rows in reverse order:
// assembling a whole copy of the volume first would cost more time and memory than the write.
void StreamImage(const volume::Volume& v, FileWriter& writer) {
    const auto header = BuildNiftiHeader(v, NiftiKind::Image);
    writer.Write(header.data(), header.size());
    const size_t width = size_t(v.width), height = size_t(v.height);
    std::vector<iovec> rows;
    for (size_t z = 0; z < size_t(v.depth); ++z) {
        const float* slice = v.voxels.data() + z * height * width;
        rows.clear();
        for (size_t j = height; j-- > 0;) rows.push_back({const_cast<float*>(slice + j * width), width * 4});
        writer.WritePieces(rows);
    }
}

bool HasLabels(const volume::Volume& v) {
    return HasVoxels(v) && v.editMask.size() == v.voxels.size() && AnyBitSet(v.editMask);
}

// Converted into labels and written in batches of slices.
void StreamLabel(const volume::Volume& v, FileWriter& writer) {
    const auto header = BuildNiftiHeader(v, NiftiKind::Label);
    writer.Write(header.data(), header.size());
    const LabelTable labels = NiftiLabelTable(GroupExportValues());
    const size_t width = size_t(v.width), height = size_t(v.height), depth = size_t(v.depth);
    const size_t sliceSize = width * height;
    const size_t batch = std::max<size_t>(1, (size_t(4) << 20) / sliceSize);
    const auto convertBatch = [&](size_t first, std::vector<uint8_t>& out) {
        const size_t last = std::min(depth, first + batch);
        out.resize((last - first) * sliceSize);
        uint8_t* target = out.data();
        for (size_t z = first; z < last; ++z)
            for (size_t j = height; j-- > 0; target += width)
                ConvertLabels(labels, v.editMask.data() + z * sliceSize + j * width, target, width);
    };
    std::vector<uint8_t> converted;
    for (size_t first = 0; first < depth; first += batch) {
        convertBatch(first, converted);
        writer.Write(converted.data(), converted.size());
    }
}

// One file: checks and folder, then the bytes, then the replacement of the target.
DatasetResult WriteNiftiFile(const std::string& path, void (*stream)(const volume::Volume&, FileWriter&)) {
    const volume::Volume& v = volume::CurrentVolume();
    DatasetResult result = PrepareNiftiFile(path, v);
    if (!result.ok) return result;
    FileWriter writer(path);
    stream(v, writer);
    return writer.Finish();
}

}  // namespace

DatasetResult WriteNiftiImage(const std::string& imageNiiPath) {
    return HasVoxels(volume::CurrentVolume()) ? WriteNiftiFile(imageNiiPath, StreamImage) : DatasetResult{};
}

DatasetResult WriteNiftiLabel(const std::string& labelNiiPath) {
    return HasLabels(volume::CurrentVolume()) ? WriteNiftiFile(labelNiiPath, StreamLabel) : DatasetResult{};
}

DatasetResult WriteNiftiCase(const std::string& imageNiiPath, const std::string& labelNiiPath) {
    const volume::Volume& v = volume::CurrentVolume();
    if (!HasVoxels(v)) return {};
    DatasetResult result = PrepareNiftiFile(imageNiiPath, v);
    const bool withLabel = HasLabels(v);
    if (result.ok && withLabel) result = PrepareNiftiFile(labelNiiPath, v);
    if (!result.ok) return result;
    // The two files go out at once, one per core; the label replaces its file only when the image
    // did, as when they are written one after the other.
    FileWriter image(imageNiiPath);
    std::optional<FileWriter> label;
    if (withLabel) label.emplace(labelNiiPath);
    bool streamed = true;
    if (!label) {
        StreamImage(v, image);
    } else {
        streamed = platform::RunOnTwoThreads([&](int part) {
            if (part == 1) StreamImage(v, image);
            else StreamLabel(v, *label);
        });
    }
    if (!streamed) return DatasetResult::Failure("Cannot write \"" + imageNiiPath + "\": out of memory.");
    result = image.Finish();
    if (result.ok && label) result = label->Finish();
    return result;
}

}  // namespace dataset
