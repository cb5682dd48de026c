// `quorvel dicom scan DIR` lists the series of a folder tree as the series window labels them;
// `quorvel dicom load DIR --series K --out FILE.kiv` loads one of them into a session file.

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli/cli_command.h"
#include "dicom/dicom_series.h"
#include "dicom/dicom_volume.h"
#include "session/session_file.h"

namespace {

// Progress on stderr, one line per percent step so that logs stay short.
platform::ProgressCallback StderrProgress(const char* what) {
    return [what, lastPercent = -1](int32_t done, int32_t total) mutable {
        const int percent = total > 0 ? int(int64_t(done) * 100 / total) : 100;
        if (percent == lastPercent) return;
        lastPercent = percent;
        std::fprintf(stderr, "%s %d / %d\n", what, done, total);
    };
}

// The scan treats an unreadable folder like an empty one; on the command line that would pass
// for "no series" with status 0, so the folder is opened once up front.
bool CanList(const std::string& folder, std::string& problem) {
    std::error_code ec;
    std::filesystem::directory_iterator probe(folder, ec);
    if (ec) problem = "cannot list folder " + folder + ": " + ec.message();
    return !ec;
}

int RunScan(const std::vector<std::string>& args) {
    if (args.size() != 1) return cli::Fail("usage: quorvel dicom scan DIR");
    std::string problem;
    if (!CanList(args[0], problem)) return cli::Fail(problem);
    std::vector<dicom::DicomSeries> series;
    dicom::ScanDicomFolder(args[0], series);
    for (const auto& entry : series) std::printf("%s\n", dicom::SeriesLabel(entry).c_str());
    return 0;
}

bool ParseIndex(const std::string& text, size_t& index) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    index = std::stoul(text);
    return true;
}

int RunLoad(const std::vector<std::string>& args) {
    const char* usage = "usage: quorvel dicom load DIR --series K --out FILE.kiv";
    std::string folder, out;
    size_t index = 0;
    bool haveIndex = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--series" && i + 1 < args.size()) {
            if (!ParseIndex(args[++i], index)) return cli::Fail("--series takes a series number from 0 (see dicom scan)");
            haveIndex = true;
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (folder.empty() && args[i].rfind("--", 0) != 0) {
            folder = args[i];
        } else {
            return cli::Fail(usage);
        }
    }
    if (folder.empty() || out.empty() || !haveIndex) return cli::Fail(usage);
    std::string problem;
    if (!CanList(folder, problem)) return cli::Fail(problem);
    std::vector<dicom::DicomSeries> series;
    dicom::ScanDicomFolder(folder, series, StderrProgress("Analyzing..."));
    if (index >= series.size())
        return cli::Fail("no series " + std::to_string(index) + " in " + folder + " (" + std::to_string(series.size()) + " found)");
    if (!dicom::LoadDicomSeries(series[index].files, StderrProgress("Loading DICOM...")))
        return cli::Fail("Failed to load DICOM series.");
    const session::SessionResult saved = session::SaveSession(out);
    if (!saved.ok) return cli::Fail(saved.message);
    return 0;
}

int RunDicom(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "scan") return RunScan({args.begin() + 1, args.end()});
    if (!args.empty() && args[0] == "load") return RunLoad({args.begin() + 1, args.end()});
    return cli::Fail("usage: quorvel dicom scan DIR | quorvel dicom load DIR --series K --out FILE.kiv");
}

cli::CliRegistration registration("dicom", "dicom scan DIR\ndicom load DIR --series K --out FILE.kiv", &RunDicom);

}  // namespace
