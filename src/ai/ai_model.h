#pragma once
// What is known of a loaded ONNX model (its tensors and how its classes map onto mask groups),
// the process-wide runtime environment and session pool, and the run primitive inference uses.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ai {

struct ModelTensorInfo {
    std::string displayName;     // shown to the user
    std::string name;            // as the runtime reports it; passed back when running
    std::vector<int64_t> shape;  // declared dimensions; a dynamic one is -1
    bool operator==(const ModelTensorInfo&) const = default;
};

struct ClassMapEntry {
    int32_t classIndex = 0;   // output channel
    int32_t targetGroup = 0;  // 1-based mask-group position; 0 = not written
    bool operator==(const ClassMapEntry&) const = default;
};

struct ModelDescription {
    std::string modelPath;
    std::string displayName;
    std::vector<ModelTensorInfo> inputs, outputs;
    std::vector<ClassMapEntry> classMap;
    bool operator==(const ModelDescription&) const = default;
};

// The file name of a model path: what follows its last '/' or '\'.
std::string ModelFileName(const std::string& path);

// The AI dialog's description (used by inference) and the routine editor's.
ModelDescription& AiDialogModel();
ModelDescription& RoutineEditorModel();

// min(max(h, 1), 4) sessions for h hardware threads (h = 0 counts as 4), and the intra-op threads
// of each, so that all sessions together use about the hardware's threads.
int32_t ParallelWorkersFor(uint32_t hardwareThreads);
int32_t IntraOpThreadsFor(uint32_t hardwareThreads);
uint32_t HardwareThreads();

// Creates the runtime environment; false (with the reason on stderr) when the runtime fails.
bool InitAiEnvironment();

// Replaces the session pool with sessions of the model and rebuilds the chosen description.
// Failures are shown as "ONNX error" message boxes; false then.
bool LoadAiModel(const std::string& path, bool forRoutineEditor);
// The same with an explicit hardware-thread count for the pool split (benchmarks, tests).
bool LoadAiModel(const std::string& path, bool forRoutineEditor, uint32_t hardwareThreads);
// The same without showing anything (for worker threads): the box's text comes back instead
// (empty when the environment is missing, which is reported on stderr).
struct LoadResult {
    bool ok = false;
    std::string message;
};
LoadResult TryLoadAiModel(const std::string& path, bool forRoutineEditor, uint32_t hardwareThreads);
// Makes sure the sessions belong to the AI dialog's model (another model may have been loaded
// for a routine meanwhile), reloading them without touching the description; quiet as above.
LoadResult EnsureDialogSessions();

// Default class map for a model whose first output has the given declared shape.
std::vector<ClassMapEntry> DefaultClassMap(const std::vector<int64_t>& output0Shape);

// Sessions in the pool (0 when no model is loaded) and the model file they were made from.
int32_t SessionCount();
const std::string& SessionModelPath();
// Releases every session (pool first, then main); the descriptions stay.
void ReleaseSessions();

// One float output tensor of a run, kept alive by `keep`.
struct TensorOutput {
    bool ok = false;
    std::string error;  // the runtime's message when a run raised
    std::vector<int64_t> shape;
    float* data = nullptr;
    size_t count = 0;
    std::shared_ptr<void> keep;
};

// Runs session `session` (0 = main, k = pool session k - 1) with one float input over the
// caller's buffer, bound to input 0 of the AI dialog's description, and returns output 0.
// Runtime errors come back as ok = false; nothing is thrown. A session is used by one thread
// at a time.
TensorOutput RunOnSession(int32_t session, float* data, const std::vector<int64_t>& shape);
inline TensorOutput RunSingleInput(float* data, const std::vector<int64_t>& shape) { return RunOnSession(0, data, shape); }

// Time spent inside the runtime's Run calls since the last reset, summed over all threads: wall
// time, and CPU time of the calling threads (which is all of it with one intra-op thread).
struct RunClock {
    int64_t nanoseconds = 0;
    int64_t cpuNanoseconds = 0;
    int64_t runs = 0;
};
// CPU time of the calling thread.
int64_t ThreadCpuNanoseconds();
RunClock RawRunClock();
void ResetRawRunClock();

}  // namespace ai
