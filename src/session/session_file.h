#pragma once
// Session files (".kiv"): the whole working state (volume, mask, groups, group meshes) in one
// little-endian binary file.

#include <string>
#include <vector>

#include "mesh/group_mesh_data.h"
#include "volume/volume_types.h"

namespace session {

inline constexpr char SessionMagic[] = "Save file made by Kiv";

struct SessionResult {
    bool ok = false;
    std::string message;  // why it failed; empty on success
};

struct SessionContents {
    volume::VolumeData data;  // slope 1, intercept 0: the file does not store them
    bool hasMeshes = false;   // false when the file ends after the groups
    std::vector<mesh::GroupMeshData> meshes;
};

// Reads and checks a whole session file without touching the working state. A file whose counts
// disagree with its dimensions or with its own length is refused.
SessionResult ReadSessionFile(const std::string& path, SessionContents& out);

// Writes a session file through a temporary file beside the target, renamed over it only when
// complete, so a failed save leaves the previous file as it was.
SessionResult WriteSessionFile(const std::string& path, const volume::Volume& volume,
                               const std::vector<mesh::GroupMeshData>& meshes);

// Saves the working state and makes `path` the current save file.
SessionResult SaveSession(const std::string& path);
// Replaces the working state with the file's and makes `path` the current save file. A refused
// file changes nothing. Opening the slice viewer is left to the caller.
SessionResult LoadSession(const std::string& path);

}  // namespace session
