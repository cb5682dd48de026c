/*
 * Reads the sidecar by scanning the text for quoted keys and reading the value that follows, so
 * nesting is ignored and keys inside objects are found like root keys. Position helpers chain
 * together: AfterKey finds the key, AfterKeyChar the next given character, and ValueStart the
 * value after the colon. The typed readers build on these helpers. ReadSidecar checks the version,
 * target spacing, optional transpose, normalisation kind and, for CT, four statistics, refusing
 * with a message at the first problem.
 */
#include "ai/sidecar.h"

#include <charconv>
#include <cmath>
#include <filesystem>

namespace ai {
namespace {

// The JSON whitespace characters.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipBlanks(std::string_view text, size_t pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    return pos;
}

// Position just after the first occurrence of the quoted key, or npos.
size_t AfterKey(std::string_view text, std::string_view key) {
    std::string quoted;
    quoted.reserve(key.size() + 2);
    quoted += '"';
    quoted += key;
    quoted += '"';
    const size_t at = text.find(quoted);
    return at == std::string_view::npos ? at : at + quoted.size();
}

// Position of the first `c` after the key, or npos.
size_t AfterKeyChar(std::string_view text, std::string_view key, char c) {
    const size_t pos = AfterKey(text, key);
    return pos == std::string_view::npos ? pos : text.find(c, pos);
}

// Start of the value after "key" and its ':' (blanks skipped), or npos.
size_t ValueStart(std::string_view text, std::string_view key) {
    const size_t colon = AfterKeyChar(text, key, ':');
    return colon == std::string_view::npos ? colon : SkipBlanks(text, colon + 1);
}

// A number as the C library's string-to-double conversion reads it (without locale influence);
// advances `pos` past it. Leading blanks are skipped.
std::optional<double> ReadNumber(std::string_view text, size_t& pos) {
    // A leading '+' is stripped because from_chars does not accept it, and "+-5" is refused. pos
    // moves only when a number was read.
    size_t p = SkipBlanks(text, pos);
    if (p >= text.size()) return std::nullopt;
    bool plus = text[p] == '+';
    if (plus) ++p;
    if (plus && p < text.size() && text[p] == '-') return std::nullopt;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), value);
    if (end == text.data() + p) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // strtod gives +-HUGE_VAL on overflow and 0 on underflow; from_chars leaves value alone.
        const std::string_view digits(text.data() + p, size_t(end - (text.data() + p)));
        const bool negative = !digits.empty() && digits[0] == '-';
        const size_t e = digits.find_first_of("eE");
        // A minus directly after the exponent marker means the magnitude was too small, so
        // "-1e-400" gives -0.0 and "1e400" gives HUGE_VAL.
        const bool underflow = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        value = underflow ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    pos = size_t(end - text.data());
    return value;
}

// Rounds half away from zero and saturates: 2.5 gives 3, -2.5 gives -3, 1e12 and +inf give
// INT32_MAX, and NaN gives 0.
int32_t RoundToInt(double v) {
    if (!std::isfinite(v)) return v > 0 ? INT32_MAX : (v < 0 ? INT32_MIN : 0);
    const double r = std::round(v);  // halves away from zero
    if (r >= double(INT32_MAX)) return INT32_MAX;
    if (r <= double(INT32_MIN)) return INT32_MIN;
    return int32_t(r);
}

// {2, 0, 1} passes; {0, 0, 2} fails on the repeated 0 and {0, 1, 3} on the range.
bool IsPermutation(const std::array<int32_t, 3>& t) {
    bool seen[3] = {false, false, false};
    for (int32_t a : t) {
        if (a < 0 || a > 2 || seen[a]) return false;
        seen[a] = true;
    }
    return true;
}

SidecarResult Refuse(std::string message) {
    SidecarResult r;
    r.message = std::move(message);
    return r;
}

}  // namespace

std::optional<bool> JsonFindBool(std::string_view text, std::string_view key) {
    const size_t p = ValueStart(text, key);
    if (p == std::string_view::npos) return std::nullopt;
    // Only the leading characters are compared, so the value must begin with true or false.
    if (text.substr(p, 4) == "true") return true;
    if (text.substr(p, 5) == "false") return false;
    return std::nullopt;
}

std::optional<double> JsonFindNumber(std::string_view text, std::string_view key) {
    size_t p = ValueStart(text, key);
    if (p == std::string_view::npos) return std::nullopt;
    return ReadNumber(text, p);
}

std::optional<std::array<double, 3>> JsonFindFloat3(std::string_view text, std::string_view key) {
    // Reads exactly three comma-separated numbers after the first '[' following the key; nothing
    // after the third number is examined.
    const size_t bracket = AfterKeyChar(text, key, '[');
    if (bracket == std::string_view::npos) return std::nullopt;
    size_t p = bracket + 1;
    std::array<double, 3> values{};
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> v = ReadNumber(text, p);
        if (!v) return std::nullopt;
        values[size_t(i)] = *v;
        p = SkipBlanks(text, p);
        if (i < 2) {
            if (p >= text.size() || text[p] != ',') return std::nullopt;
            ++p;
        }
    }
    return values;
}

std::optional<std::array<int32_t, 3>> JsonFindInt3(std::string_view text, std::string_view key) {
    const auto values = JsonFindFloat3(text, key);
    if (!values) return std::nullopt;
    return std::array<int32_t, 3>{RoundToInt((*values)[0]), RoundToInt((*values)[1]), RoundToInt((*values)[2])};
}

std::optional<std::string> JsonFindString(std::string_view text, std::string_view key) {
    const size_t p = ValueStart(text, key);
    if (p == std::string_view::npos || p >= text.size() || text[p] != '"') return std::nullopt;
    // The string ends at the next quote character.
    const size_t end = text.find('"', p + 1);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(p + 1, end - p - 1));
}

std::optional<std::string> JsonFindObject(std::string_view text, std::string_view key) {
    const size_t open = AfterKeyChar(text, key, '{');
    if (open == std::string_view::npos) return std::nullopt;
    // The count starts at the opening brace itself, so the '}' that brings it back to 0 closes the
    // object.
    int64_t depth = 0;
    for (size_t p = open; p < text.size(); ++p) {
        if (text[p] == '{') ++depth;
        else if (text[p] == '}' && --depth == 0) return std::string(text.substr(open, p - open + 1));
    }
    return std::string();
}

SidecarResult ReadSidecar(std::string_view text) {
    NnUnetSidecar s;
    const std::optional<double> version = JsonFindNumber(text, "quorvel_nnunet");
    // The version must round to 1: 1.4 passes, while 1.6 and NaN fail.
    if (!version || !std::isfinite(*version) || std::round(*version) != 1.0)
        return Refuse("Missing or invalid \"quorvel_nnunet\": 1");

    // Optional keys that are absent keep the NnUnetSidecar defaults.
    if (const auto crop = JsonFindBool(text, "crop_nonzero")) s.cropNonzero = *crop;

    const auto spacing = JsonFindFloat3(text, "spacing_target_mm");
    if (!spacing) return Refuse("Missing \"spacing_target_mm\": [sx, sy, sz]");
    for (int i = 0; i < 3; ++i) {
        // NaN fails this test too.
        if (!((*spacing)[size_t(i)] > 1e-6)) return Refuse("spacing_target_mm must be positive");
        s.targetSpacing[size_t(i)] = float((*spacing)[size_t(i)]);
    }

    // Without transpose_forward, the identity order stays.
    if (const auto t = JsonFindInt3(text, "transpose_forward")) {
        // Anything but a reordering of the three axes would read voxels from nowhere.
        if (!IsPermutation(*t)) return Refuse("transpose_forward must be a permutation of 0, 1, 2");
        s.transpose = *t;
    }

    const auto norm = JsonFindString(text, "normalization");
    if (!norm) return Refuse("Missing \"normalization\" (CT | ZScore | None | RescaleTo01)");
    if (*norm == "CT") s.normalization = NormalizationKind::CT;
    else if (*norm == "ZScore") s.normalization = NormalizationKind::ZScore;
    else if (*norm == "None") s.normalization = NormalizationKind::None;
    else if (*norm == "RescaleTo01") s.normalization = NormalizationKind::RescaleTo01;
    else return Refuse("Unknown normalization (use CT, ZScore, None, RescaleTo01)");

    if (const auto useMask = JsonFindBool(text, "use_mask_for_norm")) s.useMask = *useMask;

    // The four keys fill ctStats in this order; because the scan covers the whole text, they may
    // sit at the root or inside an object such as "channel_0".
    if (s.normalization == NormalizationKind::CT) {
        const char* keys[4] = {"percentile_00_5", "percentile_99_5", "mean", "std"};
        for (int i = 0; i < 4; ++i) {
            const std::optional<double> v = JsonFindNumber(text, keys[i]);
            // Statistics that are not finite numbers would turn every voxel into NaN.
            if (!v || !std::isfinite(*v))
                return Refuse("CT needs percentile_00_5, percentile_99_5, mean, std (root or inside \"channel_0\" { })");
            s.ctStats[size_t(i)] = float(*v);
        }
        // The deviation must exceed 1e-8, since Normalize divides by it.
        if (!(s.ctStats[3] > 1e-8f))
            return Refuse("CT needs percentile_00_5, percentile_99_5, mean, std (root or inside \"channel_0\" { })");
    }
    s.valid = true;
    SidecarResult r;
    r.ok = true;
    r.sidecar = s;
    return r;
}

// For "/m/liver.onnx" the candidates are "/m/liver_quorvel_nnunet.json", then
// "/m/quorvel_nnunet.json". The error_code overload turns filesystem errors into "not a file"
// instead of throwing.
std::string FindSidecarFile(const std::string& modelPath) {
    const std::filesystem::path model(modelPath);
    if (!model.has_filename()) return {};
    const std::filesystem::path folder = model.parent_path();
    std::error_code ec;
    for (const std::filesystem::path& candidate :
         {folder / (model.stem().string() + "_quorvel_nnunet.json"), folder / "quorvel_nnunet.json"}) {
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

}  // namespace ai
