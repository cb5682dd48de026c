/*
 * Builds the one-line description of an image step for the routine editor's list.
 * DescribeImageStep first separates unknown type names from steps whose params do not fit their
 * type. It then dispatches on the variant alternative to the threshold, island or AI text, and
 * builds the Closing, Solidify and Smoothing texts from their shared ModifyParams. The apply-mode
 * suffix comes from ModeText. The three setting-text functions are also used by the step dialogs'
 * cycling button, so the list and the button show the same words.
 */
#include "routine/step_description.h"

#include <algorithm>
#include <cstdio>

#include "ai/ai_model.h"

namespace routine {
namespace {

// Modes 0..4 follow the order of ApplyModeNames. Any other value gives an empty text, so callers
// append nothing for it.
const char* ModeText(int32_t mode) {
    switch (mode) {
    case 0: return "(outside)";
    case 1: return "(over)";
    case 2: return "(replace)";
    case 3: return "(inside over)";
    case 4: return "(inside replace)";
    default: return "";
    }
}

// snprintf truncates to 63 characters. The pattern must match the argument type: this overload
// takes %f-style patterns, the int one takes %d.
std::string Format(const char* pattern, double v) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, v);
    return text;
}

std::string Format(const char* pattern, int v) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, v);
    return text;
}

std::string DescribeThreshold(const tools::ThresholdParams& p) {
    std::string text;
    switch (p.kind) {
    case 0:
        // Example: kind 0, low 100, high 300 gives "Threshold between 100.0 ~ 300.0".
        text = "Threshold between " + Format("%.1f", double(p.low)) + " ~ " + Format("%.1f", double(p.high));
        break;
    case 1: text = "Threshold >= " + Format("%.1f", double(p.low)); break;
    case 2: text = "Threshold <= " + Format("%.1f", double(p.high)); break;
    default: text = "Unknown Threshold Setting"; break;
    }
    const std::string mode = ModeText(p.mode);
    // Skips the separating space when the mode has no text.
    return mode.empty() ? text : text + " " + mode;
}

std::string DescribeIsland(const tools::IslandParams& p) {
    switch (p.mode) {
    case 0: return Format("Keep islands before rank %d", p.number);
    case 1: return Format("Keep islands after rank %d", p.number);
    case 2: return Format("Remove islands smaller than %d", p.number);
    case 3: return Format("Remove islands larger than %d", p.number);
    default: return "Unknown Island Setting";
    }
}

std::string DescribeAi(const AiStepParams& p) {
    std::string text = p.modelPath.empty() ? "(none)" : ai::ModelFileName(p.modelPath);
    text += " -> ";
    // Only classes mapped to a group above 0 are listed, and each class number is its position.
    // Example: classGroups {0, 2, 1} gives "[1->2] [2->1] ".
    for (size_t c = 0; c < p.classGroups.size(); ++c)
        if (p.classGroups[c] > 0) text += "[" + std::to_string(c) + "->" + std::to_string(p.classGroups[c]) + "] ";
    // Appended straight after the arrow or the last class entry's trailing space.
    text += ModeText(p.mode);
    if (p.patch) text += " patch";
    return text;
}

}  // namespace

// Example: 0 gives "1px", 7 gives "4px".
std::string ClosingRadiusText(int32_t amount) { return std::to_string(std::clamp(amount, 1, 4)) + "px"; }

std::string SolidifyValueText(int32_t amount) {
    switch (amount) {
    case 6: return "6-connect";
    case 18: return "18-connect";
    case 26: return "26-connect";
    case 1000: return "C";
    default: break;
    }
    // Amounts other than the four named ones show "5" when zero or negative. Otherwise they show
    // NearestHoleTableValue(amount).
    return amount <= 0 ? "5" : std::to_string(tools::NearestHoleTableValue(amount));
}

std::string SmoothingStrengthText(int32_t amount) {
    // Named after the strength the operation runs (amount mod 3).
    static const char* const names[] = {"Light", "Medium", "Strong"};
    // The index relies on SmoothingIterations returning 1..3.
    return names[tools::SmoothingIterations(amount) - 1];
}

std::string DescribeImageStep(const ImageStep& step) {
    // Checked before StepParamsMatchType, so a foreign name reads "Unknown Type" rather than
    // "Invalid <name>".
    const bool known = step.type == "Threshold" || step.type == "Island" || step.type == "AI" ||
                       step.type == "Closing" || step.type == "Solidify" || step.type == "Smoothing";
    if (!known) return "Unknown Type";
    if (!StepParamsMatchType(step)) return "Invalid " + step.type;
    if (const auto* t = std::get_if<tools::ThresholdParams>(&step.params)) return DescribeThreshold(*t);
    if (const auto* i = std::get_if<tools::IslandParams>(&step.params)) return DescribeIsland(*i);
    if (const auto* a = std::get_if<AiStepParams>(&step.params)) return DescribeAi(*a);
    // Only Closing, Solidify and Smoothing are left here. std::get throws if their params are not
    // ModifyParams.
    const auto& m = std::get<tools::ModifyParams>(step.params);
    std::string setting;
    if (step.type == "Closing") setting = ClosingRadiusText(m.amount);
    else if (step.type == "Solidify") setting = SolidifyValueText(m.amount);
    else setting = SmoothingStrengthText(m.amount);
    // Example: Closing, amount 2, mode 1 gives "Closing -> [2px](over)".
    return step.type + " -> [" + setting + "]" + ModeText(m.mode);
}

}  // namespace routine
