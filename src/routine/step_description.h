#pragma once
// The one-line description of an image step shown in the routine editor's list.

#include <string>

#include "routine/auto_routine.h"

namespace routine {

std::string DescribeImageStep(const ImageStep& step);

// "1px".."4px" (clamped), the solidify value text, "Light"/"Medium"/"Strong".
std::string ClosingRadiusText(int32_t amount);
std::string SolidifyValueText(int32_t amount);
std::string SmoothingStrengthText(int32_t amount);

}  // namespace routine
