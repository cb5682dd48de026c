#pragma once
// Per-group label values of the dataset exports and of the label folder import, the export
// dialog's remembered mode, and the two rules that turn a mask byte into an exported label.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dataset {

// Label value that mask group g receives in exported label images (entry g; 0 = not exported).
std::vector<int32_t>& GroupExportValues();
// PNG label value that mask group g takes in the label folder import (entries <= 0 inactive).
std::vector<int32_t>& LabelImportValues();

enum class ExportMode : int32_t { Current = 0, Slices128 = 1, Volume128 = 2, Nifti = 3 };
inline constexpr int32_t ExportModeCount = 4;
// Kept for the whole run, across openings of the export dialog.
ExportMode& CurrentExportMode();
// "Current", "2D (128)", "3D (128)", "Nifti".
const char* ExportModeName(ExportMode mode);

// Back to the start of the run (tests).
void ResetDatasetState();

// PNG rule: from bit 7 down, the first set bit whose group has a non-zero value decides; the
// label is the low 8 bits of that value. 0 when no bit qualifies.
uint8_t LabelOfMaskByte(uint8_t maskByte, const std::vector<int32_t>& values);
// NIfTI rule: only the highest set bit counts; its value clamped to 255, or 0 when it is not > 0.
uint8_t NiftiLabelOfMaskByte(uint8_t maskByte, const std::vector<int32_t>& values);

using LabelTable = std::array<uint8_t, 256>;
// The rule evaluated once for every mask byte, so a volume is labelled by table look-up.
LabelTable PngLabelTable(const std::vector<int32_t>& values);
LabelTable NiftiLabelTable(const std::vector<int32_t>& values);

}  // namespace dataset
