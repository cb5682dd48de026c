#pragma once
// The DICOM library reports every odd file on stderr; the scan and the load decide themselves
// what the user sees, so that output is switched off before they use the library.

namespace dicom {

void SilenceDicomLibrary();

}  // namespace dicom
