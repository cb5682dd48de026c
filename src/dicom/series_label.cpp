/*
 * Builds the label of a series button from its number, modality, columns x rows, orientation name
 * and file count, for example "#3 CT 512x512 Axial 120".
 */
#include <string>

#include "dicom/dicom_series.h"

namespace dicom {
namespace {
// The modality's bytes are characters of their own (Latin-1), written out as UTF-8.
std::string WidenBytes(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += char(c);
        } else {
            // A byte from 0x80 up becomes two UTF-8 bytes. For example, 0xE9 gives 0xC3 (0xC0 | 3)
            // and then 0xA9 (0x80 | 0x29).
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}
}  // namespace

std::string SeriesLabel(const DicomSeries& series) {
    std::string label = "#";
    label += std::to_string(series.seriesNumber);
    label += ' ';
    label += WidenBytes(series.modality);
    label += ' ';
    label += std::to_string(series.columns);
    label += 'x';
    label += std::to_string(series.rows);
    label += ' ';
    label += series.orientationName;
    label += ' ';
    label += std::to_string(series.fileCount);
    return label;
}

}  // namespace dicom
