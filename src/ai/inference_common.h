#pragma once
// Pieces shared by the 3D and 2D inference paths.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/ai_model.h"
#include "ai/inference.h"

namespace ai::detail {

inline InferenceMessage ErrorBox(const std::string& text) { return {text, "Error", platform::MessageIcon::None}; }

// Limits that keep absurd model shapes from exhausting memory: values of one run's input, and
// class scores summed over a work grid.
inline constexpr uint64_t MaxInputValues = uint64_t(1) << 28;
inline constexpr uint64_t MaxScoreValues = uint64_t(1) << 30;

// Runs an inference path; anything it throws (memory exhausted) becomes a failure message.
// `mayHaveWritten`: the path merges labels as it goes, so the mask may have changed.
template <typename Path>
InferenceOutcome Guarded(bool mayHaveWritten, Path&& path) {
    try {
        return path();
    } catch (const std::exception& e) {
        InferenceOutcome out;
        out.snapshotTaken = true;
        out.modified = mayHaveWritten;
        out.message = ErrorBox(std::string("AI inference failed: ") + e.what());
        return out;
    }
}

// A sidecar that is present but refused: inference stops and says why, since a volume prepared
// without it would give plausible but wrong labels.
inline InferenceMessage SidecarBox(const std::string& text) {
    return {text, "Quorvel nnU-Net", platform::MessageIcon::Warning};
}

// True when a run's output is [n, channels, dims...] with the given spatial dims.
inline bool OutputIs(const TensorOutput& out, int64_t n, int64_t channels, const std::vector<int64_t>& dims) {
    if (!out.ok || out.shape.size() != dims.size() + 2 || out.shape[0] != n || out.shape[1] != channels) return false;
    size_t count = size_t(n) * size_t(channels);
    for (size_t i = 0; i < dims.size(); ++i) {
        if (out.shape[i + 2] != dims[i]) return false;
        count *= size_t(dims[i]);
    }
    return out.count == count && out.data;
}

inline void Report(platform::ProgressSink& progress, const char* format, int64_t done, int64_t total) {
    char text[96];
    std::snprintf(text, sizeof text, format, int(done), int(total));
    progress.SetStatus(text);
    progress.SetBar(total > 0 ? int(done * 100 / total) : 0);
}

}  // namespace ai::detail
