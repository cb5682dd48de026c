// Number reading from DICOM texts, orientation classes, series keys, labels and button commands.

#include <gtest/gtest.h>

#include <cmath>

#include "dicom/dicom_series.h"
#include "dicom/dicom_text.h"
#include "dicom/series_list.h"

namespace {

// Parses like atoi: leading blanks and a sign, then digits up to the first other character. It
// gives 0 when there are no digits and clamps to the int32 range instead of overflowing.
TEST(DicomText, LeadingIntReadsLikeAtoi) {
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {{"12", 12}, {"  -7 ", -7}, {"+3", 3}, {"5\\6", 5}, {"abc", 0}, {"", 0}, {"4.9", 4},
                 {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(dicom::LeadingInt(c.text), c.value) << c.text;
}

TEST(DicomText, LeadingFloatTakesTheFirstNumberOrNothing) {
    EXPECT_EQ(dicom::LeadingFloat("2\\2"), 2.0f);
    EXPECT_EQ(dicom::LeadingFloat(" -1024 "), -1024.0f);
    EXPECT_EQ(dicom::LeadingFloat("+0.5e1x"), 5.0f);
    EXPECT_EQ(dicom::LeadingFloat(".25"), 0.25f);
    // An empty result, not 0, marks text with no number. A value beyond float range also counts as
    // none, while the double reader accepts 1e60.
    EXPECT_FALSE(dicom::LeadingFloat("abc"));
    EXPECT_FALSE(dicom::LeadingFloat(""));
    EXPECT_FALSE(dicom::LeadingFloat("+-1"));
    EXPECT_FALSE(dicom::LeadingFloat("1e60")) << "out of float range";
    EXPECT_TRUE(dicom::LeadingDouble("1e60"));
}

// At most count values are read, stopping at the first part that isn't a number. Blanks may lead a
// part, but a blank before a backslash ends the list.
TEST(DicomText, BackslashNumbersStopAtTheFirstBreak) {
    EXPECT_EQ(dicom::BackslashNumbers("1\\0\\0\\0\\1\\0", 6), (std::vector<double>{1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(dicom::BackslashNumbers("-100\\-120.5\\ 30 ", 3), (std::vector<double>{-100, -120.5, 30}));
    EXPECT_EQ(dicom::BackslashNumbers("1\\2\\3\\4", 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(dicom::BackslashNumbers("1\\x\\3", 3), (std::vector<double>{1}));
    EXPECT_EQ(dicom::BackslashNumbers("1 \\2", 3), (std::vector<double>{1})) << "the separator must follow directly";
    EXPECT_TRUE(dicom::BackslashNumbers("", 3).empty());
}

// The normal of the row and column directions decides, by its largest absolute component: row
// (1,0,0) with column (0,0,-1) has a normal along y, hence Coronal. Fewer than six numbers, or
// text that isn't numbers, gives Axial.
TEST(DicomOrientation, LargestNormalComponentDecidesAndTiesAreAxial) {
    using O = volume::Orientation;
    const struct {
        const char* text;
        O expected;
    } cases[] = {
        {"1\\0\\0\\0\\1\\0", O::Axial},
        {"1\\0\\0\\0\\0\\-1", O::Coronal},
        {"0\\1\\0\\0\\0\\-1", O::Sagittal},
        {"0.9\\0.1\\0\\-0.1\\0.2\\-0.97", O::Coronal},
        {"1\\0\\0\\0\\0.70710678\\0.70710678", O::Axial},  // |ny| = |nz|: a tie
        {"1\\0\\0\\0\\1", O::Axial},                        // five numbers
        {"garbage", O::Axial},
    };
    for (const auto& c : cases) EXPECT_EQ(dicom::ClassifyOrientation(std::string(c.text)), c.expected) << c.text;
}

// The fields compare in order and the first difference decides.
TEST(SeriesKey, OrdersNumbersSignedThenTextsAsUnsignedBytes) {
    using K = dicom::SeriesKey;
    EXPECT_LT((K{-5, "b", "", 1, 1}), (K{0, "a", "", 1, 1}));
    EXPECT_LT((K{1, "1\\0", "MR", 1, 1}), (K{1, "1\\0\\0", "CT", 1, 1})) << "a proper prefix sorts first";
    EXPECT_LT((K{1, "1.0", "", 1, 1}), (K{1, "1\x80", "", 1, 1})) << "bytes compare unsigned";
    EXPECT_LT((K{1, "a", "CT", 9, 1}), (K{1, "a", "MR", 1, 1}));
    EXPECT_LT((K{1, "a", "CT", 1, 9}), (K{1, "a", "CT", 2, 1}));
    EXPECT_EQ((K{1, "a", "CT", 2, 3}), (K{1, "a", "CT", 2, 3}));
}

// The format is "#number modality widthxheight orientation count". An empty modality leaves two
// spaces, and a modality byte above 127 becomes a two-byte character.
TEST(SeriesLabel, FollowsTheButtonFormat) {
    dicom::DicomSeries series{3, "CT", "Axial", 512, 512, 120, {}};
    EXPECT_EQ(dicom::SeriesLabel(series), "#3 CT 512x512 Axial 120");
    series = {-2, "", "Sagittal", 64, 32, 1, {}};
    EXPECT_EQ(dicom::SeriesLabel(series), "#-2  64x32 Sagittal 1");
    series.modality = "\xC4X";  // one byte per character
    EXPECT_EQ(dicom::SeriesLabel(series), "#-2 \xC3\x84X 64x32 Sagittal 1");
}

// Command 6000 + i selects series i only while i is below both the series count and 1000. Command
// 7000 with 1200 series would be index 1000, past that limit.
TEST(SeriesCommands, OnlyIdentifiersOfExistingButtonsInTheirRangeAreAccepted) {
    EXPECT_EQ(dicom::SeriesIndexOfCommand(6000, 3), 0);
    EXPECT_EQ(dicom::SeriesIndexOfCommand(6002, 3), 2);
    EXPECT_EQ(dicom::SeriesIndexOfCommand(6003, 3), -1);
    EXPECT_EQ(dicom::SeriesIndexOfCommand(5999, 3), -1);
    EXPECT_EQ(dicom::SeriesIndexOfCommand(6999, 1200), 999);
    EXPECT_EQ(dicom::SeriesIndexOfCommand(7000, 1200), -1) << "the 1001st button does not react";
}

}  // namespace
