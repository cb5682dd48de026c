/*
 * Sends the Export button to the NIfTI case export or one of three PNG exports, shows failures in
 * a message box and leaves closing the dialog to the return value; also parses typed group values
 * and steps the mode button.
 */
#include "dataset/export_action.h"

#include <limits>

#include "dataset/nifti_case.h"
#include "dataset/png_export.h"

namespace dataset {

bool RunDatasetExport(ExportMode mode, const std::string& imageText, const std::string& labelText, bool createInfo,
                      platform::WindowHandle owner) {
    if (mode == ExportMode::Nifti) {
        const NiftiExportResult run = ExportNiftiCase(imageText, labelText, owner);
        if (run.outcome == ExportOutcome::Failed)
            platform::ShowMessage(owner, run.message, "Error", platform::MessageIcon::Error);
        return run.outcome == ExportOutcome::Written;
    }
    // Every mode other than Current and Slices128 reaches the 3D export here, Nifti having
    // returned above.
    const DatasetResult result = mode == ExportMode::Current     ? ExportPngSlices(imageText, labelText, createInfo)
                                 : mode == ExportMode::Slices128 ? ExportPngSlices128(imageText, labelText, createInfo)
                                                                 : ExportPngVolume128(imageText, labelText, createInfo);
    if (!result.ok) {
        platform::ShowMessage(owner, result.message, "Error", platform::MessageIcon::Error);
        return false;
    }
    if (mode != ExportMode::Volume128) return true;
    platform::ShowMessage(owner, "??Slice PNGs saved successfully.", "Success", platform::MessageIcon::Information);
    return false;
}

int32_t ExportValueFromText(const std::string& text) {
    int64_t value = 0;
    // "12ab" gives 12, "-5" gives 0, and "99999999999" saturates at 2147483647 on its tenth digit.
    for (size_t i = 0; i < text.size() && i < 15 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<int32_t>::max());
    return int32_t(value);
}

// Nifti (3) plus one is 4, which wraps to Current (0).
ExportMode NextExportMode(ExportMode mode) { return ExportMode((int32_t(mode) + 1) % ExportModeCount); }

}  // namespace dataset
