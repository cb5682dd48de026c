#pragma once
// Shared pieces of the timing programs: reading the raw arrays a peer script generated, installing
// them as the volume, and timing repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "volume/volume_state.h"

namespace bench {

// `count` values of T from a raw file; exits with a message when the file is short.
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

// Milliseconds of each of `runs` calls work(i), sorted ascending. `prepare(i)` runs untimed first.
template <typename Work, typename Prepare>
std::vector<double> TimeRuns(int runs, Work&& work, Prepare&& prepare) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        const auto start = std::chrono::steady_clock::now();
        work(i);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

template <typename Work>
std::vector<double> TimeRuns(int runs, Work&& work) {
    return TimeRuns(runs, std::forward<Work>(work), [](int) {});
}

// Installs a volume with display window -1000..1000 and `groups` visible groups "a", "b", ...
// (colours 0, 1, ...).
inline void InstallVolume(int w, int h, int d, std::vector<float> voxels, std::vector<uint8_t> mask, int groups = 3) {
    volume::VolumeData data;
    data.width = w;
    data.height = h;
    data.depth = d;
    data.minValue = -1000;
    data.maxValue = 1000;
    data.voxels = std::move(voxels);
    data.mask = std::move(mask);
    for (int g = 0; g < groups; ++g) data.groups.push_back({std::string(1, char('a' + g)), uint8_t(g), true});
    volume::SetVolume(std::move(data));
}

inline double Median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }
inline double Percentile95(const std::vector<double>& sorted) { return sorted[sorted.size() * 95 / 100]; }

}  // namespace bench
