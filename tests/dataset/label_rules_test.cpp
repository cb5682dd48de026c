#include <gtest/gtest.h>

#include "dataset/dataset_state.h"

using dataset::LabelOfMaskByte;
using dataset::NiftiLabelOfMaskByte;

TEST(LabelRules, PngAndNiftiRulesOnOverlapsAndOddValues) {
    struct Case {
        uint8_t mask;
        std::vector<int32_t> values;
        uint8_t png, nifti;
    };
    const Case cases[] = {
        {0b101, {1, 0, 3}, 3, 3},       // groups 0 and 2: the higher group wins
        {0b101, {1, 0, 0}, 1, 0},       // PNG falls back to group 0; NIfTI only looks at group 2
        {0b101, {0, 0, 0}, 0, 0},       // nothing exported
        {0b011, {5, 0}, 5, 0},          // highest set bit has value 0
        {0b001, {300}, 44, 255},        // low 8 bits vs. clamped
        {0b001, {-1}, 255, 0},          // negative: low 8 bits vs. not exported
        {0b1000'0001, {7}, 7, 0},       // bit 7 has no group
        {0b0000'0000, {9, 9}, 0, 0},
        {0b0000'0010, {}, 0, 0},        // no values at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LabelOfMaskByte(c.mask, c.values), c.png) << int(c.mask);
        EXPECT_EQ(NiftiLabelOfMaskByte(c.mask, c.values), c.nifti) << int(c.mask);
    }
    const auto png = dataset::PngLabelTable({1, 0, 3});
    const auto nifti = dataset::NiftiLabelTable({1, 0, 3});
    for (int m = 0; m < 256; ++m) {
        EXPECT_EQ(png[m], LabelOfMaskByte(uint8_t(m), {1, 0, 3}));
        EXPECT_EQ(nifti[m], NiftiLabelOfMaskByte(uint8_t(m), {1, 0, 3}));
    }
}
