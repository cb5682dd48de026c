/*
 * Tests AssignGroupValues, which turns "name=value" lines into one value per group of the current
 * volume and can add groups that are missing.
 */
#include <gtest/gtest.h>

#include "dataset/group_values.h"
#include "dataset_fixture.h"
#include "volume/volume_state.h"

using dataset::AssignGroupValues;
using namespace dataset_testing;

namespace {

class GroupValuesTest : public DatasetTest {};

TEST_F(GroupValuesTest, NamesPickGroupsAndBadAssignmentsAreRefused) {
    Install(1, 1, 1, {0}, 0, 1, {}, {"Liver", "a=b", "Liver"});
    std::vector<int32_t> values;
    std::string error;
    // The value follows the last '=', so "a=b=-3" names group "a=b"; both groups named Liver get
    // 2.
    ASSERT_TRUE(AssignGroupValues({"Liver=2", "a=b=-3"}, false, values, error));
    EXPECT_EQ(values, (std::vector<int32_t>{2, -3, 2}));
    for (const char* bad : {"Liver", "=3", "Liver=", "Liver=x", "Liver=1.5", "Liver=99999999999", "Spleen=1"}) {
        EXPECT_FALSE(AssignGroupValues({bad}, false, values, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    // Adding missing groups, up to the limit of eight.
    ASSERT_TRUE(AssignGroupValues({"Spleen=4"}, true, values, error));
    // Groups not named get 0; the added Spleen becomes the fourth group.
    EXPECT_EQ(values, (std::vector<int32_t>{0, 0, 0, 4}));
    EXPECT_EQ(volume::CurrentVolume().groups.back().name, "Spleen");
    // With four groups, five more would pass the limit of eight.
    EXPECT_FALSE(AssignGroupValues({"g5=1", "g6=1", "g7=1", "g8=1", "g9=1"}, true, values, error));
    EXPECT_NE(error.find("at most 8"), std::string::npos);
}

}  // namespace
