/*
 * Holds the single process-wide series list and maps a button's command back to its entry in that
 * list.
 */
#include "dicom/series_list.h"

namespace dicom {

std::vector<DicomSeries>& SeriesList() {
    static std::vector<DicomSeries> list;
    return list;
}

int SeriesIndexOfCommand(int commandId, size_t seriesCount) {
    if (commandId < FirstSeriesCommand || commandId > LastSeriesCommand) return -1;
    // For example, command 6002 with three entries gives index 2, but with two entries it gives
    // -1.
    const size_t index = size_t(commandId - FirstSeriesCommand);
    return index < seriesCount ? int(index) : -1;
}

}  // namespace dicom
