// Timing program for the volume core, driven by bench/foundation_vs_peers.py, which times the
// peers on the same data and prints the ratios.
//   bench_foundation threshold VOLUME.raw W H D LOW HIGH   -> median ms of a whole-volume threshold
//   bench_foundation render VOLUME.raw MASK.raw W H D      -> median ms of one slice image
//   bench_foundation undo MASK.raw W H D                   -> bytes held by 10 snapshots
//   bench_foundation session VOLUME.raw MASK.raw W H D OUT.kiv -> ms of save + load, ms of cp, ratio

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "session/session_file.h"
#include "tools/threshold.h"
#include "tools/threshold_input.h"
#include "volume/slice_render.h"
#include "volume/volume_state.h"

namespace {

template <typename F>
double MedianMs(int runs, F&& work) {
    return bench::Median(bench::TimeRuns(runs, [&](int) { work(); }));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return 2;
    if (a[0] == "threshold" && a.size() == 7) {
        const int w = std::stoi(a[2]), h = std::stoi(a[3]), d = std::stoi(a[4]);
        bench::InstallVolume(w, h, d, bench::ReadRaw<float>(a[1], size_t(w) * h * d), {});
        tools::ThresholdTool().scope = tools::ThresholdScope::FullVolume;
        const tools::ThresholdParams p{0, 0, std::stof(a[5]), std::stof(a[6])};
        std::printf("%.3f\n", MedianMs(7, [&] { tools::ApplyThreshold(0, p, false); }));
    } else if (a[0] == "render" && a.size() == 6) {
        const int w = std::stoi(a[3]), h = std::stoi(a[4]), d = std::stoi(a[5]);
        const size_t n = size_t(w) * h * d;
        bench::InstallVolume(w, h, d, bench::ReadRaw<float>(a[1], n), bench::ReadRaw<uint8_t>(a[2], n));
        volume::Viewer().currentSlice = d / 2;
        std::vector<uint8_t> rgb;
        uint64_t tick = 0;
        const double ms = MedianMs(200, [&] {
            volume::RenderSliceImage(volume::CurrentVolume(), volume::Viewer(), tools::PreviewOf(tools::ThresholdTool()), tick += 200, rgb);
        });
        std::printf("%.4f\n", ms);
    } else if (a[0] == "undo" && a.size() == 5) {
        const int w = std::stoi(a[2]), h = std::stoi(a[3]), d = std::stoi(a[4]);
        const size_t n = size_t(w) * h * d;
        bench::InstallVolume(w, h, d, std::vector<float>(n, 0.0f), bench::ReadRaw<uint8_t>(a[1], n));
        double pushMs = 0;
        for (int i = 0; i < 10; ++i) {
            volume::CurrentVolume().editMask[size_t(i) * 4097] ^= 1;  // each snapshot a little different
            pushMs += MedianMs(1, [] { volume::PushUndoSnapshot(); });
        }
        std::printf("%zu %zu %.2f\n", volume::UndoHistory().StoredBytes(), n * 10, pushMs / 10);
    } else if (a[0] == "session" && a.size() == 7) {
        const int w = std::stoi(a[3]), h = std::stoi(a[4]), d = std::stoi(a[5]);
        const size_t n = size_t(w) * h * d;
        bench::InstallVolume(w, h, d, bench::ReadRaw<float>(a[1], n), bench::ReadRaw<uint8_t>(a[2], n));
        const std::string out = a[6];
        // Paired with `cp` of the written file, turn by turn; each starts after `sync`, so neither pays
        // for the other's write-back. The ratio is the median of the pairs' ratios.
        const std::string copyCommand = "cp '" + out + "' '" + out + ".copy'";
        std::vector<double> ours, peer, ratios;
        for (int i = 0; i < 6; ++i) {
            sync();
            ours.push_back(MedianMs(1, [&] {
                if (!session::SaveSession(out).ok || !session::LoadSession(out).ok) std::exit(1);
            }));
            sync();
            peer.push_back(MedianMs(1, [&] { if (std::system(copyCommand.c_str()) != 0) std::exit(1); }));
            if (i > 0) ratios.push_back(ours.back() / peer.back());  // the first pair warms up
        }
        auto median = [](std::vector<double> v) { std::sort(v.begin(), v.end()); return v[v.size() / 2]; };
        std::printf("%.3f %.3f %.3f\n", median({ours.begin() + 1, ours.end()}), median({peer.begin() + 1, peer.end()}),
                    median(ratios));
        std::remove((out + ".copy").c_str());
    } else {
        std::fprintf(stderr, "unknown or incomplete command\n");
        return 2;
    }
    return 0;
}
