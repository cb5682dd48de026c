// AI inference timing: how much the work around the model (preprocessing, tiling, accumulation,
// label write-back) adds to the model's own Run calls, measured in the same run.
//   3D patch inference of a 256x256x128 volume with a 64^3 patch model (serial, then parallel)
//   2D batched inference of 512x512x100 with a 512x512 model
//   peak memory of the 3D patch run against the volume plus one score grid per class
// Usage: bench_ai_inference [SOURCE_DIR]   (run under nice -n 10)

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <time.h>

#include "ai/ai_model.h"
#include "ai/inference.h"
#include "ai/label_writeback.h"
#include "ai/patch_tiling.h"
#include "ai/preprocess.h"
#include "bench_support.h"
#include "platform/system.h"
#include "volume/volume_state.h"

namespace {

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Resident and peak resident set in MiB (from /proc/self/status).
double StatusMiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
    return 0.0;
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A textured ellipsoid body in air, like a CT: -1000 outside, soft tissue and brighter parts inside.
std::vector<float> Body(int w, int h, int d) {
    std::vector<float> v(size_t(w) * size_t(h) * size_t(d));
    size_t i = 0;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double dx = (x - w / 2.0) / (w * 0.47), dy = (y - h / 2.0) / (h * 0.47), dz = (z - d / 2.0) / (d * 0.49);
                const bool inside = dx * dx + dy * dy + dz * dz < 1.0;
                v[i++] = inside ? float(40.0 + 300.0 * std::sin(x * 0.11) * std::cos(y * 0.07 + z * 0.05)) : -1000.0f;
            }
    return v;
}

// Wall and CPU time of the whole operation and of its Run calls. On a shared machine the CPU
// times of the calling thread are the steadier measure of what the work around the model costs
// (with one intra-op thread the model runs on the calling thread).
struct Timing {
    double wholeMs = 0, runMs = 0, wholeCpuMs = 0, runCpuMs = 0;
    int64_t runs = 0;
};

Timing Time(bool patch, ai::PatchExecution execution, bool threeD) {
    volume::UndoHistory().Clear();
    volume::Volume& vol = volume::CurrentVolume();
    vol.editMask.assign(vol.editMask.size(), 0);
    ai::InferenceRequest request;
    request.patch = patch;
    request.execution = execution;
    request.sliceLow = -1000;
    request.sliceHigh = 1000;
    platform::NullProgressSink progress;
    ai::ResetRawRunClock();
    const auto start = std::chrono::steady_clock::now();
    const int64_t cpuStart = ai::ThreadCpuNanoseconds();
    const ai::InferenceOutcome out = threeD ? ai::Run3dInference(request, progress) : ai::Run2dInference(request, progress);
    const int64_t cpuEnd = ai::ThreadCpuNanoseconds();
    const auto end = std::chrono::steady_clock::now();
    if (out.message) {
        std::fprintf(stderr, "inference failed: %s\n", out.message->text.c_str());
        std::exit(1);
    }
    const ai::RunClock clock = ai::RawRunClock();
    return {Ms(start, end), double(clock.nanoseconds) / 1e6, double(cpuEnd - cpuStart) / 1e6,
            double(clock.cpuNanoseconds) / 1e6, clock.runs};
}

void Load(const std::string& path, uint32_t hardwareThreads) {
    if (!ai::LoadAiModel(path, false, hardwareThreads)) std::exit(1);
    ai::AiDialogModel().classMap = {{0, 0}, {1, 1}};  // background, and one organ into the first group
}

// Where the time around the model goes in the 3D patch path, stage by stage.
void Breakdown3d() {
    const volume::Volume& vol = volume::CurrentVolume();
    auto t = std::chrono::steady_clock::now();
    auto lap = [&t](const char* what) {
        const auto now = std::chrono::steady_clock::now();
        std::printf("  %-28s %7.1f ms\n", what, Ms(t, now));
        t = now;
    };
    volume::PushUndoSnapshot();
    lap("undo snapshot");
    ai::WorkGrid grid = ai::EightBitWindow(vol);
    lap("eight-bit window");
    ai::CropInfo crop;
    ai::CropWorkGrid(grid, vol, {}, crop);
    lap("body box and crop");
    const float ov = ai::PatchOverlap(grid.width, grid.height, grid.depth, 64, 64, 64, 0.5f);
    const auto xs = ai::PatchStarts(grid.width, 64, ov), ys = ai::PatchStarts(grid.height, 64, ov),
               zs = ai::PatchStarts(grid.depth, 64, ov);
    ai::ScoreAccumulator acc({grid.width, grid.height, grid.depth}, {64, 64, 64}, 2, xs, ys, zs);
    lap("accumulator");
    std::vector<float> patch(64 * 64 * 64), output(2 * 64 * 64 * 64, 0.25f);
    for (int32_t z : zs)
        for (int32_t y : ys)
            for (int32_t x : xs) {
                for (int32_t k = 0; k < 64 * 64; ++k) {
                    const int32_t pz = k / 64, py = k % 64;
                    if (z + pz < grid.depth && y + py < grid.height) {
                        const float* src = grid.values.data() +
                                           (size_t(z + pz) * size_t(grid.height) + size_t(y + py)) * size_t(grid.width) + size_t(x);
                        std::copy(src, src + std::min(64, grid.width - x), patch.data() + size_t(k) * 64);
                    }
                }
                acc.Accumulate(output.data(), x, y, z);
            }
    char text[64];
    std::snprintf(text, sizeof text, "%zu x extract+accumulate", xs.size() * ys.size() * zs.size());
    lap(text);
    const std::vector<uint16_t> labels = acc.Labels();
    lap("labels");
    volume::Volume& target = volume::CurrentVolume();
    ai::MergeLabels(target, labels.data(), labels.size(), 0, {0, 1}, 0);
    lap("merge (uncropped size)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string source = argc > 1 ? argv[1] : platform::ExecutableDir() + "/../..";
    const std::string models = (std::filesystem::temp_directory_path() / "quorvel-bench-ai-models").string();
    const std::string generate = "/usr/bin/python3 '" + source + "/tools/make_onnx_models.py' '" + models + "'";
    if (std::system(generate.c_str()) != 0 || !ai::InitAiEnvironment()) return 1;

    bench::InstallVolume(256, 256, 128, Body(256, 256, 128), {});
    const double volumeMiB = StatusMiB("VmRSS:");
    Load(models + "/bench3d_64.onnx", 1);
    Time(false, ai::PatchExecution::Serial, true);  // warm-up: one whole-grid run of the resampled volume

    ResetPeak();
    const double before = StatusMiB("VmRSS:");
    const Timing serial = Time(true, ai::PatchExecution::Serial, true);
    const double peak = StatusMiB("VmHWM:");
    std::printf("3D patch 256x256x128, 64^3 patches, serial (1 session x 1 thread): %.0f ms, %lld Run calls %.0f ms, "
                "ratio %.3f; CPU %.0f ms vs Run calls' CPU %.0f ms, ratio %.3f\n",
                serial.wholeMs, static_cast<long long>(serial.runs), serial.runMs, serial.wholeMs / serial.runMs,
                serial.wholeCpuMs, serial.runCpuMs, serial.wholeCpuMs / serial.runCpuMs);

    std::printf("3D patch stages around the model:\n");
    Breakdown3d();

    Load(models + "/bench3d_64.onnx", 2);
    const double cpuBefore = ProcessCpuMs();
    const Timing parallel = Time(true, ai::PatchExecution::Parallel, true);
    const double parallelCpu = ProcessCpuMs() - cpuBefore;
    std::printf("3D patch parallel (2 sessions x 1 thread): %.0f ms, speedup over serial %.2f; process CPU %.0f ms "
                "(serial %.0f ms)\n",
                parallel.wholeMs, serial.wholeMs / parallel.wholeMs, parallelCpu, serial.wholeCpuMs);

    const double voxels = 256.0 * 256.0 * 128.0;
    const double reference = (voxels * (sizeof(float) + 1) + 2 * voxels * sizeof(float)) / (1024.0 * 1024.0);
    std::printf("3D patch peak memory: process peak %.0f MiB (%.0f MiB before the run, of which %.0f MiB before the "
                "model was loaded); volume + mask + 2 score grids = %.0f MiB; peak / that = %.2f, run's own growth / "
                "that = %.2f\n",
                peak, before, volumeMiB, reference, peak / reference, (peak - before) / reference);

    bench::InstallVolume(512, 512, 100, Body(512, 512, 100), {});
    Load(models + "/bench2d_512.onnx", 1);
    Time(false, ai::PatchExecution::Automatic, false);
    const Timing twoD = Time(false, ai::PatchExecution::Automatic, false);
    std::printf("2D batched 512x512x100 (1 session x 1 thread): %.0f ms, %lld Run calls %.0f ms, ratio %.3f; CPU %.0f ms "
                "vs Run calls' CPU %.0f ms, ratio %.3f\n",
                twoD.wholeMs, static_cast<long long>(twoD.runs), twoD.runMs, twoD.wholeMs / twoD.runMs, twoD.wholeCpuMs,
                twoD.runCpuMs, twoD.wholeCpuMs / twoD.runCpuMs);
    std::filesystem::remove_all(models);
    return 0;
}
