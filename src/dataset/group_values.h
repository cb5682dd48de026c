#pragma once
// Per-group values given by group name ("Liver=1"), as the command line takes them.

#include <cstdint>
#include <string>
#include <vector>

namespace dataset {

// Sets values[g] for every mask group g named in an assignment "NAME=V" (the last "=" splits);
// `values` is first sized to the group count with zeros. With createMissing, a name that no group
// has becomes a new group; otherwise it is an error. False with the reason on a bad assignment.
bool AssignGroupValues(const std::vector<std::string>& assignments, bool createMissing, std::vector<int32_t>& values,
                       std::string& error);

}  // namespace dataset
