// `quorvel ai info MODEL.onnx`: the AI dialog's model information.
// `quorvel ai apply MODEL.onnx IN.kiv --out OUT.kiv --map CLASS=GROUPNAME ... [--patch]
//  [--mode outside|over|replace|inside-over|inside-replace] [--low L --high H]`: runs the model on a
// session's volume as the AI dialog would and saves the session.

#include <cstdint>
#include <cstdio>
#include <map>

#include "ai/ai_model.h"
#include "ai/ai_popup_model.h"
#include "ai/inference.h"
#include "app/cli/cli_command.h"
#include "session/session_file.h"
#include "volume/volume_state.h"

namespace {

// Serves as the whole usage message for both subcommands, and Parse returns it for any structural
// mistake (missing words, an option without its value, an unknown option), so those cases print
// the full synopsis rather than a specific complaint.
constexpr char kUsage[] =
    "usage: quorvel ai info MODEL.onnx\n"
    "       quorvel ai apply MODEL.onnx IN.kiv --out OUT.kiv --map CLASS=GROUPNAME ... [--patch]\n"
    "                  [--mode outside|over|replace|inside-over|inside-replace] [--low L --high H]";

using cli::UsageError;

// Accepts the whole int32 range, so --low and --high may be negative; Parse rejects negative class
// numbers itself.
bool ParseInt(const std::string& text, int32_t& value) { return cli::ParseInteger(text, INT32_MIN, INT32_MAX, value); }

// The && means the model load is never attempted when the environment fails to initialise; either
// failure gives exit status 1 with no message printed here.
bool LoadModel(const std::string& path) { return ai::InitAiEnvironment() && ai::LoadAiModel(path, false); }

int Info(const std::vector<std::string>& args) {
    // args[0] is "info" and args[1] the model path; any other count is a usage error with status
    // 2.
    if (args.size() != 2) return UsageError(kUsage);
    if (!LoadModel(args[1])) return 1;
    // Prints the information text from the dialog's model, which LoadModel has just replaced with
    // this file.
    std::fputs(ai::ModelInfoText(ai::AiDialogModel()).c_str(), stdout);
    return 0;
}

// map keeps the command-line order and may repeat a class; mode is an index into the modes table
// in Parse, and 0 ("outside") is the default.
struct ApplyArgs {
    std::string model, in, out;
    std::vector<std::pair<int32_t, std::string>> map;
    bool patch = false;
    int32_t mode = 0;
    bool hasLow = false, hasHigh = false;
    int32_t low = 0, high = 0;
};

// Empty on success, else what is wrong.
std::string Parse(const std::vector<std::string>& args, ApplyArgs& a) {
    // "apply", the model and the input session are the three words every call needs before any
    // option.
    if (args.size() < 3) return kUsage;
    a.model = args[1];
    a.in = args[2];
    static const std::map<std::string, int32_t> modes = {
        {"outside", 0}, {"over", 1}, {"replace", 2}, {"inside-over", 3}, {"inside-replace", 4}};
    for (size_t i = 3; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // --patch is tested before the value check because it is the only option without a value,
        // so it may also be the last word.
        if (opt == "--patch") {
            a.patch = true;
            continue;
        }
        if (i + 1 >= args.size()) return kUsage;
        const std::string& value = args[++i];
        if (opt == "--out") {
            a.out = value;
        } else if (opt == "--map") {
            const size_t eq = value.find('=');
            int32_t c = 0;
            // The split is at the first '=', so "2=Liver" gives class 2 and group "Liver" and a
            // group name may itself contain '='; "2=" (empty name), "x=Liver" and "-1=Liver" are
            // all rejected.
            if (eq == std::string::npos || !ParseInt(value.substr(0, eq), c) || c < 0 || eq + 1 == value.size())
                return "--map takes CLASS=GROUPNAME, not " + value;
            a.map.emplace_back(c, value.substr(eq + 1));
        } else if (opt == "--mode") {
            const auto m = modes.find(value);
            if (m == modes.end()) return "--mode is outside, over, replace, inside-over or inside-replace, not " + value;
            a.mode = m->second;
        } else if (opt == "--low" || opt == "--high") {
            int32_t v = 0;
            if (!ParseInt(value, v)) return opt + " needs an integer, not " + value;
            (opt == "--low" ? a.low : a.high) = v;
            (opt == "--low" ? a.hasLow : a.hasHigh) = true;
        } else {
            return kUsage;
        }
    }
    // --map is not required; with none, every class ends up with target 0.
    if (a.out.empty()) return kUsage;
    return {};
}

int Apply(const std::vector<std::string>& args) {
    ApplyArgs a;
    if (const std::string bad = Parse(args, a); !bad.empty()) return UsageError(bad);
    // The session is loaded first because --map names are resolved against the groups of the
    // volume it loads.
    const session::SessionResult loaded = session::LoadSession(a.in);
    if (!loaded.ok) return cli::Fail(loaded.message);
    const volume::Volume& vol = volume::CurrentVolume();

    // Class -> 1-based position of the group of that name; unmapped classes stay 0.
    std::vector<int32_t> targets;
    // targets is indexed by class number and holds 1-based group positions; with Liver as the
    // first group, "--map 2=Liver" gives {0, 0, 1}. A class mapped twice keeps its last group.
    for (const auto& [c, name] : a.map) {
        int32_t position = 0;
        // The first group with a matching name wins, since the loop stops once position is
        // nonzero.
        for (int32_t g = 0; g < vol.GroupCount() && !position; ++g)
            if (vol.groups[size_t(g)].name == name) position = g + 1;
        if (!position) return UsageError("no mask group named " + name + " in " + a.in);
        if (size_t(c) >= targets.size()) targets.resize(size_t(c) + 1, 0);
        targets[size_t(c)] = position;
    }
    // The model is loaded only after every group name resolved, so a wrong name is reported
    // without loading it.
    if (!LoadModel(a.model)) return 1;
    for (const auto& [c, name] : a.map)
        if (size_t(c) >= ai::AiDialogModel().classMap.size())
            return UsageError("class " + std::to_string(c) + " is not one of the model's " +
                                std::to_string(ai::AiDialogModel().classMap.size()) + " classes");
    // Every entry is overwritten by its classIndex, so any targets the model came with do not
    // survive; classes absent from --map get 0.
    for (ai::ClassMapEntry& e : ai::AiDialogModel().classMap)
        e.targetGroup = size_t(e.classIndex) < targets.size() ? targets[size_t(e.classIndex)] : 0;

    volume::Viewer().applyMode = a.mode;
    // A freshly opened threshold popup spans the data range.
    ai::InferenceRequest request = ai::AiPopupModel().Request(a.patch, a.hasLow ? a.low : vol.dataMin,
                                                             a.hasHigh ? a.high : vol.dataMax);
    // The progress sink prints nothing, so a run produces output only on failure.
    platform::NullProgressSink progress;
    const ai::InferenceOutcome outcome = ai::RunInference(request, progress);
    // Runs whatever the outcome; the session is saved only when the outcome carries no message.
    ai::FinishInference(outcome);
    if (outcome.message) return 1;
    const session::SessionResult saved = session::SaveSession(a.out);
    if (!saved.ok) return cli::Fail(saved.message);
    return 0;
}

// Info and Apply receive the whole word list including the subcommand, which is why they index
// their arguments from 1.
int RunAi(const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "info") return Info(args);
    if (!args.empty() && args[0] == "apply") return Apply(args);
    return UsageError(kUsage);
}

cli::CliRegistration registration(
    "ai",
    "ai info MODEL.onnx\n"
    "ai apply MODEL.onnx IN.kiv --out OUT.kiv --map CLASS=GROUPNAME ... [--patch] [--mode outside|over|replace|inside-over|inside-replace] [--low L --high H]",
    &RunAi);

}  // namespace
