#include "tools/region_grow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/message_box.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace tools {
namespace {

constexpr int32_t kMaxWaves = 10000;
constexpr size_t kPrefetchAhead = 24;

// The candidate test over one voxel taken from the queue; appends what grows.
struct GrowEngine {
    const volume::Volume& vol;
    float low, high, delta, support;
    VoxelBits& grown;

    template <typename Push>
    void Expand(int32_t p, Push&& push) const {
        const int32_t w = vol.width, h = vol.height, d = vol.depth;
        const int64_t slice = int64_t(w) * h;
        // Voxel counts stay below 2^31, so 32-bit unsigned division is exact (and much cheaper).
        const uint32_t row = uint32_t(p) / uint32_t(w);
        const int32_t x = int32_t(uint32_t(p) - row * uint32_t(w));
        const int32_t z = int32_t(row / uint32_t(h));
        const int32_t y = int32_t(row - uint32_t(z) * uint32_t(h));
        const float vp = vol.voxels[size_t(p)];
        const int32_t nx[6] = {x + 1, x - 1, x, x, x, x};
        const int32_t ny[6] = {y, y, y + 1, y - 1, y, y};
        const int32_t nz[6] = {z, z, z, z, z + 1, z - 1};
        for (int k = 0; k < 6; ++k) {
            if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h || nz[k] < 0 || nz[k] >= d) continue;
            const int32_t n = int32_t(nz[k] * slice + int64_t(ny[k]) * w + nx[k]);
            if (grown.test(size_t(n))) continue;
            const float v = vol.voxels[size_t(n)];
            if (!(low <= v && v <= high) || !(std::fabs(v - vp) <= delta)) continue;
            if (Support(nx[k], ny[k], nz[k], n) < support) continue;
            grown.set(size_t(n));
            push(n);
        }
    }

    // Asks for the intensities around a voxel that will be expanded soon: the grow is bound by
    // these scattered reads, not by its arithmetic.
    void Prefetch(int32_t p) const {
        const float* v = vol.voxels.data();
        const int64_t w = vol.width, slice = int64_t(vol.width) * vol.height, n = int64_t(vol.voxels.size());
        for (const int64_t q : {int64_t(p), p - w, p + w, p - slice, p + slice})
            if (q >= 0 && q < n) __builtin_prefetch(v + q);
    }

    // Fraction of n's in-volume face neighbours already grown.
    float Support(int32_t x, int32_t y, int32_t z, int32_t n) const {
        const int32_t w = vol.width, h = vol.height;
        const int64_t slice = int64_t(w) * h;
        int inside = 0, done = 0;
        auto look = [&](bool ok, int64_t index) {
            if (!ok) return;
            ++inside;
            done += grown.test(size_t(index)) ? 1 : 0;
        };
        look(x + 1 < w, n + 1);
        look(x > 0, n - 1);
        look(y + 1 < h, n + w);
        look(y > 0, n - w);
        look(z + 1 < vol.depth, n + slice);
        look(z > 0, n - slice);
        return inside == 0 ? 0.0f : float(done) / float(inside);
    }
};

GrowEngine Engine(VoxelBits& grown) {
    const GrowSettings& s = GrowTool();
    return {volume::CurrentVolume(), float(s.low), float(s.high), s.localDelta, s.support, grown};
}

void ResetRun(GrowRunState& r) {
    r.running = false;
    r.grown = VoxelBits();
    r.frontier.clear();
}

float RoundToTenth(float v) { return std::round(v * 10.0f) / 10.0f; }

}  // namespace

GrowSettings& GrowTool() {
    static GrowSettings settings;
    return settings;
}

GrowRunState& GrowRun() {
    static GrowRunState state;
    return state;
}

std::vector<int32_t> SelectedGroupSeeds() {
    const volume::Volume& vol = volume::CurrentVolume();
    std::vector<int32_t> seeds;
    const int32_t g = volume::Viewer().UsableSelection(vol.GroupCount());
    if (g < 0 || g >= volume::MaxMaskGroups) return seeds;
    const uint8_t t = uint8_t(1u << g);
    for (size_t i = 0; i < vol.editMask.size(); ++i)
        if (vol.editMask[i] & t) seeds.push_back(int32_t(i));
    return seeds;
}

void ProposeGrowRange() {
    GrowSettings& s = GrowTool();
    const volume::Volume& vol = volume::CurrentVolume();
    s.low = s.high = 0;
    const int32_t g = volume::Viewer().selectedGroup - 1;
    if (g < 0 || g >= volume::MaxMaskGroups || vol.editMask.size() != vol.voxels.size()) return;
    const uint8_t t = uint8_t(1u << g);
    double sum = 0.0, lo = 0.0, hi = 0.0;
    uint64_t n = 0;
    for (size_t i = 0; i < vol.editMask.size(); ++i) {
        if (!(vol.editMask[i] & t)) continue;
        const double v = vol.voxels[i];
        lo = n == 0 ? v : std::min(lo, v);
        hi = n == 0 ? v : std::max(hi, v);
        sum += v;
        ++n;
    }
    if (n == 0) return;
    if (!s.meanStdMode) {
        s.low = int32_t(std::floor(lo));
        s.high = int32_t(std::ceil(hi));
        return;
    }
    const double mean = sum / double(n);
    double squares = 0.0;
    for (size_t i = 0; i < vol.editMask.size(); ++i)
        if (vol.editMask[i] & t) squares += (vol.voxels[i] - mean) * (vol.voxels[i] - mean);
    const double sd = std::sqrt(squares / double(n));
    s.high = int32_t(std::trunc(mean + 2.0 * sd));
    s.low = int32_t(std::trunc(mean - 2.0 * sd));
}

VoxelBits GrowRegion(const std::vector<int32_t>& seeds) {
    const volume::Volume& vol = volume::CurrentVolume();
    VoxelBits grown(vol.voxels.size());
    std::vector<int32_t> queue;
    for (int32_t s : seeds)
        if (s >= 0 && size_t(s) < grown.size() && !grown.test(size_t(s))) {
            grown.set(size_t(s));
            queue.push_back(s);
        }
    const GrowEngine engine = Engine(grown);
    // Each wave takes what the queue held when it began; the queue is a plain vector read from
    // `head`, so a wave ends where the previous wave's appends end.
    size_t head = 0;
    for (int32_t wave = 0; head < queue.size() && wave < kMaxWaves; ++wave) {
        const size_t end = queue.size();
        for (; head < end; ++head) {
            if (head + kPrefetchAhead < queue.size()) engine.Prefetch(queue[head + kPrefetchAhead]);
            engine.Expand(queue[head], [&](int32_t n) { queue.push_back(n); });
        }
    }
    return grown;
}

void CommitGrow(const VoxelBits& grown) {
    volume::Volume& vol = volume::CurrentVolume();
    const int32_t g = volume::Viewer().UsableSelection(vol.GroupCount());
    if (g < 0 || g >= volume::MaxMaskGroups) return;
    volume::PushUndoSnapshot();
    const uint8_t t = uint8_t(1u << g);
    const uint8_t V = vol.visibleBits();
    const int32_t mode = volume::Viewer().applyMode;
    const bool noGroups = vol.groups.empty();
    const size_t n = std::min(grown.size(), vol.editMask.size());
    for (size_t i = 0; i < n; ++i) {
        if (!grown.test(i)) continue;
        uint8_t& m = vol.editMask[i];
        switch (mode) {
        case 0: if (m == 0) m = t; break;
        case 1: m = uint8_t(m | t); break;
        case 2: m = t; break;
        case 3: if (m != 0) m = uint8_t(m | t); break;
        case 4: if (m != 0) m = noGroups ? uint8_t(m | t) : uint8_t((m & ~V) | t); break;
        default: break;
        }
    }
    volume::MarkModified();
    volume::RepaintViewer();
}

void GrowStep() {
    const volume::Volume& vol = volume::CurrentVolume();
    GrowRunState& run = GrowRun();
    if (vol.voxels.empty()) return;
    if (run.grown.size() != vol.voxels.size()) {
        run.grown = VoxelBits(vol.voxels.size());
        run.frontier.clear();
    }
    if (run.frontier.empty()) {
        const std::vector<int32_t> seeds = SelectedGroupSeeds();
        if (seeds.empty()) {
            platform::ShowMessage(nullptr, "No seeds found for region grow.", "Region Grow Step",
                                  platform::MessageIcon::Warning);
            run.running = false;  // nothing to continue
            return;
        }
        run.grown.clear();
        for (int32_t s : seeds) {
            run.grown.set(size_t(s));
            run.frontier.push_back(s);
        }
    }
    const GrowEngine engine = Engine(run.grown);
    for (int32_t budget = GrowTool().stepCount; !run.frontier.empty() && budget >= 1; --budget) {
        const int32_t p = run.frontier.front();
        run.frontier.pop_front();
        engine.Expand(p, [&](int32_t n) { run.frontier.push_back(n); });
    }
    if (volume::Hooks().regenerateMeshes) volume::Hooks().regenerateMeshes();
    CommitGrow(run.grown);
    if (run.frontier.empty()) ResetRun(run);
}

void GrowDialogOpened() {
    volume::PushUndoSnapshot();
    ProposeGrowRange();
}

void ToggleGrowIntensityMode() {
    GrowTool().meanStdMode = !GrowTool().meanStdMode;
    ProposeGrowRange();
}

void ToggleGrowRunMode() {
    GrowSettings& s = GrowTool();
    s.runMode = s.runMode == GrowRunMode::Full ? GrowRunMode::Interactive : GrowRunMode::Full;
    ResetRun(GrowRun());
    GrowDialogOpened();
}

void AdjustGrowLow(int direction) { GrowTool().low += direction < 0 ? -1 : 1; }
void AdjustGrowHigh(int direction) { GrowTool().high += direction < 0 ? -1 : 1; }

void AdjustGrowSupport(int direction) {
    float& v = GrowTool().support;
    v = std::clamp(RoundToTenth(v + (direction < 0 ? -0.1f : 0.1f)), 0.0f, 1.0f);
}

void AdjustGrowLocalDelta(int direction) {
    float& v = GrowTool().localDelta;
    v = std::clamp(v + (direction < 0 ? -5.0f : 5.0f), 1.0f, 500.0f);
}

void AdjustGrowStepCount(int direction) {
    GrowSettings& s = GrowTool();
    const int64_t next = int64_t(s.stepCount) + (direction < 0 ? -s.stepUnit : s.stepUnit);
    s.stepCount = int32_t(std::clamp<int64_t>(next, 1, 1000));
}

void CycleGrowStepUnit() {
    int32_t& u = GrowTool().stepUnit;
    u = u == 1 ? 10 : u == 10 ? 100 : 1;
}

bool GrowApplyPressed() {
    GrowRunState& run = GrowRun();
    if (GrowTool().runMode == GrowRunMode::Full) {
        const std::vector<int32_t> seeds = SelectedGroupSeeds();
        if (!seeds.empty()) CommitGrow(GrowRegion(seeds));
        ResetRun(run);
        return true;
    }
    run.running = true;
    GrowStep();
    return false;
}

void StopGrow() { ResetRun(GrowRun()); }

const char* GrowIntensityModeText(const GrowSettings& s) { return s.meanStdMode ? "Mean +/- K*std" : "Min-Max"; }
const char* GrowRunModeText(const GrowSettings& s) {
    return s.runMode == GrowRunMode::Full ? "Full" : "Interactive";
}
const char* GrowApplyText(const GrowRunState& r) { return r.running ? "Continue" : "Apply"; }
const char* GrowCancelText(const GrowRunState& r) { return r.running ? "Stop" : "Cancel"; }

std::string GrowSupportText(const GrowSettings& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", double(s.support));
    return text;
}

std::string GrowLocalDeltaText(const GrowSettings& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", double(s.localDelta));
    return text;
}

std::string GrowStepUnitText(const GrowSettings& s) { return "x" + std::to_string(s.stepUnit); }

}  // namespace tools
