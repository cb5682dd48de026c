// `quorvel routine apply ROUTINE.asd IN.kiv --out OUT.kiv [--scope volume|slice] [--slice Z]`:
// replays a routine on a session (image and AI steps, then the mesh steps, whose meshes are saved
// with the session) and saves the result.
// `quorvel routine describe ROUTINE.asd`: one line per image step, as the routine editor lists it.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <functional>

#include "app/cli/cli_batch.h"
#include "app/cli/cli_command.h"
#include "routine/routine_replay.h"
#include "routine/routine_file.h"
#include "routine/step_description.h"
#include "session/session_file.h"
#include "tools/threshold.h"
#include "volume/volume_state.h"

namespace {

// Returned through cli::Fail for each malformed invocation, so it goes to stderr behind the
// "quorvel: " prefix.
constexpr char kUsage[] =
    "usage: quorvel routine apply ROUTINE.asd IN.kiv --out OUT.kiv [--scope volume|slice] [--slice Z]\n"
    "       quorvel routine describe ROUTINE.asd\n"
    "       quorvel routine batch ROUTINE.asd STUDY_DIR... --out DATASET_DIR [--value GROUP=V ...] [--shard K/N] [--jobs J]";

// Status lines go to stdout as they come; the bar is not shown.
class PrintingProgress : public platform::ProgressSink {
public:
    // The bar value is dropped; only status text is printed, one line each.
    void SetBar(int) override {}
    void SetStatus(const std::string& text) override { std::printf("%s\n", text.c_str()); }
};

// Only 0 and above pass, so the -1 that Apply starts with keeps meaning that no slice was given.
bool ParseSlice(const std::string& text, int32_t& slice) { return cli::ParseInteger(text, 0, INT32_MAX, slice); }

int Describe(const std::vector<std::string>& args) {
    // Needs exactly "describe ROUTINE.asd".
    if (args.size() != 2) return cli::Fail(kUsage);
    routine::AutoRoutine r;
    if (!routine::ReadRoutineFile(args[1], r)) return cli::Fail(args[1] + " is not a readable routine file");
    for (const routine::ImageStep& step : r.imageSteps) std::printf("%s\n", routine::DescribeImageStep(step).c_str());
    return 0;
}

int Apply(const std::vector<std::string>& args) {
    // args[0] is "apply", args[1] the routine and args[2] the session; options start at index 3.
    if (args.size() < 3) return cli::Fail(kUsage);
    std::string out, scope = "volume";
    int32_t slice = -1;
    // An unknown option, or a known one without a value, ends with the usage text.
    for (size_t i = 3; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--out" && hasValue) out = args[++i];
        else if (args[i] == "--scope" && hasValue) scope = args[++i];
        else if (args[i] == "--slice" && hasValue) {
            if (!ParseSlice(args[++i], slice)) return cli::Fail("--slice needs a slice number, not " + args[i]);
        } else return cli::Fail(kUsage);
    }
    if (out.empty()) return cli::Fail(kUsage);
    if (scope != "volume" && scope != "slice") return cli::Fail("--scope is volume or slice, not " + scope);

    routine::AutoRoutine r;
    if (!routine::ReadRoutineFile(args[1], r)) return cli::Fail(args[1] + " is not a readable routine file");
    // Found out before a long replay, not after it.
    const std::filesystem::path outFolder = std::filesystem::absolute(out).parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(outFolder, ec)) return cli::Fail("the folder of " + out + " does not exist");
    // LoadSession fills the current volume state, which the depth check, the replay and
    // SaveSession all act on.
    const session::SessionResult loaded = session::LoadSession(args[2]);
    if (!loaded.ok) return cli::Fail(loaded.message);
    const volume::Volume& vol = volume::CurrentVolume();
    // The depth is known only after loading: with 120 slices, 0 to 119 are accepted.
    if (slice >= vol.depth) return cli::Fail("--slice " + std::to_string(slice) + " is outside the volume's " +
                                             std::to_string(vol.depth) + " slices");
    // When no --slice is given, the viewer keeps the current slice the session brought.
    if (slice >= 0) volume::Viewer().currentSlice = slice;
    // The scope is set in the shared threshold tool before the replay, so every threshold step of
    // the routine uses it.
    tools::ThresholdTool().scope = scope == "slice" ? tools::ThresholdScope::CurrentSlice : tools::ThresholdScope::FullVolume;

    PrintingProgress progress;
    routine::ReplayContext context;
    // Without a window the mesh steps run right here.
    context.onImageWindowThread = [](const std::function<void()>& work) { return work(), true; };
    routine::ReplayRoutine(r, progress, context);
    // Saves the current state, replay included, to the --out path.
    const session::SessionResult saved = session::SaveSession(out);
    if (!saved.ok) return cli::Fail(saved.message);
    return 0;
}

int RunRoutine(const std::vector<std::string>& args) {
    // The subcommand word selects apply, describe or batch, and each of them reads the rest of
    // args itself.
    if (!args.empty() && args[0] == "apply") return Apply(args);
    if (!args.empty() && args[0] == "describe") return Describe(args);
    if (!args.empty() && args[0] == "batch") return cli::RunRoutineBatch(args);
    return cli::Fail(kUsage);
}

// The second line is indented to sit as a note under the apply usage in the help text.
cli::CliRegistration registration("routine",
                                  "routine apply ROUTINE.asd IN.kiv --out OUT.kiv [--scope volume|slice] [--slice Z]"
                                  "    (scope of threshold steps, volume by default; Z the current slice)\n"
                                  "routine describe ROUTINE.asd\n"
                                  "routine batch ROUTINE.asd STUDY_DIR... --out DATASET_DIR [--value GROUP=V ...] "
                                  "[--shard K/N | --shard-count N] [--jobs J]",
                                  &RunRoutine);

}  // namespace
