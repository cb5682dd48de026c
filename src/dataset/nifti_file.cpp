#include "dataset/nifti_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <cstddef>
#include <type_traits>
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

// Header, then every slice with its rows in reverse order, streamed out slice by slice: the
// intensities straight from the volume (`convert` nullptr), the labels through a slice buffer
// that convert(in, out, count) fills row by row. Assembling a whole
// copy of the volume first would cost more time and memory than the write itself.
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
    FileWriter writer(path);
    const auto header = BuildNiftiHeader(v, kind);
    writer.Write(header.data(), header.size());
    const size_t width = size_t(v.width), height = size_t(v.height);
    std::vector<iovec> rows;
    std::vector<Out> converted;
    for (size_t z = 0; z < size_t(v.depth); ++z) {
        const In* slice = source + z * height * width;
        rows.clear();
        if constexpr (std::is_same_v<Convert, std::nullptr_t>) {
            for (size_t j = height; j-- > 0;)
                rows.push_back({const_cast<In*>(slice + j * width), width * sizeof(Out)});
        } else {
            converted.resize(height * width);
            Out* out = converted.data();
            for (size_t j = height; j-- > 0; out += width) convert(slice + j * width, out, width);
            rows.push_back({converted.data(), converted.size() * sizeof(Out)});
        }
        writer.WritePieces(rows);
    }
    return writer.Finish();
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
    return WriteNifti<float>(imageNiiPath, NiftiKind::Image, v.voxels.data(), nullptr);
}

DatasetResult WriteNiftiLabel(const std::string& labelNiiPath) {
    const volume::Volume& v = volume::CurrentVolume();
    if (!HasVoxels(v) || v.editMask.size() != v.voxels.size()) return {};
    if (std::all_of(v.editMask.begin(), v.editMask.end(), [](uint8_t m) { return m == 0; })) return {};
    const LabelTable labels = NiftiLabelTable(GroupExportValues());
    // Masks are made of large uniform regions (mostly empty): eight equal mask bytes at a time
    // map to eight equal labels with one look-up.
    const auto convert = [&labels](const uint8_t* in, uint8_t* out, size_t count) {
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
    };
    return WriteNifti<uint8_t>(labelNiiPath, NiftiKind::Label, v.editMask.data(), convert);
}

}  // namespace dataset
