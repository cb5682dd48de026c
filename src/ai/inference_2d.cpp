/*
 * Runs a 4D [N,1,H,W] model slice by slice over the current volume. SlicePreparer turns voxel
 * slice z into a normalised image at least as large as the model input, upsampling bilinearly when
 * the slice is smaller. RunBatched then feeds whole slices in batches, or RunPatches2d tiles each
 * prepared slice with overlapping patches whose scores a ScoreAccumulator collects. SliceWriter
 * scales the resulting labels back to the slice size and merges them into the mask. Run2dInference
 * checks the sizes, takes the undo snapshot and builds both helpers inside detail::Guarded.
 */
#include <algorithm>
#include <cmath>

#include "ai/inference.h"
#include "ai/inference_common.h"
#include "ai/label_writeback.h"
#include "ai/patch_tiling.h"
#include "ai/preprocess.h"
#include "volume/volume_state.h"

namespace ai {
namespace {

using detail::ErrorBox;
using detail::OutputIs;

// A slice prepared for the model: normalised, then scaled up bilinearly where it is smaller
// than the model's input.
struct SliceImage {
    int32_t width = 0, height = 0;
    std::vector<float> values;
};

// Maps destination pixel x to source position x * sw / dw and blends the two neighbouring columns
// and rows, clamping the far neighbour at the last one. For example, with sw = 3 and dw = 4 the
// positions are 0, 0.75, 1.5 and 2.25, so x = 3 uses only column 2.
void BilinearResize(const float* src, int32_t sw, int32_t sh, float* dst, int32_t dw, int32_t dh) {
    // Column indices and weights are the same for every row, so they are computed once here.
    const size_t n = size_t(dw);
    std::vector<int32_t> x0(n), x1(n);
    std::vector<float> fx(n);
    for (int32_t x = 0; x < dw; ++x) {
        const float pos = float(x) * float(sw) / float(dw);
        const int32_t f = std::min(int32_t(std::floor(pos)), sw - 1);
        x0[size_t(x)] = f;
        x1[size_t(x)] = std::min(f + 1, sw - 1);
        fx[size_t(x)] = pos - float(f);
    }
    for (int32_t y = 0; y < dh; ++y) {
        const float pos = float(y) * float(sh) / float(dh);
        const int32_t f = std::min(int32_t(std::floor(pos)), sh - 1);
        const float fy = pos - float(f);
        const float* r0 = src + size_t(f) * size_t(sw);
        const float* r1 = src + size_t(std::min(f + 1, sh - 1)) * size_t(sw);
        float* out = dst + size_t(y) * size_t(dw);
        for (int32_t x = 0; x < dw; ++x) {
            const float a = r0[x0[size_t(x)]] + (r0[x1[size_t(x)]] - r0[x0[size_t(x)]]) * fx[size_t(x)];
            const float b = r1[x0[size_t(x)]] + (r1[x1[size_t(x)]] - r1[x0[size_t(x)]]) * fx[size_t(x)];
            out[x] = a + (b - a) * fy;
        }
    }
}

class SlicePreparer {
public:
    // Each axis takes the larger of slice and model size, so a slice is only ever enlarged: a
    // 100x300 slice with a 128x128 model becomes 128x300.
    SlicePreparer(const volume::Volume& vol, int32_t mW, int32_t mH, std::pair<int32_t, int32_t> range)
        : vol_(vol), w2_(std::max(vol.width, mW)), h2_(std::max(vol.height, mH)), range_(range),
          slice_(vol.SliceSize()) {}

    int32_t Width() const { return w2_; }
    int32_t Height() const { return h2_; }

    // Writes the prepared slice z (Width() x Height() values) into dst.
    void Prepare(int32_t z, float* dst) {
        const float* src = vol_.voxels.data() + size_t(z) * slice_;
        // Without resizing, the slice is normalised directly in dst. With resizing, it is
        // normalised in scratch_ first, so the bilinear step reads normalised values.
        const bool resize = w2_ != vol_.width || h2_ != vol_.height;
        float* normal = dst;
        if (resize) {
            scratch_.resize(slice_);
            normal = scratch_.data();
        }
        std::copy(src, src + slice_, normal);
        // Every slice uses the range fixed at construction, so all slices share one intensity
        // mapping.
        SliceWindowNormalize(normal, 1, vol_.height, vol_.width, range_.first, range_.second);
        if (resize) BilinearResize(normal, vol_.width, vol_.height, dst, w2_, h2_);
    }

private:
    const volume::Volume& vol_;
    int32_t w2_, h2_;
    std::pair<int32_t, int32_t> range_;
    size_t slice_;
    std::vector<float> scratch_;
};

// Labels of a w x h image scaled to the slice by nearest neighbour and merged into slice z.
class SliceWriter {
public:
    // The target bits are read from the class map once, so edits to the map during a run do not
    // reach this writer.
    SliceWriter(volume::Volume& vol, int32_t applyMode)
        : vol_(vol), bits_(TargetBits(AiDialogModel().classMap)), mode_(applyMode) {}

    void Write(int32_t z, const uint16_t* labels, int32_t w, int32_t h) {
        const int32_t W = vol_.width, H = vol_.height;
        const uint16_t* slice = labels;
        if (w != W || h != H) {
            resized_.resize(vol_.SliceSize());
            for (int32_t y = 0; y < H; ++y) {
                // Nearest neighbour by integer scaling, with the product in 64 bits. For example,
                // 128-high labels going back into a 100-high slice give row 99 the label row 99 *
                // 128 / 100 = 126.
                const int32_t sy = std::min(int32_t(int64_t(y) * h / H), h - 1);
                for (int32_t x = 0; x < W; ++x) {
                    const int32_t sx = std::min(int32_t(int64_t(x) * w / W), w - 1);
                    resized_[size_t(y) * size_t(W) + size_t(x)] = labels[size_t(sy) * size_t(w) + size_t(sx)];
                }
            }
            slice = resized_.data();
        }
        // The merge covers one slice, starting at slice z's offset in the voxel array.
        MergeLabels(vol_, slice, vol_.SliceSize(), size_t(z) * vol_.SliceSize(), bits_, mode_);
    }

private:
    volume::Volume& vol_;
    std::vector<uint8_t> bits_;
    int32_t mode_;
    std::vector<uint16_t> resized_;
};

// Scores are channel-planar: all pixels of channel 0, then channel 1, and so on. One channel is
// thresholded at 0.5, and two channels pick class 1 only where it strictly beats class 0, so ties
// give 0. With more channels, LabelsFromScores gets each pixel's first score and the channel
// stride.
void LabelsOfImage(const float* scores, int32_t channels, size_t pixels, uint16_t* labels) {
    if (channels == 1) {
        for (size_t i = 0; i < pixels; ++i) labels[i] = scores[i] > 0.5f ? 1 : 0;
    } else if (channels == 2) {
        const float* s1 = scores + pixels;
        for (size_t i = 0; i < pixels; ++i) labels[i] = s1[i] > scores[i] ? 1 : 0;
    } else {
        for (size_t i = 0; i < pixels; ++i) labels[i] = LabelsFromScores(scores + i, channels, pixels);
    }
}

void RunBatched(InferenceOutcome& out, int32_t mW, int32_t mH, int64_t batchDim, SlicePreparer& prep, SliceWriter& writer,
                platform::ProgressSink& progress) {
    const volume::Volume& vol = volume::CurrentVolume();
    const int32_t D = vol.depth;
    // A dynamic or invalid batch dimension (below 1) runs up to 8 slices at a time; for example,
    // s[0] = -1 with 20 slices gives chunks of 8, 8 and 4.
    const int64_t B = batchDim >= 1 ? batchDim : 8;
    const size_t P = size_t(mW) * size_t(mH);
    // Slices larger than the model's input cannot be run whole.
    const bool fits = size_t(prep.Width()) * size_t(prep.Height()) == P;
    std::vector<float> buffer(size_t(B) * P, 0.0f);
    std::vector<uint16_t> labels(P);
    for (int32_t z = 0; z < D;) {
        const int32_t k = int32_t(std::min<int64_t>(D - z, B));
        // A fixed batch size is always filled (the last chunk padded with empty slices), since
        // such models refuse any other.
        const int64_t runN = batchDim > 1 ? batchDim : k;
        // When the slices do not fit, no run is made and the whole chunk counts as failed.
        bool ok = fits;
        TensorOutput result;
        if (ok) {
            for (int32_t j = 0; j < k; ++j) prep.Prepare(z + j, buffer.data() + size_t(j) * P);
            // Zeroes the images between the k filled slices and runN; with a batch of 4 and 2
            // slices left, images 2 and 3 are zero.
            std::fill(buffer.begin() + std::ptrdiff_t(size_t(k) * P), buffer.begin() + std::ptrdiff_t(size_t(runN) * P), 0.0f);
            result = RunOnSession(0, buffer.data(), {runN, 1, mH, mW});
            // The channel count is taken from the result itself here, while the patch path
            // requires the declared one.
            ok = result.ok && result.shape.size() == 4 && result.shape[1] >= 1 &&
                 OutputIs(result, runN, result.shape[1], {mH, mW});
        }
        if (ok) {
            const int32_t C = int32_t(result.shape[1]);
            for (int32_t j = 0; j < k; ++j) {
                // Only the first k images are read, so padded ones are discarded. Each image's
                // scores start C * P values after the previous one.
                LabelsOfImage(result.data + size_t(j) * size_t(C) * P, C, P, labels.data());
                writer.Write(z + j, labels.data(), mW, mH);
            }
        } else {
            // Only the first failure's message is kept. The loop goes on, so later chunks still
            // reach the mask, and failedSlices counts every skipped slice.
            if (!out.message) out.message = ErrorBox(runN == 1 ? "Inference failed" : "Inference failed (2D batch)");
            out.failedSlices += k;
        }
        z += k;
        detail::Report(progress, "Slice %d / %d", std::min(z, D), D);
    }
}

void RunPatches2d(InferenceOutcome& out, int32_t mW, int32_t mH, int64_t batchDim, SlicePreparer& prep,
                  SliceWriter& writer, platform::ProgressSink& progress) {
    const ModelDescription& d = AiDialogModel();
    // Patch mode needs the declared output channel count, because the accumulator is sized before
    // any run.
    if (d.outputs.empty() || d.outputs[0].shape.size() != 4) {
        out.message = ErrorBox("ONNX 2D output must be 4D [N,C,H,W]");
        return;
    }
    const int64_t C = d.outputs[0].shape[1];
    if (C < 1 || C > 9999) {
        out.message = ErrorBox("Invalid ONNX output channel count");
        return;
    }
    // Checked in 64 bits before each slice's accumulator is sized to width x height x C scores.
    if (uint64_t(prep.Width()) * uint64_t(prep.Height()) * uint64_t(C) > detail::MaxScoreValues) {
        out.message = ErrorBox("Not enough memory for the class scores of this volume.");
        return;
    }
    const volume::Volume& vol = volume::CurrentVolume();
    const int32_t W2 = prep.Width(), H2 = prep.Height();
    // The overlap is derived from the volume's own slice size and the patch size, with 0.5 passed
    // as the base value. The start positions are then laid over the possibly enlarged image.
    const float overlap = PatchOverlap(vol.width, vol.height, 1, mW, mH, 1, 0.5f);
    const std::vector<int32_t> ys = PatchStarts(H2, mH, overlap), xs = PatchStarts(W2, mW, overlap);
    const int64_t total = int64_t(ys.size() * xs.size()) * vol.depth;
    // Each patch is a single image, padded with zeros out to a fixed batch size above 1; only
    // image 0 of the output is read.
    const int64_t runN = batchDim > 1 ? batchDim : 1;
    const size_t P = size_t(mW) * size_t(mH);
    std::vector<float> image(size_t(W2) * size_t(H2)), patch(size_t(runN) * P, 0.0f);
    std::vector<uint16_t> labels;
    int64_t done = 0;
    for (int32_t z = 0; z < vol.depth; ++z) {
        prep.Prepare(z, image.data());
        // When one patch covers the prepared slice exactly, its raw scores are labelled directly,
        // without softmax or the accumulator.
        if (ys.size() == 1 && xs.size() == 1 && W2 == mW && H2 == mH) {
            std::copy(image.begin(), image.end(), patch.begin());
            const TensorOutput r = RunOnSession(0, patch.data(), {runN, 1, mH, mW});
            if (!(r.ok && r.shape.size() == 4 && r.shape[1] >= 1 && OutputIs(r, runN, r.shape[1], {mH, mW}))) {
                out.message = ErrorBox("ONNX Inference Failed (2D)");
                return;
            }
            labels.resize(P);
            LabelsOfImage(r.data, int32_t(r.shape[1]), P, labels.data());
            detail::Report(progress, "2D patch %d / %d", ++done, total);
        } else {
            // A fresh accumulator is made for each slice, with the single z start 0.
            ScoreAccumulator acc({W2, H2, 1}, {mW, mH, 1}, int32_t(C), xs, ys, {0});
            for (int32_t y : ys)
                for (int32_t x : xs) {
                    const int32_t vh = std::min(H2, y + mH) - y, vw = std::min(W2, x + mW) - x;
                    // Patches reaching past the image edge are zero-padded. Clearing first keeps
                    // values of the previous patch out of the padding.
                    std::fill(patch.begin(), patch.end(), 0.0f);
                    for (int32_t r = 0; r < vh; ++r) {
                        const float* src = image.data() + size_t(y + r) * size_t(W2) + size_t(x);
                        std::copy(src, src + vw, patch.data() + size_t(r) * size_t(mW));
                    }
                    const TensorOutput r = RunOnSession(0, patch.data(), {runN, 1, mH, mW});
                    if (!OutputIs(r, runN, C, {mH, mW})) {
                        out.message = ErrorBox("ONNX Inference Failed (2D patch)");
                        return;
                    }
                    // Single-channel scores are accumulated unchanged; multi-channel ones pass
                    // through ChannelSoftmax first.
                    if (C > 1) ChannelSoftmax(r.data, int32_t(C), P);
                    acc.Accumulate(r.data, x, y, 0);
                    detail::Report(progress, "2D patch %d / %d", ++done, total);
                }
            labels = acc.Labels();
        }
        // Labels are at the prepared size W2 x H2, and the writer scales them back to the slice.
        writer.Write(z, labels.data(), W2, H2);
    }
}

}  // namespace

std::pair<int32_t, int32_t> SliceRange(int32_t low, int32_t high, int32_t dataMin, int32_t dataMax) {
    // An empty or inverted range falls back to the data range; for example, (0, 0) gives (dataMin,
    // dataMax).
    if (low >= high) return {dataMin, dataMax};
    return {low, high};
}

InferenceOutcome Run2dInference(const InferenceRequest& request, platform::ProgressSink& progress) {
    InferenceOutcome out;
    volume::Volume& vol = volume::CurrentVolume();
    // With no volume, or too few voxels for width x height x depth, the outcome is empty: no
    // message and no snapshot.
    if (!vol.IsLoaded() || vol.voxels.size() < vol.SliceSize() * size_t(std::max(vol.depth, 0))) return out;
    const ModelDescription& d = AiDialogModel();
    if (d.inputs.empty() || d.inputs[0].shape.size() != 4) return out;
    const std::vector<int64_t>& s = d.inputs[0].shape;
    // Dynamic or oversized spatial axes return silently, with no message.
    if (s[2] < 1 || s[3] < 1 || s[2] > INT32_MAX || s[3] > INT32_MAX) return out;
    const int32_t mH = int32_t(s[2]), mW = int32_t(s[3]);
    // The input budget counts the larger of the model's batch and 8, which covers what RunBatched
    // allocates. For example, a 512 x 512 input with batch -1 counts as 8 x 262144 values.
    const uint64_t batch = uint64_t(std::max<int64_t>(s[0], 8));
    if (uint64_t(mH) * uint64_t(mW) > detail::MaxInputValues / batch) {
        out.message = ErrorBox("2D model input is too large.");
        return out;
    }

    return detail::Guarded(true, [&] {
        InferenceOutcome result;
        volume::PushUndoSnapshot();
        result.snapshotTaken = true;
        // Slices merged before a failure stay merged; the snapshot restores the state before.
        result.modified = true;
        SlicePreparer prep(vol, mW, mH, SliceRange(request.sliceLow, request.sliceHigh, vol.dataMin, vol.dataMax));
        SliceWriter writer(vol, request.applyMode);
        // The declared batch dimension s[0] is passed on unchanged, and each runner derives its
        // own batching from it.
        if (request.patch) RunPatches2d(result, mW, mH, s[0], prep, writer, progress);
        else RunBatched(result, mW, mH, s[0], prep, writer, progress);
        return result;
    });
}

}  // namespace ai
