#pragma once
// Numbers read from text: either a whole field that must be exactly a number, or the number at
// the start of a text in the C manner.

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace platform {

// True when the whole text is an unsigned decimal number that fits: digits only, no sign, no
// blanks ("" and "12x" are not numbers).
inline bool ParseUnsigned(std::string_view text, uint64_t& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The number at the start of the text: blanks, an optional sign, then the number; what
// follows it is ignored. False when no number starts there or it does not fit in T.
template <typename T>
bool ParseLeadingNumber(std::string_view text, T& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    if (begin < end && *begin == '+') ++begin;
    return std::from_chars(begin, end, value).ec == std::errc();
}

}  // namespace platform
