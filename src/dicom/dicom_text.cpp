/*
 * Parses numbers from DICOM text values, which may start with blanks and a sign and, in
 * multi-valued attributes, hold backslash-separated parts. Float and double parsing share
 * ParseNumber, built on std::from_chars, which ignores the locale. Integer parsing clamps to the
 * int32 range instead of failing.
 */
#include "dicom/dicom_text.h"

#include <cctype>
#include <charconv>
#include <limits>

namespace dicom {
namespace {

// The cast to unsigned char matters: isspace is undefined for negative char values other than EOF.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Parses one number at the start of text (blanks first); sets `used` to the characters consumed.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, size_t& used) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // from_chars takes no '+' and a '-' only directly before the digits, so the sign is ours.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) return std::nullopt;
    T value{};
    const char* begin = text.data() + pos;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc()) return std::nullopt;
    // `used` counts from the start of text, blanks and sign included, so the caller can move past
    // the number by that amount.
    used = size_t(end - text.data());
    return negative ? -value : value;
}

}  // namespace

int32_t LeadingInt(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int64_t value = 0;
    // Digits stop accumulating once value reaches the limit, so long digit runs cannot overflow;
    // "99999999999" gives INT32_MAX, "-2147483648" reaches the limit and returns INT32_MIN, and
    // text with no digits gives 0.
    constexpr int64_t limit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        if (value < limit) value = value * 10 + (text[pos] - '0');
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

std::optional<float> LeadingFloat(std::string_view text) {
    size_t used = 0;
    return ParseNumber<float>(text, used);
}

std::optional<double> LeadingDouble(std::string_view text) {
    size_t used = 0;
    return ParseNumber<double>(text, used);
}

std::vector<double> BackslashNumbers(std::string_view text, size_t maxCount) {
    std::vector<double> numbers;
    size_t pos = 0;
    // Example: "1\2.5\-3" with maxCount 6 gives {1, 2.5, -3}; parsing stops at the first part that
    // is not a number and returns the numbers before it.
    while (numbers.size() < maxCount) {
        size_t used = 0;
        const auto value = ParseNumber<double>(text.substr(pos), used);
        if (!value) break;
        numbers.push_back(*value);
        pos += used;
        // `used` is measured from text.substr(pos), so adding it to pos lands on the character
        // after the number, which must be a backslash to continue.
        if (numbers.size() == maxCount || pos >= text.size() || text[pos] != '\\') break;
        ++pos;
    }
    return numbers;
}

}  // namespace dicom
