#pragma once
// Rules by which the threshold popup and the viewer's keys edit the interactive range.
// dataMin/dataMax are the volume's voxel value range.

#include <cstdint>
#include <string>

#include "tools/threshold.h"

namespace tools {

// When the popup opens: an empty or out-of-range interval becomes the whole data range, else both
// ends are clamped into it. The adjust target becomes Min.
void NormaliseRangeOnOpen(ThresholdToolState& s, int32_t dataMin, int32_t dataMax);

void MinSliderMoved(ThresholdToolState& s, int32_t position);
void MaxSliderMoved(ThresholdToolState& s, int32_t position);
void MinFieldEntered(ThresholdToolState& s, const std::string& text);
void MinFieldLeft(ThresholdToolState& s, const std::string& text, int32_t dataMin);
void MaxFieldEntered(ThresholdToolState& s, const std::string& text);
void MaxFieldLeft(ThresholdToolState& s, const std::string& text, int32_t dataMax);

// Leading decimal integer of a typed text (optional blanks and sign); no digits reads as 0.
int32_t ParseTypedInteger(const std::string& text);

// The +/- keys: step 1, or 10 once the key has been held for 1000 ms. direction is +1 or -1.
void AdjustByKey(ThresholdToolState& s, int direction, int64_t heldMs, int32_t dataMin, int32_t dataMax);

void ToggleAdjustTarget(ThresholdToolState& s);
// "Adjust: Min  (\ to switch)" or "Adjust: Max  (\ to switch)".
std::string AdjustTargetLabel(const ThresholdToolState& s);

}  // namespace tools
