// Timing program for the mask tools, driven by bench/tools_vs_scipy.py, which times
// scipy.ndimage on the same data and prints the ratios.
//   bench_tools_ops OP VOLUME.raw MASK.raw W H D RUNS -> median ms of OP on group 0 (bit 0)
// OP: islands (ApplyIslands, remove islands smaller than 100), closing4 (3D closing, radius 4),
// solidify6 (3D solidify, 6-connected), smoothing (3D, Strong), grow (one-shot region grow from
// group 0 with the range 0..100, then its commit). The mask is restored between runs, untimed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tools/islands.h"
#include "tools/modify.h"
#include "tools/region_grow.h"
#include "volume/volume_state.h"

namespace {

template <typename T>
std::vector<T> ReadRaw(const std::string& path, size_t count) {
    std::vector<T> data(count);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(count * sizeof(T)))) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return data;
}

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
    data.voxels = ReadRaw<float>(argv[2], count);
    data.mask = ReadRaw<uint8_t>(argv[3], count);
    data.groups = {{"a", 0, true}};
    const std::vector<uint8_t> original = data.mask;
    if (!volume::SetVolume(std::move(data))) return 1;
    volume::Viewer().selectedGroup = 1;

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        volume::CurrentVolume().editMask = original;
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%.1f\n", times[times.size() / 2]);
    return 0;
}
