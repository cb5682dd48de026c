#pragma once
// Shared pieces of the timing programs: reading the raw arrays a peer script generated, and
// timing repeated runs.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

inline double Median(const std::vector<double>& sorted) { return sorted[sorted.size() / 2]; }
inline double Percentile90(const std::vector<double>& sorted) { return sorted[sorted.size() * 9 / 10]; }

}  // namespace bench
