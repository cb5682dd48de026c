/*
 * Sorts a slice plane into sagittal, coronal or axial by the axis its normal points along most,
 * taken either from six direction cosines or from their backslash-separated text.
 */
#include <cmath>

#include "dicom/dicom_series.h"
#include "dicom/dicom_text.h"

namespace dicom {

volume::Orientation ClassifyOrientation(const double cosines[6]) {
    const double r0 = cosines[0], r1 = cosines[1], r2 = cosines[2];
    const double c0 = cosines[3], c1 = cosines[4], c2 = cosines[5];
    // The normal is the cross product of the row and column directions. For example, row (1,0,0)
    // and column (0,1,0) give nz = 1 and nx = ny = 0, so the plane is Axial.
    const double nx = std::fabs(r1 * c2 - r2 * c1);
    const double ny = std::fabs(r2 * c0 - r0 * c2);
    const double nz = std::fabs(r0 * c1 - r1 * c0);
    // Ties between the largest components fall through to Axial.
    if (nx > ny && nx > nz) return volume::Orientation::Sagittal;
    if (ny > nx && ny > nz) return volume::Orientation::Coronal;
    return volume::Orientation::Axial;
}

volume::Orientation ClassifyOrientation(const std::string& orientationText) {
    const std::vector<double> numbers = BackslashNumbers(orientationText, 6);
    // Text that yields fewer than six numbers is taken as axial.
    if (numbers.size() < 6) return volume::Orientation::Axial;
    return ClassifyOrientation(numbers.data());
}

}  // namespace dicom
