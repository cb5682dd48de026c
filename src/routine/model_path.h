#pragma once
// How an AI step's model path is kept in a routine file: relative to the program's folder when
// the model lies inside it ("./models/liver.onnx"), else absolute.

#include <string>

namespace routine {

// `programDir` defaults to the running executable's folder.
std::string StoreModelPath(const std::string& path, const std::string& programDir = {});
// An absolute text (starting with '/') is kept, anything else is taken relative to the program's
// folder; both come back normalised. Empty stays empty.
std::string ResolveModelPath(const std::string& text, const std::string& programDir = {});

}  // namespace routine
