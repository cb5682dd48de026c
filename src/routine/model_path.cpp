/*
 * Converts AI model paths between their stored and in-memory forms, both anchored at the program
 * folder. That folder is the one given, or the executable's folder when the argument is empty.
 * Storing compares canonical paths, while resolving only joins and normalises.
 */
#include "routine/model_path.h"

#include <filesystem>

#include "platform/system.h"

namespace routine {
namespace {

namespace fs = std::filesystem;

fs::path ProgramDir(const std::string& given) { return given.empty() ? fs::path(platform::ExecutableDir()) : fs::path(given); }

fs::path Canonical(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::absolute(p).lexically_normal() : c;
}

}  // namespace

std::string StoreModelPath(const std::string& path, const std::string& programDir) {
    if (path.empty()) return {};
    const fs::path model = Canonical(path);
    const fs::path folder = Canonical(ProgramDir(programDir));
    const fs::path relative = model.lexically_relative(folder);
    // For example, folder /opt/app and model /opt/app/models/a.onnx store as "./models/a.onnx"; a
    // model outside the folder gives a relative path starting with "..", so it stays absolute.
    if (!relative.empty() && *relative.begin() != "..") return (fs::path(".") / relative).generic_string();
    return model.generic_string();
}

std::string ResolveModelPath(const std::string& text, const std::string& programDir) {
    if (text.empty()) return {};
    const fs::path p(text);
    if (p.is_absolute()) return p.lexically_normal().string();
    return (ProgramDir(programDir) / p).lexically_normal().string();
}

}  // namespace routine
