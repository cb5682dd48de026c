#pragma once
// Outcome of a dataset operation that writes or reads files: on failure, which file and why.

#include <string>

namespace dataset {

struct DatasetResult {
    bool ok = true;
    std::string message;  // empty on success

    static DatasetResult Failure(std::string text) { return {false, std::move(text)}; }
};

}  // namespace dataset
