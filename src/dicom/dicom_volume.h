#pragma once
// Assembling the current volume from the files of one DICOM series.

#include <string>
#include <vector>

#include "platform/progress_sink.h"
#include "volume/volume_types.h"

namespace dicom {

// Orders the readable files by the third Image Position value (then by path), converts their
// pixels with the first file's rescale into float voxels and works out spacing, orientation and
// the initial display window. progress(k, depth) follows the pixel reading. False when no file of
// the list reads, when the first file's Rescale Slope or Intercept is not a number (a volume of
// raw stored values would look right and measure wrong), or when the volume would hold more than
// 2^31 - 1 voxels.
bool AssembleDicomVolume(const std::vector<std::string>& files, volume::VolumeData& out,
                         platform::ProgressCallback progress = {});

// Installs an assembled volume as the current one: no session file, nothing modified.
void InstallDicomVolume(volume::VolumeData data);

// AssembleDicomVolume, then InstallDicomVolume on success.
bool LoadDicomSeries(const std::vector<std::string>& files, platform::ProgressCallback progress = {});

}  // namespace dicom
