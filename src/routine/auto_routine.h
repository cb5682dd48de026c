#pragma once
// The auto routine: its own group list, the image steps replayed in order, and the mesh steps run
// afterwards. One routine is in memory at a time, with the routine files it can come from.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "tools/islands.h"
#include "tools/modify.h"
#include "tools/threshold.h"
#include "volume/routine_group.h"

namespace routine {

using volume::RoutineGroup;
using volume::RoutineGroupList;

struct AiStepParams {
    int32_t mode = 0;                  // ApplyMode value
    std::string modelPath;             // full path in memory
    std::vector<int32_t> classGroups;  // per model class: 1-based routine group, <= 0 not written
    bool patch = false;
    bool operator==(const AiStepParams&) const = default;
};

using StepParams = std::variant<std::monostate, tools::ThresholdParams, AiStepParams, tools::IslandParams,
                                tools::ModifyParams>;

struct ImageStep {
    std::string type;  // "Threshold", "Island", "AI", "Closing", "Solidify", "Smoothing"; others do nothing
    int32_t group = -1;
    StepParams params;
};

struct MeshStep {
    std::string operation = "Simplify";  // "Simplify", "Smooth", "FillHoles"
    int32_t group = -1;
    float value = 50.0f;
    int32_t simplifyMode = 0;  // 0 "Reduce by %", 1 "Max triangles"
    bool operator==(const MeshStep&) const = default;
};

struct AutoRoutine {
    RoutineGroupList groups;
    bool convertToMesh = false;
    std::vector<ImageStep> imageSteps;
    std::vector<MeshStep> meshSteps;
};

// The parameter alternative a step type carries (monostate for unknown types).
StepParams DefaultParamsFor(const std::string& type);
// Whether the step's parameters are the alternative its type carries.
bool StepParamsMatchType(const ImageStep& step);

AutoRoutine& CurrentRoutine();

struct RoutineFiles {
    std::vector<std::string> names;  // "Saves/*.asd" names, in listing order
    int32_t selectedRoutine = -1;
    std::string routineFileName;
};

RoutineFiles& RoutineFileList();

}  // namespace routine
