#pragma once
// The nnU-Net sidecar JSON beside a model: how a volume must be prepared for it (axis order,
// target spacing, intensity normalisation). Read with a small key scanner, not a JSON parser:
// each key's first occurrence anywhere in the text counts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ai {

enum class NormalizationKind : int32_t { None = 0, CT = 1, ZScore = 2, RescaleTo01 = 3 };

struct NnUnetSidecar {
    bool valid = false;
    bool cropNonzero = true;                  // read, not used
    std::array<int32_t, 3> transpose{0, 1, 2};  // new axis i takes old axis transpose[i]
    std::array<float, 3> targetSpacing{1.0f, 1.0f, 1.0f};
    NormalizationKind normalization = NormalizationKind::CT;
    bool useMask = false;
    std::array<float, 4> ctStats{0.0f, 0.0f, 0.0f, 1.0f};  // percentile 0.5, percentile 99.5, mean, std
};

struct SidecarResult {
    bool ok = false;
    NnUnetSidecar sidecar;
    std::string message;  // why the sidecar was refused
};

// First existing of <folder>/<model stem>_quorvel_nnunet.json and <folder>/quorvel_nnunet.json;
// empty when neither exists or the path names no file.
std::string FindSidecarFile(const std::string& modelPath);

// Parses sidecar text (any bytes).
SidecarResult ReadSidecar(std::string_view text);

// Key-scan readers: the value after the first occurrence of "key" (quotes included), or nothing.
std::optional<bool> JsonFindBool(std::string_view text, std::string_view key);
std::optional<double> JsonFindNumber(std::string_view text, std::string_view key);
std::optional<std::array<double, 3>> JsonFindFloat3(std::string_view text, std::string_view key);
std::optional<std::array<int32_t, 3>> JsonFindInt3(std::string_view text, std::string_view key);
std::optional<std::string> JsonFindString(std::string_view text, std::string_view key);
// From the first '{' after the key to its matching '}' (braces inside strings count too);
// empty when the text ends first.
std::optional<std::string> JsonFindObject(std::string_view text, std::string_view key);

}  // namespace ai
