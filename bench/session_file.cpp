// Timing program paired with session_vs_cat.py:
//   bench_session_file save PATH W H D   builds a CT-like volume with a three-group mask (untimed),
//                                        then prints the milliseconds of SaveSession(PATH)
//   bench_session_file load PATH         prints the milliseconds of LoadSession(PATH)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "session/session_file.h"

namespace {

// The mask sets three overlapping bits, so a mask byte ranges from 0 to 7.
void InstallBody(int w, int h, int d) {
    const size_t count = size_t(w) * h * d;
    std::vector<float> voxels(count);
    std::vector<uint8_t> mask(count);
    // A fixed seed makes every save write the same data; the top 6 bits (noise >> 26) add 0..63 to
    // each voxel.
    uint32_t noise = 1;
    for (size_t i = 0; i < count; ++i) {
        // z is never used, so every slice is identical.
        const int x = int(i % size_t(w)) - w / 2, y = int(i / size_t(w) % size_t(h)) - h / 2;
        noise = noise * 1664525u + 1013904223u;
        const bool inside = x * x + y * y < (w / 3) * (w / 3);
        voxels[i] = (inside ? 40.0f : -1000.0f) + float(noise >> 26);
        // For x = 5, y = 5 inside the body, the byte is 1 | 2 | 4 = 7.
        mask[i] = uint8_t(inside && x > 0 ? 1 : 0) | uint8_t(inside && y > 0 ? 2 : 0) | uint8_t(x * x + y * y < 400 ? 4 : 0);
    }
    bench::InstallVolume(w, h, d, std::move(voxels), std::move(mask));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string op = argc > 2 ? argv[1] : "";
    if (!((op == "save" && argc == 6) || (op == "load" && argc == 3))) {
        std::fprintf(stderr, "usage: bench_session_file save PATH W H D | load PATH\n");
        return 2;
    }
    // The volume is built before the clock starts, so only SaveSession is timed; load reads
    // whatever PATH already holds.
    if (op == "save") InstallBody(std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    const auto start = std::chrono::steady_clock::now();
    const session::SessionResult r = op == "save" ? session::SaveSession(argv[2]) : session::LoadSession(argv[2]);
    const auto end = std::chrono::steady_clock::now();
    if (!r.ok) {
        std::fprintf(stderr, "%s\n", r.message.c_str());
        return 1;
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::milli>(end - start).count());
    return 0;
}
