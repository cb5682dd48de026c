/*
 * Gives fuzz targets whose readers take paths a per-process folder from mkdtemp, made on first use
 * and removed by the static's destructor at exit; failing to make the folder or write an input
 * aborts, so a target never runs on a missing file.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

namespace fs = std::filesystem;

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("fuzz scratch folder");
            std::abort();
        }
        path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

const std::string& ScratchFolder() {
    static const Scratch scratch;
    return scratch.path;
}

std::string WriteScratchFile(const std::string& relativePath, const uint8_t* data, size_t size) {
    const fs::path path = fs::path(ScratchFolder()) / relativePath;
    fs::create_directories(path.parent_path());
    // Truncating lets each run replace the previous input at the same path entirely.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) {
        std::perror(path.c_str());
        std::abort();
    }
    return path.string();
}

}  // namespace fuzz
