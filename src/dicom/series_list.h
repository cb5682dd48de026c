#pragma once
// The series the series window shows: the last scan's result, kept until the next scan's window
// replaces it. Window thread only.

#include <vector>

#include "dicom/dicom_series.h"

namespace dicom {

std::vector<DicomSeries>& SeriesList();

// Command identifiers of the series buttons: 6000 + entry index.
inline constexpr int FirstSeriesCommand = 6000;
inline constexpr int LastSeriesCommand = 6999;

// The entry a button command refers to, or -1 when the command is outside the buttons' range or
// past the end of the list.
int SeriesIndexOfCommand(int commandId, size_t seriesCount);

}  // namespace dicom
