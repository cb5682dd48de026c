/*
 * Maps step type names to their parameter alternatives, and keeps the single routine and the file
 * list as function-local statics created on first use.
 */
#include "routine/auto_routine.h"

namespace routine {

StepParams DefaultParamsFor(const std::string& type) {
    if (type == "Threshold") return tools::ThresholdParams{};
    if (type == "Island") return tools::IslandParams{};
    if (type == "AI") return AiStepParams{};
    if (type == "Closing" || type == "Solidify" || type == "Smoothing") return tools::ModifyParams{};
    return std::monostate{};
}

bool StepParamsMatchType(const ImageStep& step) {
    // Only the variant index is compared, so an unknown type matches only monostate parameters.
    return step.params.index() == DefaultParamsFor(step.type).index();
}

AutoRoutine& CurrentRoutine() {
    static AutoRoutine routine;
    return routine;
}

RoutineFiles& RoutineFileList() {
    static RoutineFiles files;
    return files;
}

}  // namespace routine
