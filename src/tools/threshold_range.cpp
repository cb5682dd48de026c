/*
 * Edits the threshold tool's low/high range from the popup's sliders and text fields and from the
 * keys. Every function except NormaliseRangeOnOpen keeps low <= high by clamping the end it edits
 * against the other end. Typed text goes through ParseTypedInteger first.
 */
#include "tools/threshold_range.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace tools {

void NormaliseRangeOnOpen(ThresholdToolState& s, int32_t dataMin, int32_t dataMax) {
    // Example: with data 0..255, a range of 300..400 fails the test (high > dataMax), so it
    // becomes 0..255.
    if (s.low >= s.high || s.low < dataMin || s.high > dataMax) {
        s.low = dataMin;
        s.high = dataMax;
    } else {
        s.low = std::clamp(s.low, dataMin, dataMax);
        s.high = std::clamp(s.high, dataMin, dataMax);
        if (s.low > s.high) s.high = s.low;
    }
    s.adjustTarget = AdjustTarget::Min;
    s.previewOn = true;
}

// The min slider cannot pass the current high, and the max slider cannot pass the current low.
void MinSliderMoved(ThresholdToolState& s, int32_t position) { s.low = std::min(position, s.high); }

void MaxSliderMoved(ThresholdToolState& s, int32_t position) { s.high = std::max(position, s.low); }

void MinFieldEntered(ThresholdToolState& s, const std::string& text) {
    s.low = std::min(ParseTypedInteger(text), s.high);
}

void MinFieldLeft(ThresholdToolState& s, const std::string& text, int32_t dataMin) {
    // The lower bound is min(dataMin, high), so the clamp interval is never inverted when high <
    // dataMin. Example: data from 0 and high 50: "-20" gives 0, and "80" gives 50.
    s.low = std::clamp(ParseTypedInteger(text), std::min(dataMin, s.high), s.high);
}

void MaxFieldEntered(ThresholdToolState& s, const std::string& text) {
    s.high = std::max(ParseTypedInteger(text), s.low);
}

void MaxFieldLeft(ThresholdToolState& s, const std::string& text, int32_t dataMax) {
    // This mirrors MinFieldLeft: max(dataMax, low) keeps the upper bound at or above low.
    s.high = std::clamp(ParseTypedInteger(text), s.low, std::max(dataMax, s.low));
}

int32_t ParseTypedInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    // The sign is consumed; '+' leaves the value positive.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stopping just past INT32_MAX + 1 keeps the int64 from overflowing, and that bound still
        // lets "-2147483648" parse exactly.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) break;  // saturate below
    }
    // Examples: "12abc" gives 12, "abc" gives 0, and "99999999999" saturates to INT32_MAX.
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void AdjustByKey(ThresholdToolState& s, int direction, int64_t heldMs, int32_t dataMin, int32_t dataMax) {
    // The step is computed in int64, so low + step cannot overflow at the int32 ends.
    const int64_t step = (heldMs >= 1000 ? 10 : 1) * (direction < 0 ? -1 : 1);
    if (s.adjustTarget == AdjustTarget::Min)
        s.low = int32_t(std::clamp<int64_t>(s.low + step, std::min<int64_t>(dataMin, s.high), s.high));
    else
        s.high = int32_t(std::clamp<int64_t>(s.high + step, s.low, std::max<int64_t>(dataMax, s.low)));
}

void ToggleAdjustTarget(ThresholdToolState& s) {
    s.adjustTarget = s.adjustTarget == AdjustTarget::Min ? AdjustTarget::Max : AdjustTarget::Min;
}

std::string AdjustTargetLabel(const ThresholdToolState& s) {
    // The backslash is escaped, so the text shows a single "\".
    return s.adjustTarget == AdjustTarget::Min ? "Adjust: Min  (\\ to switch)" : "Adjust: Max  (\\ to switch)";
}

}  // namespace tools
