/*
 * Fills per-group values from NAME=VALUE texts against the current volume's mask groups,
 * optionally creating a missing group with the first colour OfferedColours suggests. It stops at
 * the first bad assignment, and groups created by earlier ones are kept.
 */
#include "dataset/group_values.h"

#include "dataset/volume_info.h"
#include "volume/volume_state.h"

namespace dataset {

bool AssignGroupValues(const std::vector<std::string>& assignments, bool createMissing, std::vector<int32_t>& values,
                       std::string& error) {
    volume::Volume& v = volume::CurrentVolume();
    values.assign(v.groups.size(), 0);
    for (const std::string& assignment : assignments) {
        const size_t eq = assignment.rfind('=');
        int32_t value = 0;
        // The last "=" splits, so "A=B=3" names "A=B". The value must read back exactly as
        // written, so "03", "+3" and "3 " are rejected, as is an empty name.
        if (eq == std::string::npos || eq == 0 || !LeadingInt(assignment.substr(eq + 1), value) ||
            std::to_string(value) != assignment.substr(eq + 1)) {
            error = "expected NAME=VALUE with an integer value, got '" + assignment + "'";
            return false;
        }
        const std::string name = assignment.substr(0, eq);
        bool found = false;
        for (size_t g = 0; g < v.groups.size(); ++g)
            if (v.groups[g].name == name) values[g] = value, found = true;
        if (found) continue;
        if (!createMissing) {
            error = "no mask group named '" + name + "'";
            return false;
        }
        std::vector<uint8_t> colours;
        for (const auto& g : v.groups) colours.push_back(g.colorIndex);
        const std::vector<int> offered = volume::OfferedColours(colours);
        if (offered.empty() || !volume::CreateMaskGroup(name, uint8_t(offered.front()))) {
            error = "cannot add mask group '" + name + "': at most " + std::to_string(volume::MaxMaskGroups) +
                    " groups";
            return false;
        }
        // values was sized before this group was created, so its value is appended.
        values.push_back(value);
    }
    return true;
}

}  // namespace dataset
