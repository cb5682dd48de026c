// `quorvel mesh export IN.kiv --group NAME --format stl|obj|ply --out FILE [--simplify PERCENT]
// [--smooth ITERATIONS]`: one group's surface from the session's mask, as a file in millimetres.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/cli_command.h"
#include "mesh/mask_mesher.h"
#include "mesh/mesh_file.h"
#include "mesh/mesh_filters.h"
#include "session/session_file.h"

namespace {

// Printed after every option error, behind the error message.
constexpr char Usage[] =
    "mesh export IN.kiv --group NAME --format stl|obj|ply --out FILE [--simplify PERCENT] [--smooth ITERATIONS]";

// Zero in either count makes RunMesh skip that step; format only counts once --format has been
// given, which ParseOptions tracks separately.
struct MeshExportOptions {
    std::string session, group, out;
    mesh::MeshFileFormat format = mesh::MeshFileFormat::Stl;
    int simplifyPercent = 0;   // 0: no simplify
    int smoothIterations = 0;  // 0: no smoothing
};

// A whole decimal number within [low, high].
bool ParseBounded(const std::string& text, int low, int high, int& value) {
    // The end pointer rejects trailing text: "12x" stops at 'x' and fails. Values that overflow
    // long are clamped by strtol and then fail the high bound.
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) return false;
    value = int(v);
    return true;
}

bool ParseOptions(const std::vector<std::string>& args, MeshExportOptions& o, std::string& error) {
    // Each failure assigns the message and returns false in one comma expression.
    if (args.size() < 2 || args[0] != "export") return error = "expected 'export' and a session file", false;
    o.session = args[1];
    bool haveFormat = false;
    // Options come in name/value pairs. A name given as the last argument has no value and is
    // reported as unexpected, and a repeated option keeps its last value.
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (i + 1 >= args.size()) return error = "unexpected argument '" + a + "'", false;
        const std::string& v = args[++i];
        if (a == "--group") o.group = v;
        else if (a == "--out") o.out = v;
        else if (a == "--format") {
            if (!mesh::ParseMeshFileFormat(v, o.format)) return error = "--format must be stl, obj or ply", false;
            haveFormat = true;
        } else if (a == "--simplify") {
            if (!ParseBounded(v, mesh::MinSimplifyPercent, mesh::MaxSimplifyPercent, o.simplifyPercent))
                return error = "--simplify takes a whole percentage from 1 to 99", false;
        } else if (a == "--smooth") {
            if (!ParseBounded(v, mesh::MinSmoothIterations, mesh::MaxSmoothIterations, o.smoothIterations))
                return error = "--smooth takes a whole number of iterations from 1 to 100", false;
        } else {
            return error = "unexpected argument '" + a + "'", false;
        }
    }
    // Required options are checked after the loop, so they may appear in any order.
    if (o.group.empty() || o.out.empty() || !haveFormat) return error = "--group, --format and --out are required", false;
    return true;
}

int RunMesh(const std::vector<std::string>& args) {
    MeshExportOptions o;
    std::string error;
    if (!ParseOptions(args, o, error)) {
        std::fprintf(stderr, "quorvel: %s\nusage: quorvel %s\n", error.c_str(), Usage);
        return 2;
    }
    session::SessionContents contents;
    const session::SessionResult read = session::ReadSessionFile(o.session, contents);
    if (!read.ok) return cli::Fail(read.message);
    const volume::VolumeData& v = contents.data;
    // The group index is its position in the groups list, searched no further than MaxMaskGroups;
    // the first group with a matching name wins.
    int group = -1;
    for (size_t g = 0; g < v.groups.size() && g < size_t(volume::MaxMaskGroups); ++g)
        if (v.groups[g].name == o.group) {
            group = int(g);
            break;
        }
    if (group < 0) return cli::Fail("no group named '" + o.group + "' in " + o.session);
    // MaskGrid receives only a raw pointer and the dimensions, so the mask must hold one entry per
    // voxel; a 512x512x100 volume needs 26,214,400.
    if (v.mask.size() != size_t(v.width) * size_t(v.height) * size_t(v.depth))
        return cli::Fail(o.session + " has no mask for its volume");
    // The mesh is made from the mask: a mesh stored in the session may be older than the mask.
    const mesh::MaskGrid grid{v.mask.data(), v.width, v.height, v.depth, {v.spacingX, v.spacingY, v.spacingZ}};
    mesh::MeshPtr surface = mesh::MeshMaskGroup(grid, group);
    // The percentage becomes a fraction, so 25 gives 0.25. Simplifying runs before smoothing.
    if (o.simplifyPercent > 0) surface = mesh::DecimateMesh(surface, o.simplifyPercent * 0.01);
    if (o.smoothIterations > 0) surface = mesh::SmoothMesh(surface, o.smoothIterations);
    const mesh::MeshFileResult written = mesh::WriteMeshFile(o.out, surface, o.format);
    if (!written.ok) return cli::Fail(written.message);
    // The triangle count is that of the written surface, after any simplifying and smoothing.
    std::printf("%s: group %s, %lld triangles\n", o.out.c_str(), o.group.c_str(),
                static_cast<long long>(surface->GetNumberOfPolys()));
    return 0;
}

// Adds "mesh" to the command list during static initialisation.
cli::CliRegistration registration("mesh", Usage, &RunMesh);

}  // namespace
