/*
 * Keeps the dataset settings for the run in function-local statics created on first use, and maps
 * mask bytes to exported labels by two rules that the tables evaluate once for all 256 bytes.
 */
#include "dataset/dataset_state.h"

#include <algorithm>

namespace dataset {

std::vector<int32_t>& GroupExportValues() {
    static std::vector<int32_t> values;
    return values;
}

std::vector<int32_t>& LabelImportValues() {
    static std::vector<int32_t> values;
    return values;
}

ExportMode& CurrentExportMode() {
    static ExportMode mode = ExportMode::Current;
    return mode;
}

const char* ExportModeName(ExportMode mode) {
    switch (mode) {
    case ExportMode::Current: return "Current";
    case ExportMode::Slices128: return "2D (128)";
    case ExportMode::Volume128: return "3D (128)";
    case ExportMode::Nifti: return "Nifti";
    }
    return "";
}

void ResetDatasetState() {
    GroupExportValues().clear();
    LabelImportValues().clear();
    CurrentExportMode() = ExportMode::Current;
}

uint8_t LabelOfMaskByte(uint8_t maskByte, const std::vector<int32_t>& values) {
    for (int b = 7; b >= 0; --b) {
        if (!(maskByte & (1u << b))) continue;
        if (size_t(b) < values.size() && values[b] != 0) return uint8_t(values[b] & 0xFF);
    }
    return 0;
}

// On byte 0x05 with values {3,0,-2} the rules differ: here bit 2 alone decides and -2 gives 0,
// while the PNG rule takes the low 8 bits of -2, 254.
uint8_t NiftiLabelOfMaskByte(uint8_t maskByte, const std::vector<int32_t>& values) {
    if (maskByte == 0) return 0;
    int b = 7;
    while (!(maskByte & (1u << b))) --b;
    if (size_t(b) >= values.size() || values[b] <= 0) return 0;
    return uint8_t(std::min(values[b], 255));
}

LabelTable PngLabelTable(const std::vector<int32_t>& values) {
    LabelTable table{};
    for (int m = 0; m < 256; ++m) table[m] = LabelOfMaskByte(uint8_t(m), values);
    return table;
}

LabelTable NiftiLabelTable(const std::vector<int32_t>& values) {
    LabelTable table{};
    for (int m = 0; m < 256; ++m) table[m] = NiftiLabelOfMaskByte(uint8_t(m), values);
    return table;
}

}  // namespace dataset
