// `quorvel session info FILE.kiv`: the geometry, window and groups of a session file.

#include <cstdio>

#include "app/cli/cli_command.h"
#include "session/session_file.h"
#include "volume/volume_state.h"

namespace {

int RunSession(const std::vector<std::string>& args) {
    // Needs exactly "info FILE.kiv"; the output is key=value lines, one per fact.
    if (args.size() != 2 || args[0] != "info") return cli::Fail("usage: quorvel session info FILE.kiv");
    session::SessionContents contents;
    const session::SessionResult r = session::ReadSessionFile(args[1], contents);
    if (!r.ok) return cli::Fail(r.message);
    const volume::VolumeData& d = contents.data;
    std::printf("width=%d\nheight=%d\ndepth=%d\nminValue=%d\nmaxValue=%d\n", d.width, d.height, d.depth, d.minValue,
                d.maxValue);
    std::printf("spacingX=%g\nspacingY=%g\nspacingZ=%g\norientation=%d\n", double(d.spacingX), double(d.spacingY),
                double(d.spacingZ), d.orientation);
    // Each group line gives its name, colour index, and 1 or 0 for visible.
    for (const auto& g : d.groups) std::printf("group=%s,%d,%d\n", g.name.c_str(), int(g.colorIndex), g.visible ? 1 : 0);
    // A group's position in the list is the mask value counted for it, so the count lines follow
    // the order of the group lines.
    for (size_t g = 0; g < d.groups.size(); ++g)
        std::printf("groupVoxels=%s,%llu\n", d.groups[g].name.c_str(),
                    static_cast<unsigned long long>(volume::CountGroupVoxels(d.mask, int32_t(g))));
    return 0;
}

cli::CliRegistration registration("session", "session info FILE.kiv", &RunSession);

}  // namespace
