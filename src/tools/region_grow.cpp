#include "tools/region_grow.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/message_box.h"
#include "platform/two_threads.h"
#include "volume/document.h"
#include "volume/volume_state.h"

namespace tools {
namespace {

constexpr int32_t kMaxWaves = 10000;
constexpr size_t kPrefetchAhead = 24;

// Whether the grow may step from a voxel of intensity `from` to a neighbour of intensity `to`:
// the neighbour in range and the step within the delta (InnerStepsVector repeats it on four
// voxels at a time).
struct StepRule {
    float low, high, delta;
    bool Allows(float from, float to) const { return (low <= to) & (to <= high) & (std::fabs(to - from) <= delta); }
};

StepRule StepRuleOf(const GrowSettings& s) { return {float(s.low), float(s.high), s.localDelta}; }

// The candidate test over one voxel taken from the queue; appends what grows.
struct GrowEngine {
    const volume::Volume& vol;
    StepRule step;
    float support;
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
            if (!step.Allows(vp, v)) continue;
            if (Support(nx[k], ny[k], nz[k], n) < support) continue;
            grown.set(size_t(n));
            push(n);
        }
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
    return {volume::CurrentVolume(), StepRuleOf(s), s.support, grown};
}

void ResetRun(GrowRunState& r) {
    r.running = false;
    r.grown = VoxelBits();
    r.frontier.clear();
}

// The one-shot grow visits tens of millions of voxels. What decides whether a neighbour may join
// from a voxel (inside the volume, in range, step within the delta) depends only on the two
// intensities, so it is worked out beforehand for every voxel in one streaming pass on both cores:
// the grow itself then reads one byte per voxel instead of scattered floats. Bits 0..5 of the
// byte allow the step to the six face neighbours in GrowEngine's order; the two others:
enum : uint8_t {
    Grown = 1u << 6,     // set by the grow (kept here too, so one cache line serves both)
    NearFace = 1u << 7,  // the voxel or one of its neighbours lies on a face of the volume
};

uint8_t StepsOfFaceVoxel(const volume::Volume& vol, const StepRule& rule, int32_t x, int32_t y, int32_t z) {
    const int32_t w = vol.width, h = vol.height, d = vol.depth;
    const int64_t slice = int64_t(w) * h, p = z * slice + int64_t(y) * w + x;
    const float* v = vol.voxels.data();
    const bool inside[6] = {x + 1 < w, x > 0, y + 1 < h, y > 0, z + 1 < d, z > 0};
    const int64_t offset[6] = {1, -1, w, -w, slice, -slice};
    uint8_t bits = NearFace;
    for (int k = 0; k < 6; ++k)
        if (inside[k] && rule.Allows(v[p], v[p + offset[k]])) bits = uint8_t(bits | (1u << k));
    return bits;
}

// The six neighbours of an inner voxel's row, and what `near` adds to every byte.
struct InnerRow {
    const float *c, *up, *down, *front, *back;
    uint8_t near;
};

// Steps of the inner voxels x .. end-1 of a row, the plain way.
void InnerSteps(const StepRule& rule, const InnerRow& r, int32_t x, int32_t end, uint8_t* bits) {
    for (; x < end; ++x) {
        const float v = r.c[x];
        bits[x] = uint8_t(rule.Allows(v, r.c[x + 1]) | rule.Allows(v, r.c[x - 1]) << 1 | rule.Allows(v, r.up[x]) << 2 |
                          rule.Allows(v, r.down[x]) << 3 | rule.Allows(v, r.front[x]) << 4 |
                          rule.Allows(v, r.back[x]) << 5 | r.near);
    }
}

#if defined(__SSE2__)
// Sixteen inner voxels at a time with the same single-precision tests as StepRule::Allows;
// returns where the plain loop takes over.
int32_t InnerStepsVector(const StepRule& rule, const InnerRow& r, int32_t x, int32_t end, uint8_t* bits) {
    const __m128 low = _mm_set1_ps(rule.low), high = _mm_set1_ps(rule.high), delta = _mm_set1_ps(rule.delta);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128i near = _mm_set1_epi32(r.near);
    const auto allowed = [&](__m128 from, const float* to, int bit) {
        const __m128 t = _mm_loadu_ps(to);
        const __m128 inRange = _mm_and_ps(_mm_cmple_ps(low, t), _mm_cmple_ps(t, high));
        const __m128 step = _mm_cmple_ps(_mm_and_ps(_mm_sub_ps(t, from), magnitude), delta);
        return _mm_and_si128(_mm_castps_si128(_mm_and_ps(inRange, step)), _mm_set1_epi32(1 << bit));
    };
    const auto four = [&](int32_t at) {
        const __m128 v = _mm_loadu_ps(r.c + at);
        const __m128i a = _mm_or_si128(allowed(v, r.c + at + 1, 0), allowed(v, r.c + at - 1, 1));
        const __m128i b = _mm_or_si128(allowed(v, r.up + at, 2), allowed(v, r.down + at, 3));
        const __m128i c = _mm_or_si128(allowed(v, r.front + at, 4), allowed(v, r.back + at, 5));
        return _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, near));
    };
    for (; x + 16 <= end; x += 16) {
        const __m128i first = _mm_packs_epi32(four(x), four(x + 4));
        const __m128i second = _mm_packs_epi32(four(x + 8), four(x + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bits + x), _mm_packus_epi16(first, second));
    }
    return x;
}
#endif

void StepsOfSlices(const volume::Volume& vol, const StepRule& rule, int32_t zBegin, int32_t zEnd, uint8_t* out) {
    const int32_t w = vol.width, h = vol.height, d = vol.depth;
    const int64_t slice = int64_t(w) * h;
    for (int32_t z = zBegin; z < zEnd; ++z)
        for (int32_t y = 0; y < h; ++y) {
            const int64_t row = z * slice + int64_t(y) * w;
            uint8_t* bits = out + row;
            if (z == 0 || z == d - 1 || y == 0 || y == h - 1 || w < 3) {
                for (int32_t x = 0; x < w; ++x) bits[x] = StepsOfFaceVoxel(vol, rule, x, y, z);
                continue;
            }
            const float* c = vol.voxels.data() + row;
            const InnerRow inner{c, c + w, c - w, c + slice, c - slice,
                                 uint8_t(z == 1 || z == d - 2 || y == 1 || y == h - 2 ? NearFace : 0)};
            bits[0] = StepsOfFaceVoxel(vol, rule, 0, y, z);
            int32_t x = 1;
#if defined(__SSE2__)
            x = InnerStepsVector(rule, inner, x, w - 1, bits);
#endif
            InnerSteps(rule, inner, x, w - 1, bits);
            bits[1] |= NearFace;
            bits[w - 2] |= NearFace;
            bits[w - 1] = StepsOfFaceVoxel(vol, rule, w - 1, y, z);
        }
}

struct FreeBytes {
    void operator()(uint8_t* p) const { std::free(p); }
};
using StateBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// Every byte is written by the pass, so the buffer is not cleared first (clearing would touch all
// its pages on one core). The grow reads it all over: on huge pages, where the system offers
// them, its reads do not also miss the address translation cache.
StateBytes AllowedSteps(const volume::Volume& vol, const StepRule& rule) {
    constexpr size_t HugePage = size_t(2) << 20;
    const size_t bytes = (vol.voxels.size() + HugePage - 1) / HugePage * HugePage;
    StateBytes steps(static_cast<uint8_t*>(std::aligned_alloc(HugePage, bytes)));
    if (!steps) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
    madvise(steps.get(), bytes, MADV_HUGEPAGE);
#endif
    const int32_t middle = vol.depth / 2;
    platform::RunOnTwoThreads([&](int part) {  // the parts allocate nothing and cannot fail
        StepsOfSlices(vol, rule, part == 0 ? middle : 0, part == 0 ? vol.depth : middle, steps.get());
    });
    return steps;
}

// First-in first-out list of voxel indices held in blocks; a block taken out is reused, so the
// memory held follows the frontier rather than everything grown.
class VoxelQueue {
public:
    bool empty() const { return taken_ == pushed_; }
    uint64_t size() const { return pushed_ - taken_; }
    void push(int32_t v) {
        if (blocks_.empty() || blocks_.back().size() == Block) {
            blocks_.push_back(spare_.empty() ? std::vector<int32_t>() : std::move(spare_.back()));
            if (!spare_.empty()) spare_.pop_back();
            blocks_.back().clear();
            blocks_.back().reserve(Block);
        }
        blocks_.back().push_back(v);
        ++pushed_;
    }
    int32_t pop() {
        if (front_ == Block) {
            spare_.push_back(std::move(blocks_.front()));
            blocks_.pop_front();
            front_ = 0;
        }
        ++taken_;
        return blocks_.front()[front_++];
    }
    // An entry soon to be taken, when it is in the front block (for prefetching).
    const int32_t* ahead(size_t distance) const {
        const std::vector<int32_t>& block = blocks_.front();
        return front_ + distance < block.size() ? &block[front_ + distance] : nullptr;
    }

private:
    static constexpr size_t Block = size_t(1) << 16;
    std::deque<std::vector<int32_t>> blocks_;
    std::vector<std::vector<int32_t>> spare_;
    size_t front_ = 0;
    uint64_t pushed_ = 0, taken_ = 0;
};

// The one-shot grow in waves over the precomputed steps: the same voxels in the same order as
// GrowEngine, so the same result.
class WaveGrow {
public:
    WaveGrow(const volume::Volume& vol, uint8_t* state, float support)
        : vol_(vol), state_(state), count_(vol.voxels.size()), support_(support) {
        const int64_t w = vol.width, slice = w * vol.height;
        const int64_t offsets[6] = {1, -1, w, -w, slice, -slice};
        std::copy(offsets, offsets + 6, offset_);
        // Inside the volume a candidate has six neighbours, one of which (where it is reached
        // from) is grown: the least count that passes, by the same float comparison as elsewhere.
        innerNeed_ = 7;
        for (int done = 6; done >= 0; --done)
            if (!(float(done) / 6.0f < support)) innerNeed_ = done;
    }

    void Run(const std::vector<int32_t>& seeds) {
        for (int32_t s : seeds)
            if (s >= 0 && size_t(s) < count_ && !(state_[s] & Grown)) {
                state_[s] |= Grown;
                queue_.push(s);
            }
        for (int32_t wave = 0; !queue_.empty() && wave < kMaxWaves; ++wave)
            for (uint64_t left = queue_.size(); left > 0; --left) {
                if (const int32_t* soon = queue_.ahead(kPrefetchAhead)) Prefetch(*soon);
                const int64_t p = queue_.pop();
                const uint8_t allowed = state_[p];
                for (int k = 0; k < 6; ++k) {
                    if (!(allowed & (1u << k))) continue;
                    const int64_t n = p + offset_[k];
                    if (state_[n] & Grown) continue;
                    if (allowed & NearFace ? !SupportedNearFace(n) : !SupportedInside(n, k ^ 1)) continue;
                    state_[n] |= Grown;
                    queue_.push(int32_t(n));
                }
            }
    }

private:
    // Asks for the lines that expanding a voxel soon will read; the grow is bound by these
    // scattered reads, not by its arithmetic.
    void Prefetch(int64_t p) const {
        for (const int64_t q : {p, p - offset_[2], p + offset_[2], p - offset_[4], p + offset_[4]})
            if (q >= 0 && size_t(q) < count_) __builtin_prefetch(state_ + q);
    }

    // For a candidate with all six neighbours inside the volume, reached through its neighbour
    // `from` (grown). The others are read nearest first, as their lines are likeliest to be at
    // hand, and only until the outcome is known.
    bool SupportedInside(int64_t n, int from) const {
        int done = 1, unread = 5;
        for (int k = 0; k < 6 && done < innerNeed_ && done + unread >= innerNeed_; ++k) {
            if (k == from) continue;
            done += (state_[n + offset_[k]] & Grown) != 0;
            --unread;
        }
        return done >= innerNeed_;
    }

    bool SupportedNearFace(int64_t n) const {
        const uint32_t w = uint32_t(vol_.width), h = uint32_t(vol_.height);
        const uint32_t row = uint32_t(n) / w, x = uint32_t(n) - row * w, z = row / h, y = row - z * h;
        const bool inside[6] = {x + 1 < w, x > 0, y + 1 < h, y > 0, z + 1 < uint32_t(vol_.depth), z > 0};
        int count = 0, done = 0;
        for (int k = 0; k < 6; ++k)
            if (inside[k]) ++count, done += (state_[n + offset_[k]] & Grown) != 0;
        return !((count == 0 ? 0.0f : float(done) / float(count)) < support_);
    }

    const volume::Volume& vol_;
    uint8_t* state_;
    size_t count_;
    float support_;
    int64_t offset_[6];
    int innerNeed_;
    VoxelQueue queue_;
};

// The Grown bits of the state as one bit per voxel.
VoxelBits GrownBits(const uint8_t* state, size_t count) {
    VoxelBits grown(count);
    uint64_t* words = grown.words();
    const size_t wholeWords = count / 64;
    for (size_t i = 0; i < wholeWords; ++i) {
        const uint8_t* bytes = state + i * 64;
        uint64_t word = 0;
#if defined(__SSE2__)
        // Shifting moves each byte's Grown bit to its top bit, which movemask gathers.
        for (int part = 0; part < 4; ++part) {
            const __m128i v = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part)), 1);
            word |= uint64_t(uint32_t(_mm_movemask_epi8(v)) & 0xFFFFu) << (16 * part);
        }
#else
        for (int b = 0; b < 64; ++b) word |= uint64_t((bytes[b] & Grown) != 0) << b;
#endif
        words[i] = word;
    }
    for (size_t i = wholeWords * 64; i < count; ++i)
        if (state[i] & Grown) grown.set(i);
    return grown;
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
    const uint8_t* mask = vol.editMask.data();
    const size_t count = vol.editMask.size();
    size_t i = 0;
    // Groups are small next to the volume: eight bytes without the bit are passed over at once.
    for (constexpr uint64_t ones = 0x0101010101010101ull; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, mask + i, 8);
        if (!(word & t * ones)) continue;
        for (size_t k = i; k < i + 8; ++k)
            if (mask[k] & t) seeds.push_back(int32_t(k));
    }
    for (; i < count; ++i)
        if (mask[i] & t) seeds.push_back(int32_t(i));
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
    if (vol.voxels.empty()) return VoxelBits();
    const GrowSettings& s = GrowTool();
    const StateBytes state = AllowedSteps(vol, StepRuleOf(s));
    WaveGrow(vol, state.get(), s.support).Run(seeds);
    return GrownBits(state.get(), vol.voxels.size());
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
    const auto apply = [&](auto rule) {
        const uint64_t* words = grown.words();
        for (size_t base = 0; base < n; base += 64) {
            uint64_t word = words[base / 64];
            if (n - base < 64) word &= (uint64_t(1) << (n - base)) - 1;
            for (; word; word &= word - 1) {
                uint8_t& m = vol.editMask[base + size_t(__builtin_ctzll(word))];
                m = rule(m);
            }
        }
    };
    switch (mode) {
    case 0: apply([t](uint8_t m) { return m == 0 ? t : m; }); break;
    case 1: apply([t](uint8_t m) { return uint8_t(m | t); }); break;
    case 2: apply([t](uint8_t) { return t; }); break;
    case 3: apply([t](uint8_t m) { return m != 0 ? uint8_t(m | t) : m; }); break;
    case 4:
        apply([t, V, noGroups](uint8_t m) {
            return m == 0 ? m : noGroups ? uint8_t(m | t) : uint8_t((m & ~V) | t);
        });
        break;
    default: break;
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
