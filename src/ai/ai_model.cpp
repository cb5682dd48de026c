/*
 * Loads an ONNX model into one process-wide runtime: a main session plus extra sessions from the
 * same file, one per parallel worker beyond the first. It records the model's name, tensors and
 * default class map into one of two ModelDescription slots. InitAiEnvironment must succeed before
 * TryLoadAiModel can load anything; EnsureDialogSessions does that step on demand. RunOnSession
 * feeds the dialog model's first input to session k and returns its first float output, adding
 * wall and CPU time to counters that RawRunClock reads. Load errors come back as LoadResult, and
 * LoadAiModel shows them in a message box.
 */
#include "ai/ai_model.h"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <time.h>

#include "platform/message_box.h"

namespace ai {
namespace {

// The env must exist before any session is made from it; extra holds sessions 1..n;
// sessionModelPath is empty whenever no session is loaded.
struct Runtime {
    std::unique_ptr<Ort::Env> env;
    std::unique_ptr<Ort::Session> main;
    std::vector<std::unique_ptr<Ort::Session>> extra;
    std::string sessionModelPath;
};

Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}

// Updated with atomic adds, so concurrent callers of RunOnSession lose no counts; ResetRawRunClock
// zeroes all three.
std::atomic<int64_t> runNanoseconds{0};
std::atomic<int64_t> runCpuNanoseconds{0};
std::atomic<int64_t> runCount{0};

void OnnxError(const std::string& text) {
    platform::ShowMessage(nullptr, text, "ONNX error", platform::MessageIcon::Error);
}

// File name after the last '/' or '\', cut before its first '.'.
std::string NameFromPath(const std::string& path) {
    const std::string file = ModelFileName(path);
    return file.substr(0, file.find('.'));
}

// Any missing name or runtime exception gives an empty string, which makes TryLoadAiModel fall
// back to the file name.
std::string GraphName(const Ort::Session& session) {
    try {
        Ort::AllocatorWithDefaultOptions allocator;
        const Ort::AllocatedStringPtr name = session.GetModelMetadata().GetGraphNameAllocated(allocator);
        return name ? std::string(name.get()) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

// Every dynamic dimension, whatever negative value the runtime reports, is stored as -1, so
// callers test for one value only.
std::vector<ModelTensorInfo> Tensors(const Ort::Session& session, bool inputs) {
    Ort::AllocatorWithDefaultOptions allocator;
    std::vector<ModelTensorInfo> list;
    const size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
    for (size_t i = 0; i < count; ++i) {
        ModelTensorInfo info;
        info.name = (inputs ? session.GetInputNameAllocated(i, allocator) : session.GetOutputNameAllocated(i, allocator)).get();
        info.displayName = info.name;
        const Ort::TypeInfo type = inputs ? session.GetInputTypeInfo(i) : session.GetOutputTypeInfo(i);
        info.shape = type.GetTensorTypeAndShapeInfo().GetShape();
        for (int64_t& d : info.shape)
            if (d < 0) d = -1;
        list.push_back(std::move(info));
    }
    return list;
}

// Index 0 is the main session and 1..extra.size() the extras; with 3 extras, k=3 gives extra[2]
// and k=4 gives null. The main session itself is null when nothing is loaded.
Ort::Session* SessionAt(int32_t k) {
    Runtime& rt = TheRuntime();
    if (k == 0) return rt.main.get();
    if (k < 0 || size_t(k) > rt.extra.size()) return nullptr;
    return rt.extra[size_t(k - 1)].get();
}

}  // namespace

// Both separators count, e.g. "C:\m/liver.v2.onnx" gives "liver.v2.onnx", and NameFromPath then
// cuts it to "liver".
std::string ModelFileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ModelDescription& AiDialogModel() {
    static ModelDescription d;
    return d;
}

ModelDescription& RoutineEditorModel() {
    static ModelDescription d;
    return d;
}

uint32_t HardwareThreads() { return std::thread::hardware_concurrency(); }

// An unknown count (0) is treated as 4, otherwise h is clamped to 1..4, e.g. h=2 gives 2 workers
// and h=16 gives 4.
int32_t ParallelWorkersFor(uint32_t h) {
    if (h == 0) return 4;
    return int32_t(std::min<uint32_t>(std::max<uint32_t>(h, 1), 4));
}

// Threads are split among the workers, at least 1 each: h=16 gives 16/4=4, h=6 gives 6/4=1, h=0
// gives 4/4=1.
int32_t IntraOpThreadsFor(uint32_t h) {
    const uint32_t threads = h == 0 ? 4 : h;
    return std::max<int32_t>(1, int32_t(threads / uint32_t(ParallelWorkersFor(h))));
}

bool InitAiEnvironment() {
    try {
        TheRuntime().env = std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_WARNING, "AILoader");
        return true;
    } catch (const Ort::Exception& e) {
        std::fprintf(stderr, "[ONNXRuntime Init Error] %s\n", e.what());
        return false;
    }
}

std::vector<ClassMapEntry> DefaultClassMap(const std::vector<int64_t>& shape) {
    std::vector<ClassMapEntry> map;
    if (shape.size() < 2) return map;
    const int64_t c = shape[1];
    if (c == 1) return {{0, 0}, {1, 0}};
    if (c >= 2 && c <= 9999)
        for (int32_t i = 0; i < int32_t(c); ++i) map.push_back({i, 0});
    return map;
}

bool LoadAiModel(const std::string& path, bool forRoutineEditor) {
    return LoadAiModel(path, forRoutineEditor, HardwareThreads());
}

bool LoadAiModel(const std::string& path, bool forRoutineEditor, uint32_t hardwareThreads) {
    const LoadResult r = TryLoadAiModel(path, forRoutineEditor, hardwareThreads);
    if (!r.ok && !r.message.empty()) OnnxError(r.message);
    return r.ok;
}

// The path is checked before ReleaseSessions, so an empty or missing file leaves the current
// sessions loaded. Without an env the result is default-constructed with an empty message, so
// LoadAiModel shows nothing.
LoadResult TryLoadAiModel(const std::string& path, bool forRoutineEditor, uint32_t hardwareThreads) {
    Runtime& rt = TheRuntime();
    if (!rt.env) {
        std::fputs("[AILoader] Env not initialized.\n", stderr);
        return {};
    }
    if (path.empty()) return {false, "ONNX model path is empty."};
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return {false, "ONNX model file not found:\n" + path};
    try {
        Ort::SessionOptions options;
        const int32_t workers = ParallelWorkersFor(hardwareThreads);
        options.SetIntraOpNumThreads(IntraOpThreadsFor(hardwareThreads));
        options.SetInterOpNumThreads(1);
        options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);

        ReleaseSessions();
        rt.main = std::make_unique<Ort::Session>(*rt.env, path.c_str(), options);
        rt.sessionModelPath = path;
        for (int32_t k = 1; k < workers; ++k) rt.extra.push_back(std::make_unique<Ort::Session>(*rt.env, path.c_str(), options));

        // Only the chosen slot is refilled; the other slot keeps whatever model it last described.
        ModelDescription& d = forRoutineEditor ? RoutineEditorModel() : AiDialogModel();
        d.modelPath = path;
        d.inputs.clear();
        d.outputs.clear();
        const std::string graph = GraphName(*rt.main);
        d.displayName = graph.empty() ? NameFromPath(path) : graph;
        d.inputs = Tensors(*rt.main, true);
        d.outputs = Tensors(*rt.main, false);
        d.classMap = d.outputs.empty() ? std::vector<ClassMapEntry>{} : DefaultClassMap(d.outputs[0].shape);
        return {true, {}};
    } catch (const std::exception& e) {
        // The runtime's messages are UTF-8 already.
        return {false, "Failed to load ONNX model:\n" + path + "\n\n" + e.what()};
    }
}

// TryLoadAiModel overwrites AiDialogModel, resetting its class map to the default, so a copy is
// taken first and put back afterwards, even when loading fails. No reload happens when sessions
// already come from the same path.
LoadResult EnsureDialogSessions() {
    const ModelDescription keep = AiDialogModel();
    if (keep.modelPath.empty()) return {false, "ONNX model path is empty."};
    if (SessionCount() > 0 && SessionModelPath() == keep.modelPath) return {true, {}};
    if (!TheRuntime().env && !InitAiEnvironment()) return {false, "Failed to initialize ONNX Runtime."};
    const LoadResult r = TryLoadAiModel(keep.modelPath, false, HardwareThreads());
    AiDialogModel() = keep;
    return r;
}

int32_t SessionCount() {
    const Runtime& rt = TheRuntime();
    return rt.main ? int32_t(1 + rt.extra.size()) : 0;
}

const std::string& SessionModelPath() { return TheRuntime().sessionModelPath; }

void ReleaseSessions() {
    Runtime& rt = TheRuntime();
    rt.extra.clear();
    rt.main.reset();
    rt.sessionModelPath.clear();
}

// The tensor names always come from the dialog model, whichever load made session k. The element
// count treats negative dimensions as 0. The input tensor wraps the caller's buffer in place, and
// out.data stays valid only while out.keep holds the result value.
TensorOutput RunOnSession(int32_t k, float* data, const std::vector<int64_t>& shape) {
    TensorOutput out;
    Ort::Session* session = SessionAt(k);
    const ModelDescription& d = AiDialogModel();
    if (!session || d.inputs.empty() || d.outputs.empty()) {
        out.error = "no model loaded";
        return out;
    }
    try {
        size_t count = 1;
        for (int64_t s : shape) count *= size_t(std::max<int64_t>(s, 0));
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeCPU);
        const Ort::Value input = Ort::Value::CreateTensor<float>(memory, data, count, shape.data(), shape.size());
        const char* inName = d.inputs[0].name.c_str();
        const char* outName = d.outputs[0].name.c_str();
        const auto start = std::chrono::steady_clock::now();
        const int64_t cpuStart = ThreadCpuNanoseconds();
        std::vector<Ort::Value> results = session->Run(Ort::RunOptions{nullptr}, &inName, &input, 1, &outName, 1);
        // Only the Run call itself is timed, not tensor creation or the output checks.
        runCpuNanoseconds += ThreadCpuNanoseconds() - cpuStart;
        runNanoseconds += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        ++runCount;
        if (results.empty() || !results[0].IsTensor()) {
            out.error = "the model's first output is not a tensor";
            return out;
        }
        const Ort::TensorTypeAndShapeInfo info = results[0].GetTensorTypeAndShapeInfo();
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
            out.error = "the model's first output is not float";
            return out;
        }
        out.shape = info.GetShape();
        out.count = info.GetElementCount();
        auto keep = std::make_shared<Ort::Value>(std::move(results[0]));
        out.data = keep->GetTensorMutableData<float>();
        out.keep = std::move(keep);
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

RunClock RawRunClock() { return {runNanoseconds.load(), runCpuNanoseconds.load(), runCount.load()}; }

// Measures CPU time used by the calling thread alone, in nanoseconds.
int64_t ThreadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void ResetRawRunClock() {
    runNanoseconds = 0;
    runCpuNanoseconds = 0;
    runCount = 0;
}

}  // namespace ai
