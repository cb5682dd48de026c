#pragma once
// What the export dialog's Export button does in each mode, and the dialog's value parsing,
// kept free of windows so it can be tested and reused.

#include <cstdint>
#include <string>

#include "dataset/dataset_state.h"
#include "platform/message_box.h"

namespace dataset {

// Runs the export of `mode` on the current volume. Failures and the "3D (128)" success are shown
// to the user. Returns true when the dialog should close: after a finished "Current", "2D (128)"
// or "Nifti" export; "3D (128)", a declined NIfTI review and every failure keep it open.
bool RunDatasetExport(ExportMode mode, const std::string& imageText, const std::string& labelText, bool createInfo,
                      platform::WindowHandle owner = nullptr);

// A group value as typed: at most 15 characters, leading digits only (none gives 0), saturating
// at the largest 32-bit value.
int32_t ExportValueFromText(const std::string& text);

// The mode after `mode` on the dialog's mode button: Current, 2D (128), 3D (128), Nifti, Current.
ExportMode NextExportMode(ExportMode mode);

}  // namespace dataset
