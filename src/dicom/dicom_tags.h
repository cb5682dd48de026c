/*
 * The DICOM attributes read by the series scan and the volume load, as gdcm tags given by (group,
 * element). Both code paths name attributes through these constants rather than writing the
 * numbers again.
 */
#pragma once
// The DICOM attributes the scan and the load read.

#include <gdcmTag.h>

namespace dicom::tags {

inline const gdcm::Tag Modality(0x0008, 0x0060);
inline const gdcm::Tag SeriesNumber(0x0020, 0x0011);
inline const gdcm::Tag ImagePosition(0x0020, 0x0032);
inline const gdcm::Tag ImageOrientation(0x0020, 0x0037);
inline const gdcm::Tag Rows(0x0028, 0x0010);
inline const gdcm::Tag Columns(0x0028, 0x0011);
inline const gdcm::Tag WindowCenter(0x0028, 0x1050);
inline const gdcm::Tag WindowWidth(0x0028, 0x1051);
inline const gdcm::Tag RescaleIntercept(0x0028, 0x1052);
inline const gdcm::Tag RescaleSlope(0x0028, 0x1053);
inline const gdcm::Tag PixelData(0x7FE0, 0x0010);

}  // namespace dicom::tags
