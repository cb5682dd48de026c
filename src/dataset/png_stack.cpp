/*
 * Lists the PNG files of one folder in a fixed order, then decodes them one by one to 8-bit grey
 * and hands each slice to the caller's callbacks. ListPngSlices runs first and its names feed
 * ReadPngStack. ReadPngStack takes the slice size from the first file and rejects any later file
 * of another size. Both return an ImportProblem whose empty text means success, so the caller
 * checks failed() after each step.
 */
#include "dataset/png_stack.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include "dataset/file_io.h"
#include "dataset/png_codec.h"
#include "platform/text_codec.h"

namespace dataset {
namespace fs = std::filesystem;
using platform::MessageIcon;

ImportProblem ListPngSlices(const std::string& folder, std::vector<std::string>& names) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {"Folder not found or not a directory.", MessageIcon::Warning};
    std::vector<std::pair<std::u16string, std::string>> found;
    fs::directory_iterator it(folder, ec);
    // increment(ec) ends the loop on a listing error, and the check after the loop turns it into
    // an Error message; an entry whose type cannot be read is skipped.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        std::string extension = it->path().extension().string();
        // Lower-cases only ASCII letters, so ".PNG" and ".Png" both match ".png".
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
        if (extension != ".png") continue;
        const std::string name = it->path().filename().string();
        found.emplace_back(platform::Utf8ToUtf16(name), name);
    }
    if (ec) return {"Cannot list the folder: " + ec.message() + ".", MessageIcon::Error};
    if (found.empty()) return {"No PNG files found in folder.", MessageIcon::Warning};
    // Pairs sort by their UTF-16 name first, which gives the code-unit order; the UTF-8 name is
    // carried along for the result.
    std::sort(found.begin(), found.end());
    // The caller's list is replaced only on success; every earlier return leaves it as it was.
    names.clear();
    for (auto& entry : found) names.push_back(std::move(entry.second));
    return {};
}

ImportProblem ReadPngStack(const std::string& folder, const std::vector<std::string>& names,
                           const PngStackReader& reader) {
    // The size is fixed by slice 0, and start runs once, before slice(0) is handed over.
    unsigned width = 0, height = 0;
    std::vector<uint8_t> file, pixels;
    try {
        for (size_t i = 0; i < names.size(); ++i) {
            // The file and pixel buffers are reused for every slice, so each slice's bytes are
            // valid only during its slice() call.
            if (!ReadWholeFile((fs::path(folder) / names[i]).string(), file))
                return {"Failed to open: " + names[i], MessageIcon::Error};
            unsigned w = 0, h = 0;
            std::string error;
            if (!DecodeGreyPng(file, pixels, w, h, error))
                return {"Failed to decode PNG: " + names[i], MessageIcon::Error};
            if (i == 0) {
                width = w, height = h;
                reader.start(w, h);
            } else if (w != width || h != height) {
                return {reader.sizeMismatch(names[i]), MessageIcon::Error};
            }
            reader.slice(i, pixels);
        }
    } catch (const std::bad_alloc&) {
        return {"Not enough memory to load the slices.", MessageIcon::Error};
    } catch (const std::length_error&) {
        return {"Not enough memory to load the slices.", MessageIcon::Error};
    }
    return {};
}

}  // namespace dataset
