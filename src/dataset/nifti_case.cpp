/*
 * Runs one NIfTI case export from the dialog's folder texts. The case files are chosen, and the
 * dataset.json check report is shown, with a Yes/No question when it holds warnings. Then the
 * image, label and dataset.json are written. The result carries Written, Cancelled or Failed,
 * together with any paths already chosen.
 */
#include "dataset/nifti_case.h"

#include "dataset/dataset_json.h"
#include "dataset/export_paths.h"
#include "dataset/nifti_file.h"

namespace dataset {

std::string TruncatedReport(const std::string& report) {
    constexpr size_t limit = 2800;
    // A 3000-character report keeps its first 2800 characters plus the marker.
    if (report.size() <= limit) return report;
    return report.substr(0, limit) + "\n...(truncated)";
}

NiftiExportResult ExportNiftiCase(const std::string& imageText, const std::string& labelText,
                                  platform::WindowHandle owner) {
    NiftiExportResult run;
    // The returned copy keeps whatever paths were already set.
    const auto fail = [&run](const DatasetResult& result) {
        run.outcome = ExportOutcome::Failed;
        run.message = result.message;
        return run;
    };
    CaseFiles files;
    DatasetResult result = ChooseCaseFiles(imageText, labelText, files);
    if (!result.ok) return fail(result);
    run.imageNiiPath = files.imageNiiPath;
    run.labelNiiPath = files.labelNiiPath;

    const std::string report = CheckDatasetJson(files.imageNiiPath);
    if (!report.empty()) {
        const std::string shown = TruncatedReport(report);
        // A report is treated as holding warnings when the text "Warning:" appears anywhere in it.
        if (shown.find("Warning:") != std::string::npos) {
            if (!platform::AskYesNo(owner, shown + "\n\nContinue with export?", "NIfTI / dataset.json ??review",
                                    platform::MessageIcon::Warning)) {
                run.outcome = ExportOutcome::Cancelled;
                return run;
            }
        } else {
            platform::ShowMessage(owner, shown, "NIfTI / dataset.json", platform::MessageIcon::Information);
        }
    }

    result = WriteNiftiCase(files.imageNiiPath, files.labelNiiPath);
    // dataset.json is written only after the NIfTI files succeed.
    if (result.ok) result = WriteDatasetJson(files.imageNiiPath, files.labelNiiPath);
    return result.ok ? run : fail(result);
}

}  // namespace dataset
