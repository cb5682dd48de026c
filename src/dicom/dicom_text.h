#pragma once
// Numbers read from DICOM texts the way C's atoi, strtof and sscanf("%lf\\%lf...") read them, but
// independent of the process locale (the desktop application runs under the user's locale).

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace dicom {

// Leading decimal integer like atoi: leading blanks, an optional sign, digits; 0 when none.
// Values beyond the 32-bit range saturate instead of being undefined.
int32_t LeadingInt(std::string_view text);

// Leading floating-point number of the text (after blanks), or nothing when the text does not
// start with a number or the number is out of range for the type.
std::optional<float> LeadingFloat(std::string_view text);
std::optional<double> LeadingDouble(std::string_view text);

// Up to maxCount numbers separated by single backslashes, as "%lf\\%lf\\..." scans them: reading
// stops at the first text that is not a number or is not followed by a backslash.
std::vector<double> BackslashNumbers(std::string_view text, size_t maxCount);

}  // namespace dicom
