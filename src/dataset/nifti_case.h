#pragma once
// The whole NIfTI export of the current volume as one nnU-Net training case: choose the case
// files, let the user review the dataset.json check, write image, label and dataset.json.

#include <string>

#include "platform/message_box.h"

namespace dataset {

enum class ExportOutcome { Written, Cancelled, Failed };

struct NiftiExportResult {
    ExportOutcome outcome = ExportOutcome::Written;
    std::string message;  // why it failed
    std::string imageNiiPath, labelNiiPath;
};

// The check report as shown: at most 2800 characters, then "\n...(truncated)".
std::string TruncatedReport(const std::string& report);

// Runs the export from the dialog's two folder texts. A report with warnings asks (Yes/No) before
// anything is written; one with notes only is shown for information.
NiftiExportResult ExportNiftiCase(const std::string& imageText, const std::string& labelText,
                                  platform::WindowHandle owner = nullptr);

}  // namespace dataset
