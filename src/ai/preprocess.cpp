/*
 * Builds the float work grid that a segmentation model reads from a volume, and maps the results
 * back. PrepareNnUnetVolume copies the voxels, permutes the axes with Transpose and normalises
 * intensities with Normalize. It then resamples to the sidecar's target spacing with
 * ResampleToSpacing, always mirroring x and y, and records the transpose and mirror in the
 * result's geometry. CropWorkGrid later uses that geometry to cut the grid down to the body box
 * that NonzeroBox finds in the volume. UncropLabels uses the CropInfo that CropWorkGrid fills to
 * place labels back at full size, while EightBitWindow and SliceWindowNormalize are separate
 * intensity mappings.
 */
#include "ai/preprocess.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace ai {
namespace {

// A spacing that is zero, negative, infinite or NaN is treated as 1, so the size ratios in
// SpacingSizes stay finite and positive.
float UsableSpacing(float s) { return std::isfinite(s) && s > 0.0f ? s : 1.0f; }

// Output axis i takes the size and memory stride of input axis t[i], so walking the output in x,
// y, z order gathers input voxels through strides. For a 4x5x6 grid and t = {2, 0, 1}, the result
// is 6x4x5 and output (a, b, c) reads input index a*20 + b*1 + c*4. t must hold each of 0, 1 and 2
// exactly once.
WorkGrid Transpose(const WorkGrid& g, const std::array<int32_t, 3>& t) {
    // The identity order returns a copy and does no stride arithmetic.
    if (t == std::array<int32_t, 3>{0, 1, 2}) return g;
    const std::array<int32_t, 3> n{g.width, g.height, g.depth};
    const std::array<size_t, 3> stride{1, size_t(g.width), size_t(g.width) * size_t(g.height)};
    WorkGrid out;
    out.width = n[size_t(t[0])];
    out.height = n[size_t(t[1])];
    out.depth = n[size_t(t[2])];
    out.values.resize(out.Count());
    const size_t sa = stride[size_t(t[0])], sb = stride[size_t(t[1])], sc = stride[size_t(t[2])];
    size_t i = 0;
    for (int32_t c = 0; c < out.depth; ++c)
        for (int32_t b = 0; b < out.height; ++b) {
            const float* src = g.values.data() + size_t(c) * sc + size_t(b) * sb;
            for (int32_t a = 0; a < out.width; ++a) out.values[i++] = src[size_t(a) * sa];
        }
    return out;
}

// Mean and standard deviation of the selected values, in double precision; the mean is rounded
// to float before the variance, and the variance floored at 1e-8.
template <typename Select>
std::pair<float, float> MeanAndStd(const std::vector<float>& v, Select selected) {
    double sum = 0.0, sumsq = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (!selected(i)) continue;
        sum += v[i];
        sumsq += double(v[i]) * double(v[i]);
        ++n;
    }
    // An empty selection yields mean 0 and deviation 1, so normalising with them leaves the values
    // unchanged.
    if (n == 0) return {0.0f, 1.0f};
    const float mean = float(sum / double(n));
    // A one-pass formula, mean of squares minus squared mean; float rounding can push it slightly
    // below zero.
    const double variance = sumsq / double(n) - double(mean) * double(mean);
    return {mean, float(std::sqrt(std::max(variance, 1e-8)))};
}

void Normalize(std::vector<float>& v, const NnUnetSidecar& s) {
    switch (s.normalization) {
    case NormalizationKind::None: return;
    case NormalizationKind::CT: {
        // Each value is clipped to the stored 0.5 and 99.5 percentiles, then standardised with the
        // stored mean and deviation. With p0 = -1000, p1 = 1000, mean 50 and std 100, an input of
        // 3000 becomes (1000 - 50) / 100 = 9.5.
        const auto [p0, p1, mean, stdev] = s.ctStats;
        const float d = std::max(stdev, 1e-8f);
        for (float& x : v) x = (std::min(std::max(x, p0), p1) - mean) / d;
        return;
    }
    case NormalizationKind::ZScore: {
        // The mask applies only when the sidecar asks for it and some voxel is nonzero; an
        // all-zero volume falls back to statistics over every voxel. With the mask, values {0, 0,
        // 2, 4} give mean 3 and deviation 1, hence {0, 0, -1, 1}.
        const bool anyNonzero = s.useMask && std::any_of(v.begin(), v.end(), [](float x) { return x != 0.0f; });
        const bool masked = s.useMask && anyNonzero;
        const auto [mean, stdev] = masked ? MeanAndStd(v, [&v](size_t i) { return v[i] != 0.0f; })
                                          : MeanAndStd(v, [](size_t) { return true; });
        for (float& x : v) {
            if (masked && x == 0.0f) continue;  // outside the mask: becomes (and stays) 0
            x = (x - mean) / stdev;
        }
        return;
    }
    case NormalizationKind::RescaleTo01: {
        // Guards minmax_element, whose iterators would be end() on an empty vector.
        if (v.empty()) return;
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        // A constant volume has its range floored to 1e-8, so every value maps to 0.
        const float mn = *lo, range = std::max(*hi - *lo, 1e-8f);
        for (float& x : v) x = (x - mn) / range;
        return;
    }
    }
}

// For each output index along one axis: the lower and upper neighbouring input indices, and the
// weight given to the upper one.
struct AxisSamples {
    std::vector<int32_t> lower, upper;
    std::vector<float> fraction;
};

// Corner-aligned sample positions of n' outputs over n inputs.
AxisSamples Samples(int32_t n, int32_t nOut) {
    AxisSamples a;
    a.lower.resize(size_t(nOut));
    a.upper.resize(size_t(nOut));
    a.fraction.resize(size_t(nOut));
    for (int32_t i = 0; i < nOut; ++i) {
        // With n = 4 and nOut = 7, pos = 3*i/6; i = 3 gives pos 1.5, so lower 1, upper 2, fraction
        // 0.5, and i = 6 gives pos 3 with fraction 0. A single output samples position 0.
        float pos = nOut >= 2 ? float(n - 1) * float(i) / float(nOut - 1) : 0.0f;
        // The clamp keeps float rounding from passing n-1; for n <= 1 every position becomes 0.
        pos = std::clamp(pos, 0.0f, float(std::max(n - 1, 0)));
        const int32_t f = std::min(int32_t(std::floor(pos)), std::max(n - 1, 0));
        a.lower[size_t(i)] = f;
        // At the last input index upper equals lower, so no read goes past the axis.
        a.upper[size_t(i)] = std::min(f + 1, n - 1);
        a.fraction[size_t(i)] = pos - float(f);
    }
    return a;
}

// Scales an inclusive index i on an axis of n voxels to the nearest index on a grid axis of nGrid
// samples, with the same corner alignment as Samples. For example, i = 10, n = 21, nGrid = 41
// gives 40*10/20 = 20. Axes shorter than 2 map every index to 0.
int32_t MapBound(int32_t i, int32_t n, int32_t nGrid) {
    if (n < 2 || nGrid < 2) return 0;
    const double v = double(nGrid - 1) * double(std::clamp(i, 0, n - 1)) / double(n - 1);
    return int32_t(std::round(v));
}

// ok stays false and the grid stays empty.
PrepareResult Fail(std::string message) {
    PrepareResult r;
    r.message = std::move(message);
    return r;
}

}  // namespace

bool HasVoxels(const volume::Volume& vol) {
    return vol.width >= 1 && vol.height >= 1 && vol.depth >= 1 &&
           vol.voxels.size() >= size_t(vol.width) * size_t(vol.height) * size_t(vol.depth);
}

// Interpolates along x, then y, then z at the corner-aligned positions from Samples. With mirror,
// output rows and columns are reversed, so output (0, 0, z) holds the sample at the far x and y
// ends. The result always has the requested sizes; an empty input leaves all of its values 0.
WorkGrid ResampleTrilinear(const WorkGrid& g, int32_t width, int32_t height, int32_t depth, bool mirror) {
    WorkGrid out;
    out.width = width;
    out.height = height;
    out.depth = depth;
    out.values.resize(out.Count());
    if (out.values.empty() || g.values.empty()) return out;
    // Equal sizes take a row-copy path, which gives exact input values with no interpolation
    // arithmetic.
    const bool sameSize = width == g.width && height == g.height && depth == g.depth;
    const AxisSamples ax = Samples(g.width, width), ay = Samples(g.height, height), az = Samples(g.depth, depth);
    const size_t row = size_t(g.width), slice = size_t(g.width) * size_t(g.height);
    for (int32_t z = 0; z < depth; ++z) {
        const float fz = az.fraction[size_t(z)];
        // s0 and s1 are the two neighbouring input slices for this output z.
        const float* s0 = g.values.data() + size_t(az.lower[size_t(z)]) * slice;
        const float* s1 = g.values.data() + size_t(az.upper[size_t(z)]) * slice;
        for (int32_t y = 0; y < height; ++y) {
            // With mirror, output row y is written at height-1-y, so the y axis runs backwards.
            const int32_t oy = mirror ? height - 1 - y : y;
            float* dst = out.values.data() + (size_t(z) * size_t(height) + size_t(oy)) * size_t(width);
            if (sameSize) {
                // At equal size, the source is row y of slice z itself; reverse_copy supplies the
                // x mirror.
                const float* src = g.values.data() + (size_t(z) * size_t(height) + size_t(y)) * row;
                if (mirror) std::reverse_copy(src, src + width, dst);
                else std::copy(src, src + width, dst);
                continue;
            }
            const float fy = ay.fraction[size_t(y)];
            const size_t y0 = size_t(ay.lower[size_t(y)]) * row, y1 = size_t(ay.upper[size_t(y)]) * row;
            const float *r00 = s0 + y0, *r01 = s0 + y1, *r10 = s1 + y0, *r11 = s1 + y1;
            for (int32_t x = 0; x < width; ++x) {
                const size_t x0 = size_t(ax.lower[size_t(x)]), x1 = size_t(ax.upper[size_t(x)]);
                const float fx = ax.fraction[size_t(x)];
                // c00 to c11 interpolate along x on the four rows around the sample; c0 and c1
                // blend them along y, and the final line blends along z.
                const float c00 = r00[x0] + (r00[x1] - r00[x0]) * fx;
                const float c01 = r01[x0] + (r01[x1] - r01[x0]) * fx;
                const float c10 = r10[x0] + (r10[x1] - r10[x0]) * fx;
                const float c11 = r11[x0] + (r11[x1] - r11[x0]) * fx;
                const float c0 = c00 + (c01 - c00) * fy;
                const float c1 = c10 + (c11 - c10) * fy;
                dst[mirror ? width - 1 - x : x] = c0 + (c1 - c0) * fz;
            }
        }
    }
    return out;
}

// For 512 voxels at spacing 0.8 and a target of 1.6: round(0.8 / 1.6 * 512) = 256. An axis with no
// voxels, or a spacing that is not positive (NaN included), keeps size 1, and large results
// saturate at INT32_MAX.
std::array<int32_t, 3> SpacingSizes(const std::array<int32_t, 3>& n, const std::array<float, 3>& s,
                                    const std::array<float, 3>& t) {
    std::array<int32_t, 3> out{1, 1, 1};
    for (size_t a = 0; a < 3; ++a) {
        if (n[a] <= 0 || !(s[a] > 0.0f) || !(t[a] > 0.0f)) continue;
        const double v = std::round(double(s[a]) / double(t[a]) * double(n[a]));
        out[a] = v >= double(INT32_MAX) ? INT32_MAX : std::max(1, int32_t(v));
    }
    return out;
}

WorkGrid ResampleToSpacing(const WorkGrid& g, const std::array<float, 3>& spacing, const std::array<float, 3>& target,
                           bool mirror) {
    const auto n = SpacingSizes({g.width, g.height, g.depth}, spacing, target);
    // Too large returns a default grid with zero sizes and no values, which PrepareNnUnetVolume
    // reports as a failure.
    if (uint64_t(n[0]) * uint64_t(n[1]) * uint64_t(n[2]) > MaxGridVoxels) return {};
    return ResampleTrilinear(g, n[0], n[1], n[2], mirror);
}

// Finds the sidecar beside the model, reads it whole and parses it. A missing sidecar gives ok =
// false with an empty message; every other failure carries a message.
PrepareResult PrepareNnUnetVolume(const volume::Volume& vol, const std::string& modelPath) {
    const std::string path = FindSidecarFile(modelPath);
    if (path.empty()) return Fail("");
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty text and is reported like an empty file.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) return Fail("Empty sidecar JSON");
    const SidecarResult sidecar = ReadSidecar(text);
    if (!sidecar.ok) return Fail(sidecar.message);
    return PrepareNnUnetVolume(vol, sidecar.sidecar);
}

PrepareResult PrepareNnUnetVolume(const volume::Volume& vol, const NnUnetSidecar& s) {
    if (!HasVoxels(vol)) return Fail("Invalid volume");
    WorkGrid grid;
    grid.width = vol.width;
    grid.height = vol.height;
    grid.depth = vol.depth;
    // HasVoxels guarantees at least Count values, so this copies exactly the grid's voxels and
    // ignores any surplus.
    grid.values.assign(vol.voxels.begin(), vol.voxels.begin() + std::ptrdiff_t(grid.Count()));
    const std::array<float, 3> spacing{UsableSpacing(vol.spacingX), UsableSpacing(vol.spacingY), UsableSpacing(vol.spacingZ)};
    // The spacings are permuted with the same transpose as the axes, so transposed[i] belongs to
    // grid axis i. s.transpose must be a permutation of 0, 1, 2, which ReadSidecar enforces.
    const std::array<float, 3> transposed{spacing[size_t(s.transpose[0])], spacing[size_t(s.transpose[1])],
                                          spacing[size_t(s.transpose[2])]};
    grid = Transpose(grid, s.transpose);
    // Normalising first computes the statistics and the mask's zero test on original voxels,
    // before interpolation blends zeros with their neighbours.
    Normalize(grid.values, s);
    PrepareResult r;
    // geometry.mirror records this mirroring so that CropWorkGrid reflects the body box the same
    // way.
    r.grid = ResampleToSpacing(grid, transposed, s.targetSpacing, true);
    if (r.grid.values.empty()) return Fail("nnU-Net work grid too large for spacing_target_mm");
    r.ok = true;
    r.geometry.transpose = s.transpose;
    r.geometry.mirror = true;
    return r;
}

// Each voxel becomes (v - min) / (max - min) * 255, truncated toward zero, clamped to 0..255, then
// divided by 255. With min 0 and max 1000, a voxel of 500 gives 127.5, then 127, then 0.498. A
// range of 1e-6 or less (or NaN) leaves every value 0, as do grid positions beyond the stored
// voxels.
WorkGrid EightBitWindow(const volume::Volume& vol) {
    WorkGrid g;
    g.width = vol.width;
    g.height = vol.height;
    g.depth = vol.depth;
    g.values.assign(g.Count(), 0.0f);
    const size_t n = std::min(g.Count(), vol.voxels.size());
    const double range = double(vol.maxValue) - double(vol.minValue);
    if (!(range > 1e-6)) return g;
    const float lo = float(vol.minValue), r = float(range);
    const float* src = vol.voxels.data();
    float* dst = g.values.data();
    for (size_t i = 0; i < n; ++i) {
        const float t = (src[i] - lo) / r * 255.0f;
        const float k = t >= 255.0f ? 255.0f : (t > 0.0f ? std::trunc(t) : 0.0f);
        dst[i] = k / 255.0f;
    }
    return g;
}

// Works in place on slices x height x width floats, x fastest; a null buffer or any non-positive
// size leaves it untouched. Each slice is clamped and stretched on its own, so a constant slice
// becomes all 0. One mean and deviation over the whole buffer then standardise all slices
// together.
void SliceWindowNormalize(float* buffer, int32_t slices, int32_t height, int32_t width, int32_t lo, int32_t hi) {
    if (!buffer || slices <= 0 || height <= 0 || width <= 0) return;
    const size_t slice = size_t(height) * size_t(width), total = slice * size_t(slices);
    const float flo = float(lo), fhi = float(hi);
    for (int32_t z = 0; z < slices; ++z) {
        float* s = buffer + size_t(z) * slice;
        float mn = 0.0f, mx = 0.0f;
        for (size_t i = 0; i < slice; ++i) {
            const float v = std::min(std::max(s[i], flo), fhi);
            s[i] = v;
            // i == 0 seeds min and max from the first value rather than the 0 initialisers.
            if (i == 0 || v < mn) mn = v;
            if (i == 0 || v > mx) mx = v;
        }
        const float d = std::max(mx - mn, 1e-6f);
        for (size_t i = 0; i < slice; ++i) s[i] = (s[i] - mn) / d;
    }
    double sum = 0.0, sumsq = 0.0;
    for (size_t i = 0; i < total; ++i) {
        sum += buffer[i];
        sumsq += double(buffer[i]) * double(buffer[i]);
    }
    const float mean = float(sum / double(total));
    const double variance = sumsq / double(total) - double(mean) * double(mean);
    const float stdev = float(std::sqrt(std::max(variance, 1e-8)));
    for (size_t i = 0; i < total; ++i) buffer[i] = (buffer[i] - mean) / stdev;
}

// Inclusive box of voxels above a threshold chosen from the value range; an unreadable volume, or
// one with no voxel above the threshold, gives the whole volume.
Box NonzeroBox(const volume::Volume& vol) {
    const Box whole{0, 0, 0, std::max(vol.width - 1, 0), std::max(vol.height - 1, 0), std::max(vol.depth - 1, 0)};
    if (!HasVoxels(vol)) return whole;
    const size_t count = size_t(vol.width) * size_t(vol.height) * size_t(vol.depth);
    const auto [mnIt, mxIt] = std::minmax_element(vol.voxels.begin(), vol.voxels.begin() + std::ptrdiff_t(count));
    const float mn = *mnIt, mx = *mxIt;
    float threshold = 0.0f;
    // Values outside -100..400 use -500. Otherwise, a spread over 0.001 uses the minimum plus 2%
    // of the spread (min 0, max 200 gives 4), and anything flatter uses 0.
    if (mn < -100.0f || mx > 400.0f) threshold = -500.0f;
    else if (mx - mn > 0.001f) threshold = mn + 0.02f * (mx - mn);
    // The box starts inverted (lower bounds at the sizes, upper at -1), so the first row with a
    // hit sets every bound. x1 still at -1 afterwards means no voxel passed.
    Box box{vol.width, vol.height, vol.depth, -1, -1, -1};
    const float* v = vol.voxels.data();
    for (int32_t z = 0; z < vol.depth; ++z)
        for (int32_t y = 0; y < vol.height; ++y) {
            const float* row = v + (size_t(z) * size_t(vol.height) + size_t(y)) * size_t(vol.width);
            int32_t first = -1, last = -1;
            for (int32_t x = 0; x < vol.width; ++x)
                if (row[x] > threshold) {
                    if (first < 0) first = x;
                    last = x;
                }
            if (first < 0) continue;
            box.x0 = std::min(box.x0, first);
            box.x1 = std::max(box.x1, last);
            box.y0 = std::min(box.y0, y);
            box.y1 = std::max(box.y1, y);
            box.z0 = std::min(box.z0, z);
            box.z1 = std::max(box.z1, z);
        }
    return box.x1 < 0 ? whole : box;
}

// For each grid axis, the box bounds on the matching volume axis are scaled with MapBound. With
// mirror, the x and y bounds are reflected, so grid width 100 with bounds 10..40 becomes 59..89. A
// box covering the whole grid leaves the grid as is and records no crop; otherwise the grid is
// replaced by the sub-block.
bool CropWorkGrid(WorkGrid& grid, const volume::Volume& vol, const GridGeometry& geometry, CropInfo& info) {
    if (grid.Count() == 0 || grid.values.size() < grid.Count() || !HasVoxels(vol)) return false;
    const Box box = NonzeroBox(vol);
    const std::array<int32_t, 3> volSize{vol.width, vol.height, vol.depth};
    const std::array<int32_t, 3> lower{box.x0, box.y0, box.z0}, upper{box.x1, box.y1, box.z1};
    const std::array<int32_t, 3> gridSize{grid.width, grid.height, grid.depth};
    std::array<int32_t, 3> lo{}, hi{};
    for (size_t i = 0; i < 3; ++i) {
        const size_t a = size_t(geometry.transpose[i]);  // the volume axis this grid axis runs along
        lo[i] = MapBound(lower[a], volSize[a], gridSize[i]);
        hi[i] = MapBound(upper[a], volSize[a], gridSize[i]);
        if (lo[i] > hi[i]) std::swap(lo[i], hi[i]);
        if (geometry.mirror && i < 2) {
            // The grid runs backwards in x and y: the body's box is mirrored too.
            const int32_t l = gridSize[i] - 1 - hi[i], h = gridSize[i] - 1 - lo[i];
            lo[i] = l;
            hi[i] = h;
        }
    }
    // The no-crop default: cropped 0, full sizes equal to the grid, offset 0.
    info = CropInfo{0, grid.width, grid.height, grid.depth, 0, 0, 0, grid.width, grid.height, grid.depth};
    bool whole = true;
    for (size_t i = 0; i < 3; ++i) whole = whole && lo[i] <= 0 && hi[i] >= gridSize[i] - 1;
    if (whole) return true;

    WorkGrid cut;
    cut.width = hi[0] - lo[0] + 1;
    cut.height = hi[1] - lo[1] + 1;
    cut.depth = hi[2] - lo[2] + 1;
    cut.values.resize(cut.Count());
    for (int32_t z = 0; z < cut.depth; ++z)
        for (int32_t y = 0; y < cut.height; ++y) {
            // Copies one x-run of the box per row, starting at the box's x offset.
            const float* src = grid.values.data() +
                               (size_t(z + lo[2]) * size_t(grid.height) + size_t(y + lo[1])) * size_t(grid.width) + size_t(lo[0]);
            std::copy(src, src + cut.width, cut.values.data() + (size_t(z) * size_t(cut.height) + size_t(y)) * size_t(cut.width));
        }
    // Keeps the full sizes and the offset that UncropLabels needs to place labels back.
    info = CropInfo{1, grid.width, grid.height, grid.depth, lo[0], lo[1], lo[2], cut.width, cut.height, cut.depth};
    grid = std::move(cut);
    return true;
}

// Writes each label at its offset inside a zero-filled grid of the full size, skipping positions
// outside it. An uncropped info, or labels whose count differs from the recorded crop, returns the
// labels unchanged.
std::vector<uint16_t> UncropLabels(const std::vector<uint16_t>& labels, const CropInfo& info) {
    const size_t cropCount = size_t(info.width) * size_t(info.height) * size_t(info.depth);
    if (!info.cropped || labels.size() != cropCount) return labels;
    std::vector<uint16_t> full(size_t(info.fullWidth) * size_t(info.fullHeight) * size_t(info.fullDepth), 0);
    for (int32_t z = 0; z < info.depth; ++z) {
        const int32_t fz = z + info.z0;
        if (fz < 0 || fz >= info.fullDepth) continue;
        for (int32_t y = 0; y < info.height; ++y) {
            const int32_t fy = y + info.y0;
            if (fy < 0 || fy >= info.fullHeight) continue;
            for (int32_t x = 0; x < info.width; ++x) {
                const int32_t fx = x + info.x0;
                if (fx < 0 || fx >= info.fullWidth) continue;
                full[(size_t(fz) * size_t(info.fullHeight) + size_t(fy)) * size_t(info.fullWidth) + size_t(fx)] =
                    labels[(size_t(z) * size_t(info.height) + size_t(y)) * size_t(info.width) + size_t(x)];
            }
        }
    }
    return full;
}

}  // namespace ai
