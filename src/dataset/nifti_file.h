#pragma once
// Single-file NIfTI-1 (.nii) image and label files of the current volume. Only the sform carries
// the geometry; the rows of every slice are stored bottom-up, which together with the negative
// x axis of the sform places file voxel (i, j, k) at ((width-1-i)*sx, j*sy, k*sz).

#include <array>
#include <cstdint>
#include <string>

#include "dataset/dataset_result.h"
#include "volume/volume_types.h"

namespace dataset {

inline constexpr size_t NiftiHeaderSize = 348;
inline constexpr size_t NiftiDataOffset = 352;  // header plus the 4-byte extension flag

enum class NiftiKind { Image, Label };

// Header and extension flag for the volume's geometry.
std::array<uint8_t, NiftiDataOffset> BuildNiftiHeader(const volume::Volume& volume, NiftiKind kind);

// Write the current volume's intensities (float32) or NIfTI labels (uint8) in one write. Nothing
// is written (and the result is ok) when there is nothing to write: an empty volume, or for the
// label file a mask without any set bit.
DatasetResult WriteNiftiImage(const std::string& imageNiiPath);
DatasetResult WriteNiftiLabel(const std::string& labelNiiPath);
// Both files of a case, written side by side; the label file is replaced only when the image file
// was written.
DatasetResult WriteNiftiCase(const std::string& imageNiiPath, const std::string& labelNiiPath);

}  // namespace dataset
