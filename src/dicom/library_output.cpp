/*
 * Switches off the DICOM library's debug, warning and error traces, once per process however often
 * it is called.
 */
#include "dicom/library_output.h"

#include <gdcmTrace.h>

#include <mutex>

namespace dicom {

void SilenceDicomLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        gdcm::Trace::SetDebug(false);
        gdcm::Trace::SetWarning(false);
        gdcm::Trace::SetError(false);
    });
}

}  // namespace dicom
