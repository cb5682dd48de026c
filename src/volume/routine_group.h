#pragma once
// Group definitions kept by the auto routine; mapped onto mask groups before a replay.

#include <cstdint>
#include <string>
#include <vector>

namespace volume {

struct RoutineGroup {
    std::string name;  // UTF-8
    uint8_t colorIndex = 0;
    bool operator==(const RoutineGroup&) const = default;
};

using RoutineGroupList = std::vector<RoutineGroup>;

}  // namespace volume
