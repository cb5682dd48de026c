#pragma once
// How long-running core work reports progress: a bar position (0..100) and a status line.
// The progress window implements it by queued calls to its controls; the command line prints.

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    virtual void SetBar(int position) = 0;  // 0..100
    virtual void SetStatus(const std::string& text) = 0;
};

// Discards everything.
class NullProgressSink : public ProgressSink {
public:
    void SetBar(int) override {}
    void SetStatus(const std::string&) override {}
};

// Progress of scans and loads (items done of total).
using ProgressCallback = std::function<void(int32_t done, int32_t total)>;
// Byte progress of uploads and downloads.
using TransferProgress = std::function<void(int64_t done, int64_t total)>;

// Shows item progress on a sink: the bar at done*100/total, the text "done / total".
ProgressCallback CountingProgress(ProgressSink& sink);

}  // namespace platform
