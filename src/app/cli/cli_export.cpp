// `quorvel export png|nifti IN.kiv ...`: the dataset exports of a session file without a screen.

#include <cstdio>
#include <memory>

#include "app/cli/cli_command.h"
#include "dataset/dataset_state.h"
#include "dataset/group_values.h"
#include "dataset/nifti_case.h"
#include "dataset/png_export.h"
#include "platform/message_box.h"
#include "session/session_file.h"

namespace {

// Registered as this command's help text and appended to the parse error message.
constexpr char Usage[] =
    "export png IN.kiv --mode current|2d128|3d128 --images DIR --labels DIR [--info] [--value NAME=V ...]\n"
    "export nifti IN.kiv --images DIR --labels DIR [--value NAME=V ...] [--yes]";

// mode and info are used only by png, yes only by nifti; the other format ignores them.
struct ExportOptions {
    std::string format, session, mode, images, labels;
    bool info = false, yes = false;
    std::vector<std::string> values;
};

// args[0] is the format and args[1] the session; whether the format is known is checked later by
// RunExport.
bool ParseOptions(const std::vector<std::string>& args, ExportOptions& o, std::string& error) {
    if (args.size() < 2) return error = "missing format or session file", false;
    o.format = args[0];
    o.session = args[1];
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // Every option except --info and --yes needs a following word; one given last falls to the
        // error branch.
        if (a == "--info") o.info = true;
        else if (a == "--yes") o.yes = true;
        else if (a == "--mode" && hasValue) o.mode = args[++i];
        else if (a == "--images" && hasValue) o.images = args[++i];
        else if (a == "--labels" && hasValue) o.labels = args[++i];
        else if (a == "--value" && hasValue) o.values.push_back(args[++i]);
        else return error = "unexpected argument '" + a + "'", false;
    }
    if (o.images.empty() || o.labels.empty()) return error = "--images and --labels are required", false;
    return true;
}

// Prints the check report on stdout and answers its question from --yes.
class ReportPresenter : public platform::MessagePresenter {
public:
    // yes is the answer to every question the export asks.
    explicit ReportPresenter(bool yes) : yes_(yes) {}
    // The title and icon are dropped; only the text reaches stdout.
    void Show(platform::WindowHandle, const std::string& text, const std::string&, platform::MessageIcon) override {
        std::printf("%s\n", text.c_str());
    }
    bool AskYesNo(platform::WindowHandle, const std::string& text, const std::string&, platform::MessageIcon) override {
        std::printf("%s %s\n", text.c_str(), yes_ ? "yes (--yes)" : "no (pass --yes to export anyway)");
        return yes_;
    }

private:
    bool yes_;
};

int RunPng(const ExportOptions& o) {
    using Exporter = dataset::DatasetResult (*)(const std::string&, const std::string&, bool);
    // All three exporters share one signature, and o.info is passed as their bool; an unknown or
    // missing --mode leaves null.
    Exporter exporter = o.mode == "current" ? &dataset::ExportPngSlices
                        : o.mode == "2d128" ? &dataset::ExportPngSlices128
                        : o.mode == "3d128" ? &dataset::ExportPngVolume128
                                            : nullptr;
    if (!exporter) return cli::Fail("--mode must be current, 2d128 or 3d128");
    const dataset::DatasetResult result = exporter(o.images, o.labels, o.info);
    if (!result.ok) return cli::Fail(result.message);
    std::printf("Slice PNGs saved to %s and %s\n", o.images.c_str(), o.labels.c_str());
    return 0;
}

int RunNifti(const ExportOptions& o) {
    // The presenter is swapped in only for this call and the previous one is restored before the
    // outcome is examined, so later messages go back to the old presenter.
    const auto previous = platform::SetMessagePresenter(std::make_shared<ReportPresenter>(o.yes));
    const dataset::NiftiExportResult run = dataset::ExportNiftiCase(o.images, o.labels);
    platform::SetMessagePresenter(previous);
    switch (run.outcome) {
    // A cancelled export returns 2, the status used for arguments that cannot be run, rather than
    // 1 for failure.
    case dataset::ExportOutcome::Cancelled:
        std::fprintf(stderr, "quorvel: export stopped before writing\n");
        return 2;
    case dataset::ExportOutcome::Failed: return cli::Fail(run.message);
    case dataset::ExportOutcome::Written: break;
    }
    std::printf("image=%s\nlabel=%s\n", run.imageNiiPath.c_str(), run.labelNiiPath.c_str());
    return 0;
}

int RunExport(const std::vector<std::string>& args) {
    ExportOptions o;
    std::string error;
    if (!ParseOptions(args, o, error)) return cli::Fail(error + "\nusage: quorvel " + Usage);
    // The format is checked before the session is loaded, so a wrong format costs no load.
    if (o.format != "png" && o.format != "nifti") return cli::Fail("format must be png or nifti");
    const session::SessionResult loaded = session::LoadSession(o.session);
    if (!loaded.ok) return cli::Fail(loaded.message);
    // Values are assigned after the load, into GroupExportValues, so they are matched against the
    // loaded session's groups.
    if (!dataset::AssignGroupValues(o.values, false, dataset::GroupExportValues(), error)) return cli::Fail(error);
    return o.format == "png" ? RunPng(o) : RunNifti(o);
}

cli::CliRegistration registration("export", Usage, &RunExport);

}  // namespace
