#pragma once
// UTF-8 (the program's text) <-> UTF-16 (file formats that store wide text).

#include <string>

namespace platform {

// Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace platform
