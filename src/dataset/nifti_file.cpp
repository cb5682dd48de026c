#include "dataset/nifti_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "dataset/dataset_state.h"
#include "dataset/file_io.h"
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

// Header, then every slice with its rows in reverse order, converted by `convert`.
template <typename Out, typename In, typename Convert>
DatasetResult WriteNifti(const std::string& path, NiftiKind kind, const In* source, Convert convert) {
    const volume::Volume& v = volume::CurrentVolume();
    DatasetResult result = CheckNiftiSize(v);
    if (!result.ok) return result;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        result = CreateFolders(parent.string());
        if (!result.ok) return result;
    }
    const size_t count = v.SliceSize() * size_t(v.depth);
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(NiftiDataOffset + count * sizeof(Out));
    } catch (const std::bad_alloc&) {
        return DatasetResult::Failure("Not enough memory to write \"" + path + "\".");
    }
    const auto header = BuildNiftiHeader(v, kind);
    std::copy(header.begin(), header.end(), bytes.begin());
    Out* out = reinterpret_cast<Out*>(bytes.data() + NiftiDataOffset);
    const size_t width = size_t(v.width);
    for (int32_t z = 0; z < v.depth; ++z)
        for (int32_t j = 0; j < v.height; ++j) {
            const In* row = source + (size_t(z) * v.height + size_t(v.height - 1 - j)) * width;
            Out* target = out + (size_t(z) * v.height + size_t(j)) * width;
            for (size_t i = 0; i < width; ++i) target[i] = convert(row[i]);
        }
    return WriteWholeFile(path, bytes.data(), bytes.size());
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

DatasetResult WriteNiftiImage(const std::string& imageNiiPath) {
    const volume::Volume& v = volume::CurrentVolume();
    if (!HasVoxels(v)) return {};
    return WriteNifti<float>(imageNiiPath, NiftiKind::Image, v.voxels.data(), [](float x) { return x; });
}

DatasetResult WriteNiftiLabel(const std::string& labelNiiPath) {
    const volume::Volume& v = volume::CurrentVolume();
    if (!HasVoxels(v) || v.editMask.size() != v.voxels.size()) return {};
    if (std::all_of(v.editMask.begin(), v.editMask.end(), [](uint8_t m) { return m == 0; })) return {};
    const LabelTable labels = NiftiLabelTable(GroupExportValues());
    return WriteNifti<uint8_t>(labelNiiPath, NiftiKind::Label, v.editMask.data(),
                               [&labels](uint8_t m) { return labels[m]; });
}

}  // namespace dataset
