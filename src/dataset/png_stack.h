#pragma once
// Reading a folder of PNG slices: the slice list and the decoding of every slice to 8-bit grey.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace dataset {

// What stopped an import, as the message the user sees; empty text when nothing did.
struct ImportProblem {
    std::string text;
    platform::MessageIcon icon = platform::MessageIcon::None;
    bool failed() const { return !text.empty(); }
};

// Names of the regular files directly in `folder` whose extension is ".png" in any letter case,
// in UTF-16 code unit order (100.png before 1000.png before 101.png).
ImportProblem ListPngSlices(const std::string& folder, std::vector<std::string>& names);

struct PngStackReader {
    // Called once with the first slice's size, before any slice is handed over.
    std::function<void(unsigned width, unsigned height)> start;
    // Called for slice `index` (list order) with its width*height grey bytes.
    std::function<void(size_t index, const std::vector<uint8_t>& pixels)> slice;
    // Message for a slice whose size differs from the first one's.
    std::function<std::string(const std::string& name)> sizeMismatch;
};

// Reads and decodes every listed slice; stops at the first that cannot be read, decoded or that
// differs in size. Running out of memory is reported like a failed read.
ImportProblem ReadPngStack(const std::string& folder, const std::vector<std::string>& names,
                           const PngStackReader& reader);

}  // namespace dataset
