// Timing program for the mask tools, driven by bench/tools_vs_scipy.py, which times
// scipy.ndimage on the same data and prints the ratios.
//   bench_tools_ops OP VOLUME.raw MASK.raw W H D RUNS -> median ms of OP on group 0 (bit 0)
// OP: islands (ApplyIslands, remove islands smaller than 100), closing4 (3D closing, radius 4),
// solidify6 (3D solidify, 6-connected), smoothing (3D, Strong), grow (one-shot region grow from
// group 0 with the range 0..100, then its commit). The mask is restored between runs, untimed.

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "tools/islands.h"
#include "tools/modify.h"
#include "tools/region_grow.h"
#include "volume/volume_state.h"

namespace {

std::function<void()> Operation(const std::string& op) {
    const tools::ModifyParams volume3d{0, int(volume::ApplyMode::Replace), false, -1, -1, 0};
    if (op == "islands") return [] { tools::ApplyIslands(0, {int(tools::IslandMode::RemoveSmaller), 100}); };
    if (op == "closing4") return [=] { auto p = volume3d; p.amount = 4; tools::Closing(0, p, false); };
    if (op == "solidify6") return [=] { auto p = volume3d; p.amount = 6; tools::Solidify(0, p, false); };
    if (op == "smoothing") return [=] { auto p = volume3d; p.amount = 2; tools::Smoothing(0, p, false); };
    if (op == "grow")
        return [] {
            tools::GrowTool().low = 0;
            tools::GrowTool().high = 100;
            tools::CommitGrow(tools::GrowRegion(tools::SelectedGroupSeeds()));
        };
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: bench_tools_ops OP VOLUME.raw MASK.raw W H D RUNS\n");
        return 2;
    }
    const std::function<void()> work = Operation(argv[1]);
    if (!work) {
        std::fprintf(stderr, "unknown operation %s\n", argv[1]);
        return 2;
    }
    const int w = std::atoi(argv[4]), h = std::atoi(argv[5]), d = std::atoi(argv[6]), runs = std::atoi(argv[7]);
    const size_t count = size_t(w) * size_t(h) * size_t(d);
    volume::VolumeData data;
    data.width = w;
    data.height = h;
    data.depth = d;
    data.voxels = bench::ReadRaw<float>(argv[2], count);
    data.mask = bench::ReadRaw<uint8_t>(argv[3], count);
    data.groups = {{"a", 0, true}};
    const std::vector<uint8_t> original = data.mask;
    if (!volume::SetVolume(std::move(data))) return 1;
    volume::Viewer().selectedGroup = 1;

    const auto times = bench::TimeRuns(runs, [&](int) { work(); },
                                       [&](int) { volume::CurrentVolume().editMask = original; });
    std::printf("%.1f\n", bench::Median(times));
    return 0;
}
