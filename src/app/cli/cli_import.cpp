// `quorvel import images|labels DIR ...`: PNG slice folders into session files without a screen.

#include <cstdio>
#include <cstdlib>

#include "app/cli/cli_command.h"
#include "dataset/dataset_state.h"
#include "dataset/folder_import.h"
#include "dataset/group_values.h"
#include "dataset/volume_info.h"
#include "session/session_file.h"
#include "volume/volume_types.h"

namespace {

// Serves both as registered help and in usage errors; every failure here, usage included, goes
// through cli::Fail.
constexpr char Usage[] =
    "import images DIR --out OUT.kiv [--size W H D]\n"
    "import labels DIR IN.kiv --out OUT.kiv --value NAME=V ... "
    "[--mode outside|over|replace|inside-over|inside-replace] (missing groups are added; mode over by default)";

// The names must stay in ApplyMode's order: "replace" is index 2 and becomes ApplyMode(2).
bool ParseMode(const std::string& text, volume::ApplyMode& mode) {
    const char* names[] = {"outside", "over", "replace", "inside-over", "inside-replace"};
    for (int i = 0; i < volume::ApplyModeCount; ++i)
        if (text == names[i]) return mode = volume::ApplyMode(i), true;
    return false;
}

int Save(const std::string& path) {
    const session::SessionResult saved = session::SaveSession(path);
    if (!saved.ok) return cli::Fail(saved.message);
    std::printf("saved %s\n", path.c_str());
    return 0;
}

// args[0] is "images" and args[1] the folder, so options start at 2; an unset --size leaves all
// three at 0.
int RunImages(const std::vector<std::string>& args) {
    std::string out;
    int32_t size[3] = {0, 0, 0};
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--size" && i + 3 < args.size()) {
            for (int32_t& s : size)
                if (!dataset::LeadingInt(args[++i], s)) return cli::Fail("--size takes three integers");
        } else {
            return cli::Fail("unexpected argument '" + args[i] + "'\nusage: quorvel " + std::string(Usage));
        }
    }
    if (out.empty()) return cli::Fail("--out is required");
    // A failed folder load returns 1 with no message printed here.
    if (!dataset::LoadImageFolder(args[1], size[0], size[1], size[2])) return 1;
    return Save(out);
}

// args[1] is the label folder and args[2] the session the labels are added to.
int RunLabels(const std::vector<std::string>& args) {
    if (args.size() < 3) return cli::Fail(std::string("usage: quorvel ") + Usage);
    std::string out;
    std::vector<std::string> values;
    volume::ApplyMode mode = volume::ApplyMode::Over;
    for (size_t i = 3; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--out" && hasValue) out = args[++i];
        else if (args[i] == "--value" && hasValue) values.push_back(args[++i]);
        else if (args[i] == "--mode" && hasValue) {
            // After ++i, args[i] is the mode word itself, which the message quotes.
            if (!ParseMode(args[++i], mode)) return cli::Fail("unknown mode '" + args[i] + "'");
        } else return cli::Fail("unexpected argument '" + args[i] + "'\nusage: quorvel " + std::string(Usage));
    }
    if (out.empty() || values.empty()) return cli::Fail("--out and at least one --value are required");
    // The session is loaded before the values are assigned, and the labels are loaded only after
    // both.
    const session::SessionResult loaded = session::LoadSession(args[2]);
    if (!loaded.ok) return cli::Fail(loaded.message);
    std::string error;
    if (!dataset::AssignGroupValues(values, true, dataset::LabelImportValues(), error)) return cli::Fail(error);
    if (!dataset::LoadLabelFolder(args[1], mode)) return 1;
    return Save(out);
}

int RunImport(const std::vector<std::string>& args) {
    // Both branches need at least the subcommand and the folder; anything shorter gets the usage
    // text.
    if (args.size() >= 2 && args[0] == "images") return RunImages(args);
    if (args.size() >= 2 && args[0] == "labels") return RunLabels(args);
    return cli::Fail(std::string("usage: quorvel ") + Usage);
}

cli::CliRegistration registration("import", Usage, &RunImport);

}  // namespace
