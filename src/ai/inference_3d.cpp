/*
 * Runs a 5D [N,1,D,H,W] model over the current volume, either once over the whole grid or as
 * overlapping patches. Both paths first try PrepareNnUnetVolume and use its grid and geometry when
 * it succeeds; otherwise ChooseWorkGrid falls back to an eight-bit window of the volume. The patch
 * path may crop that grid, then tiles it with start positions. It runs the patches serially, in
 * batches or across the session pool, and accumulates their scores in a ScoreAccumulator.
 * WriteBack maps the labels back through crop and geometry into the mask; this single write comes
 * last. Run3dInference validates the input shape and size and wraps either path in
 * detail::Guarded.
 */
#include <algorithm>
#include <cstdio>
#include <exception>

#include "ai/inference.h"
#include "ai/inference_common.h"
#include "ai/label_writeback.h"
#include "ai/parallel_runs.h"
#include "ai/patch_tiling.h"
#include "ai/preprocess.h"
#include "volume/volume_state.h"

namespace ai {
namespace {

using detail::ErrorBox;
using detail::OutputIs;

struct PatchShape {
    int32_t w = 0, h = 0, d = 0;
    size_t Count() const { return size_t(w) * size_t(h) * size_t(d); }
    // Dims is in the model's D, H, W order, the reverse of the w, h, d fields.
    std::vector<int64_t> Dims() const { return {d, h, w}; }
};

// The work grid is the sidecar's when its preparation succeeded; otherwise `eightBit` builds one from the
// volume's own voxels, and a volume without voxels fails with `failure`.
template <class EightBit>
std::optional<InferenceMessage> ChooseWorkGrid(PrepareResult& prep, const volume::Volume& vol, const char* failure,
                                               EightBit eightBit, WorkGrid& grid, GridGeometry& geometry) {
    // A successful preparation hands its grid over by move.
    if (prep.ok) {
        grid = std::move(prep.grid);
        geometry = prep.geometry;
        return std::nullopt;
    }
    if (!HasVoxels(vol)) return ErrorBox(failure);
    // The fallback builder may change the geometry, as the whole-grid fitting does by setting
    // mirror.
    grid = eightBit(geometry);
    return std::nullopt;
}

// Copies the part of the grid under a patch at (x, y, z) into dst, zero beyond the grid.
void ExtractPatch(const WorkGrid& g, int32_t x, int32_t y, int32_t z, const PatchShape& p, float* dst) {
    // Extents are clipped at the grid's far edges: a 64-deep patch starting at z = 100 of a
    // 128-deep grid copies 28 planes and zero-fills the rest. The buffer is cleared only for a
    // clipped patch, since a full one overwrites every value.
    const int32_t vd = std::min(g.depth, z + p.d) - z, vh = std::min(g.height, y + p.h) - y, vw = std::min(g.width, x + p.w) - x;
    if (vd < p.d || vh < p.h || vw < p.w) std::fill(dst, dst + p.Count(), 0.0f);
    for (int32_t dz = 0; dz < vd; ++dz)
        for (int32_t dy = 0; dy < vh; ++dy) {
            const float* src = g.values.data() + (size_t(z + dz) * size_t(g.height) + size_t(y + dy)) * size_t(g.width) + size_t(x);
            std::copy(src, src + vw, dst + (size_t(dz) * size_t(p.h) + size_t(dy)) * size_t(p.w));
        }
}

// Labels of the (possibly cropped) grid into the mask. When the grid is the volume itself (same
// size, no mirror, no transpose) the labels are merged row by row in place; voxels outside a crop
// box have label 0, which may only be skipped when class 0 writes nothing.
void WriteBack(InferenceOutcome& out, std::vector<uint16_t> labels, const std::array<int32_t, 3>& gridSize,
               const CropInfo& crop, const GridGeometry& geometry, const InferenceRequest& request) {
    volume::Volume& vol = volume::CurrentVolume();
    const std::vector<uint8_t> bits = TargetBits(AiDialogModel().classMap);
    const std::array<int32_t, 3> volumeSize{vol.width, vol.height, vol.depth};
    // The labels' full extent is the uncropped size when cropped, otherwise the grid size itself.
    const std::array<int32_t, 3> full = crop.cropped ? std::array<int32_t, 3>{crop.fullWidth, crop.fullHeight, crop.fullDepth}
                                                     : gridSize;
    // The grid matches the volume only with the volume's size, no mirror and the identity axis
    // order {0, 1, 2}.
    const bool sameGrid = !geometry.mirror && geometry.transpose == std::array<int32_t, 3>{0, 1, 2} && full == volumeSize;
    const bool outsideWritesNothing = bits.empty() || bits[0] == 0;
    // Same grid and no crop: one merge over the whole label array, starting at voxel 0.
    if (sameGrid && !crop.cropped) {
        MergeLabels(vol, labels.data(), labels.size(), 0, bits, request.applyMode);
    } else if (sameGrid && outsideWritesNothing) {
        // Cropped on the same grid: each row of crop.width labels goes to the matching volume row,
        // offset by x0, y0 and z0. Voxels outside the box are left untouched.
        for (int32_t z = 0; z < crop.depth; ++z)
            for (int32_t y = 0; y < crop.height; ++y) {
                const size_t row = (size_t(z) * size_t(crop.height) + size_t(y)) * size_t(crop.width);
                const size_t at = (size_t(z + crop.z0) * size_t(vol.height) + size_t(y + crop.y0)) * size_t(vol.width) +
                                  size_t(crop.x0);
                MergeLabels(vol, labels.data() + row, size_t(crop.width), at, bits, request.applyMode);
            }
    } else {
        // Otherwise the labels are first put back into the full grid, then resampled by nearest
        // neighbour through the geometry to the volume size.
        if (crop.cropped) labels = UncropLabels(labels, crop);
        const std::vector<uint16_t> resampled = ResampleLabelsNearest(labels, full, geometry, volumeSize);
        MergeLabels(vol, resampled.data(), resampled.size(), 0, bits, request.applyMode);
    }
    // Set after a write-back through any of the three branches.
    out.modified = true;
}

struct Start {
    int32_t x, y, z;
};

// Runs every patch in the chosen mode and accumulates its scores; a failure message or nothing.
std::optional<InferenceMessage> RunPatches(const WorkGrid& grid, const std::vector<Start>& starts, const PatchShape& p,
                                           int32_t channels, int64_t batchDim, const InferenceRequest& request,
                                           ScoreAccumulator& acc, platform::ProgressSink& progress) {
    const int64_t total = int64_t(starts.size());
    const int32_t sessions = SessionCount();
    // A batch dimension of 0 or below means batches of up to 4 patches.
    const int64_t batch = batchDim > 0 ? batchDim : 4;
    PatchExecution mode = request.execution;
    if (mode == PatchExecution::Automatic)
        mode = batch > 1 ? PatchExecution::Batched : sessions >= 2 ? PatchExecution::Parallel : PatchExecution::Serial;
    if (mode == PatchExecution::Batched && batch <= 1) mode = PatchExecution::Serial;
    if (mode == PatchExecution::Parallel && sessions < 2) mode = PatchExecution::Serial;
    const size_t P = p.Count();

    if (mode == PatchExecution::Batched) {
        // A fixed batch size is always filled (the last batch padded with empty patches), since
        // such models refuse any other; a dynamic one gets what is left.
        std::vector<float> buffer(size_t(batch) * P);
        for (int64_t first = 0; first < total; first += batch) {
            // With 10 patches and a fixed batch of 4, the runs hold 4, 4 and 2 patches, and the
            // last is padded to 4; with a dynamic batch the last run has only 2.
            const int64_t n = std::min(batch, total - first);
            const int64_t runN = batchDim > 1 ? batchDim : n;
            for (int64_t j = 0; j < n; ++j) {
                const Start& s = starts[size_t(first + j)];
                ExtractPatch(grid, s.x, s.y, s.z, p, buffer.data() + size_t(j) * P);
            }
            std::fill(buffer.begin() + std::ptrdiff_t(size_t(n) * P), buffer.begin() + std::ptrdiff_t(size_t(runN) * P), 0.0f);
            const TensorOutput out = RunOnSession(0, buffer.data(), {runN, 1, p.d, p.h, p.w});
            // Only the first n images of a usable output are accumulated, so padding is discarded.
            if (!OutputIs(out, runN, channels, p.Dims())) return ErrorBox("ONNX Inference Failed (patch batch)");
            for (int64_t j = 0; j < n; ++j) {
                const Start& s = starts[size_t(first + j)];
                acc.Accumulate(out.data + size_t(j) * size_t(channels) * P, s.x, s.y, s.z);
            }
            detail::Report(progress, "Patch %d / %d", first + n, total);
        }
        return std::nullopt;
    }

    if (mode == PatchExecution::Parallel) {
        // Each patch runs as its own single-image input on one of the pool's sessions, and
        // prepare, usable and consume are each given its patch index.
        ParallelRuns runs;
        runs.total = total;
        runs.sessions = sessions;
        runs.inputCount = P;
        runs.inputShape = {1, 1, p.d, p.h, p.w};
        runs.prepare = [&](int64_t i, float* input) {
            const Start& s = starts[size_t(i)];
            ExtractPatch(grid, s.x, s.y, s.z, p, input);
        };
        runs.usable = [&](const TensorOutput& out) { return OutputIs(out, 1, channels, p.Dims()); };
        runs.consume = [&](int64_t i, const TensorOutput& out) {
            const Start& s = starts[size_t(i)];
            acc.Accumulate(out.data, s.x, s.y, s.z);
            detail::Report(progress, "Patch %d / %d", i + 1, total);
        };
        if (!RunInParallel(runs)) return ErrorBox("ONNX Inference Failed (patch parallel)");
        return std::nullopt;
    }

    // Serial mode runs one patch at a time on session 0 and stops at the first unusable output.
    std::vector<float> buffer(P);
    for (int64_t i = 0; i < total; ++i) {
        const Start& s = starts[size_t(i)];
        ExtractPatch(grid, s.x, s.y, s.z, p, buffer.data());
        const TensorOutput out = RunOnSession(0, buffer.data(), {1, 1, p.d, p.h, p.w});
        if (!OutputIs(out, 1, channels, p.Dims())) return ErrorBox("ONNX Inference Failed (patch)");
        acc.Accumulate(out.data, s.x, s.y, s.z);
        detail::Report(progress, "Patch %d / %d", i + 1, total);
    }
    return std::nullopt;
}

InferenceOutcome RunPatchInference3d(const InferenceRequest& request, const PatchShape& p, platform::ProgressSink& progress) {
    InferenceOutcome out;
    const ModelDescription& d = AiDialogModel();
    if (d.outputs.empty() || d.outputs[0].shape.size() != 5) {
        out.message = ErrorBox("ONNX output must be 5D [N,C,D,H,W]");
        return out;
    }
    // The declared channel count sizes the accumulator, so a dynamic (-1) channel axis is refused
    // here.
    const int64_t channels = d.outputs[0].shape[1];
    if (channels < 1 || channels > 9999) {
        out.message = ErrorBox("Invalid ONNX output channel count");
        return out;
    }
    // The snapshot is pushed before preparation, so it exists even when preparation or a patch
    // fails; only WriteBack changes the mask.
    volume::PushUndoSnapshot();
    out.snapshotTaken = true;
    progress.SetStatus("Preparing work volume...");

    const volume::Volume& vol = volume::CurrentVolume();
    PrepareResult prep = PrepareNnUnetVolume(vol, d.modelPath);
    // A failed preparation that carries a message is shown as a sidecar error. One without a
    // message falls through to the eight-bit window.
    if (!prep.ok && !prep.message.empty()) {
        out.message = detail::SidecarBox(prep.message);
        return out;
    }
    WorkGrid grid;
    GridGeometry geometry;
    out.message = ChooseWorkGrid(
        prep, vol, "PNG-style work volume build failed", [&](GridGeometry&) { return EightBitWindow(vol); }, grid,
        geometry);
    if (out.message) return out;

    CropInfo crop;
    // The crop info keeps the full size that WriteBack needs to put the labels back.
    if (!CropWorkGrid(grid, vol, geometry, crop)) {
        out.message = ErrorBox("Patch crop: work volume preparation failed");
        return out;
    }
    if (crop.cropped) {
        char text[128];
        std::snprintf(text, sizeof text, "Crop %dx%dx%d -> %dx%dx%d", crop.fullWidth, crop.fullHeight, crop.fullDepth,
                      crop.width, crop.height, crop.depth);
        progress.SetStatus(text);
    }

    const float overlap = PatchOverlap(grid.width, grid.height, grid.depth, p.w, p.h, p.d, 0.5f);
    const std::vector<int32_t> zs = PatchStarts(grid.depth, p.d, overlap), ys = PatchStarts(grid.height, p.h, overlap),
                               xs = PatchStarts(grid.width, p.w, overlap);
    // No start positions on some axis means this grid cannot be tiled with this patch.
    if (zs.empty() || ys.empty() || xs.empty()) {
        out.message = ErrorBox("Patch tiling: invalid grid (volume vs patch)");
        return out;
    }
    std::vector<Start> starts;
    starts.reserve(zs.size() * ys.size() * xs.size());
    for (int32_t z : zs)
        for (int32_t y : ys)
            for (int32_t x : xs) starts.push_back({x, y, z});

    // Checked in 64 bits before the accumulator is built: a 256^3 grid with 3 channels needs
    // 50331648 score values.
    if (uint64_t(grid.Count()) * uint64_t(channels) > detail::MaxScoreValues) {
        out.message = ErrorBox("Not enough memory for the class scores of this volume.");
        return out;
    }
    ScoreAccumulator acc({grid.width, grid.height, grid.depth}, {p.w, p.h, p.d}, int32_t(channels), xs, ys, zs);
    // The declared batch dimension is passed, possibly -1, and RunPatches chooses its batching
    // from it.
    out.message = RunPatches(grid, starts, p, int32_t(channels), d.inputs[0].shape[0], request, acc, progress);
    if (out.message) return out;

    WriteBack(out, acc.Labels(), {grid.width, grid.height, grid.depth}, crop, geometry, request);
    return out;
}

InferenceOutcome RunWholeGrid3d(const InferenceRequest& request, const PatchShape& p) {
    InferenceOutcome out;
    const ModelDescription& d = AiDialogModel();
    const volume::Volume& vol = volume::CurrentVolume();
    PrepareResult prep = PrepareNnUnetVolume(vol, d.modelPath);
    // The whole-grid path does not resample a sidecar grid, so that grid must equal the model's
    // fixed input. The check comes before the snapshot, so a refusal records nothing.
    if (prep.ok && (prep.grid.width != p.w || prep.grid.height != p.h || prep.grid.depth != p.d)) {
        out.message = InferenceMessage{
            "nnU-Net sidecar grid size does not match ONNX input D,H,W.\nEnable patch tiling in the AI dialog, or fix "
            "spacing_target_mm / ONNX export size.",
            "Quorvel nnU-Net", platform::MessageIcon::Warning};
        return out;
    }
    if (!prep.ok && !prep.message.empty()) {
        out.message = detail::SidecarBox(prep.message);
        return out;
    }
    volume::PushUndoSnapshot();
    out.snapshotTaken = true;

    // Without a sidecar the volume is fitted to the model's fixed input grid.
    const auto eightBit = [&](GridGeometry& fitted) {
        // A volume already at the input size uses the eight-bit window. Otherwise the raw voxels
        // are resampled trilinearly to the input size and normalised over the slice range. Setting
        // mirror sends WriteBack through its resampling branch.
        if (vol.width == p.w && vol.height == p.h && vol.depth == p.d) return EightBitWindow(vol);
        WorkGrid source;
        source.width = vol.width;
        source.height = vol.height;
        source.depth = vol.depth;
        // Only the first width x height x depth voxels are copied.
        source.values.assign(vol.voxels.begin(), vol.voxels.begin() + std::ptrdiff_t(source.Count()));
        WorkGrid resampled = ResampleTrilinear(source, p.w, p.h, p.d, true);
        const auto [lo, hi] = SliceRange(request.sliceLow, request.sliceHigh, vol.dataMin, vol.dataMax);
        SliceWindowNormalize(resampled.values.data(), resampled.depth, resampled.height, resampled.width, lo, hi);
        fitted.mirror = true;
        return resampled;
    };
    WorkGrid grid;
    GridGeometry geometry;
    out.message = ChooseWorkGrid(prep, vol, "PNG-style preprocess failed", eightBit, grid, geometry);
    if (out.message) return out;

    const TensorOutput result = RunSingleInput(grid.values.data(), {1, 1, p.d, p.h, p.w});
    const std::vector<int64_t>& declared = d.outputs.empty() ? std::vector<int64_t>{} : d.outputs[0].shape;
    // The output must be one image of 1 to 9999 channels at the input's D, H, W, and the model
    // must declare a 5D output.
    bool usable = result.ok && result.shape.size() == 5 && result.shape[1] >= 1 && result.shape[1] <= 9999 &&
                  OutputIs(result, 1, result.shape[1], p.Dims()) && declared.size() == 5;
    // A declared dynamic output axis is judged by the actual output alone.
    for (size_t i = 2; usable && i < 5; ++i) usable = declared[i] < 0 || declared[i] == result.shape[i];
    if (!usable) {
        out.message = ErrorBox("ONNX Inference Failed");
        return out;
    }
    const int32_t channels = int32_t(result.shape[1]);
    const size_t P = p.Count();
    std::vector<uint16_t> labels(P);
    // Scores are channel-planar over the P voxels, so each voxel's first score is passed with
    // stride P.
    for (size_t v = 0; v < P; ++v) labels[v] = LabelsFromScores(result.data + v, channels, P);
    // No crop on this path: an empty CropInfo, with the input size as the full extent.
    WriteBack(out, std::move(labels), {p.w, p.h, p.d}, CropInfo{}, geometry, request);
    return out;
}

}  // namespace

InferenceOutcome Run3dInference(const InferenceRequest& request, platform::ProgressSink& progress) {
    InferenceOutcome out;
    // With no volume, the outcome is empty and carries no message.
    if (!volume::CurrentVolume().IsLoaded()) return out;
    const ModelDescription& d = AiDialogModel();
    if (d.inputs.empty() || d.inputs[0].shape.size() != 5) {
        out.message = ErrorBox("ONNX input shape invalid");
        return out;
    }
    const std::vector<int64_t>& s = d.inputs[0].shape;
    // Dynamic or oversized spatial axes are refused, since the patch shape needs fixed sizes
    // within int32.
    if (s[2] < 1 || s[3] < 1 || s[4] < 1 || s[2] > INT32_MAX || s[3] > INT32_MAX || s[4] > INT32_MAX) {
        out.message = ErrorBox("3D ONNX needs fixed D,H,W (no dynamic -1 axes).");
        return out;
    }
    // PatchShape holds w, h, d, so the model's D, H, W axes are taken in reverse: s[4], s[3],
    // s[2].
    const PatchShape p{int32_t(s[4]), int32_t(s[3]), int32_t(s[2])};
    // The budget counts at least 4 inputs in patch mode (the dynamic batch default) and 1 for a
    // whole grid, or the declared batch when larger. For example, 128^3 patches with batch -1
    // count as 4 x 2097152 values.
    const uint64_t batch = uint64_t(std::max<int64_t>(s[0], request.patch ? 4 : 1));
    if (uint64_t(s[2]) * uint64_t(s[3]) * uint64_t(s[4]) > detail::MaxInputValues / batch) {
        out.message = ErrorBox("3D model input is too large.");
        return out;
    }
    // The mask is written only at the very end, so a failure leaves it as it was.
    return detail::Guarded(false, [&] { return request.patch ? RunPatchInference3d(request, p, progress) : RunWholeGrid3d(request, p); });
}

}  // namespace ai
