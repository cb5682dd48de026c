// What a cohort batch works out before touching a study: case names, shards, label values.

#include <gtest/gtest.h>

#include "batch/batch_plan.h"

namespace {

using batch::Shard;

// The case name is the study folder's last component, with a trailing slash ignored. Each byte
// outside letters, digits, '-', '.' and '_' becomes '_', so "p 02 (ct)" becomes p_02__ct_.
TEST(BatchPlan, CaseNamesKeepSafeCharactersAndRefuseCollisions) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/data/cohort/Patient-01.v2_a", "Patient-01.v2_a"},
        {"/data/cohort/p 02 (ct)", "p_02__ct_"},
        {"/data/cohort/p03/", "p03"},
        {"relative/Zürich", "Z__rich"},  // two UTF-8 bytes, two replacements
    };
    for (const auto& [dir, name] : cases) EXPECT_EQ(batch::CaseNameOfStudy(dir), name) << dir;

    std::vector<std::string> names;
    std::string error;
    // Names are worked out for all studies before anything runs. "x 1" and "x_1" both give x_1, so
    // the set is refused and the error names both paths.
    EXPECT_TRUE(batch::CaseNamesOfStudies({"a/x 1", "b/y"}, names, error));
    EXPECT_EQ(names, (std::vector<std::string>{"x_1", "y"}));
    EXPECT_FALSE(batch::CaseNamesOfStudies({"a/x 1", "b/y", "c/x_1"}, names, error));
    EXPECT_NE(error.find("a/x 1 and c/x_1"), std::string::npos) << error;
}

// Shard text must be "K/N" with 1 ≤ K ≤ N. Extra parts, signs, letters and empty text are all
// refused with a message.
TEST(BatchPlan, ShardTextAndPositions) {
    const std::vector<std::pair<std::string, bool>> texts = {
        {"1/1", true}, {"2/3", true}, {"3/2", false}, {"0/2", false}, {"1/0", false},
        {"1", false},  {"a/2", false}, {"1/2/3", false}, {"-1/2", false}, {"", false},
    };
    for (const auto& [text, valid] : texts) {
        Shard shard;
        std::string error;
        EXPECT_EQ(batch::ParseShard(text, shard, error), valid) << text;
        if (!valid) {
            EXPECT_FALSE(error.empty());
        }
    }
    // Every study lands in exactly one shard, in the order given.
    EXPECT_EQ(batch::ShardPositions(7, {1, 3}), (std::vector<size_t>{0, 3, 6}));
    EXPECT_EQ(batch::ShardPositions(7, {3, 3}), (std::vector<size_t>{2, 5}));
    EXPECT_EQ(batch::ShardPositions(2, {3, 3}), (std::vector<size_t>{}));
    EXPECT_EQ(batch::ShardPositions(3, {1, 1}), (std::vector<size_t>{0, 1, 2}));
}

// With SLURM variables the shard is {ID − MIN + 1, COUNT}: ID 5, MIN 2 gives 4 of 4.
// JOB_COMPLETION_INDEX counts from 0, and the shard count comes from the argument: index 2 of 3
// gives {3, 3}. With no variables and no count, the shard is the whole cohort {1, 1}.
TEST(BatchPlan, ShardFromArrayJobEnvironment) {
    struct Case {
        batch::Environment env;
        int32_t shardCount;
        bool ok;
        Shard shard;
    };
    const std::vector<Case> cases = {
        {{}, 0, true, {1, 1}},
        {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, 0, true, {1, 4}},
        {{{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "2"}}, 0, true, {4, 4}},
        // a stepped array (--array=0-6:2) has ids beyond MIN + COUNT - 1
        {{{"SLURM_ARRAY_TASK_ID", "6"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_MIN", "0"}}, 0, false, {}},
        {{{"SLURM_ARRAY_TASK_ID", "1"}}, 0, false, {}},
        {{{"JOB_COMPLETION_INDEX", "2"}}, 3, true, {3, 3}},
        {{{"JOB_COMPLETION_INDEX", "3"}}, 3, false, {}},
        {{{"JOB_COMPLETION_INDEX", "0"}}, 0, false, {}},
        {{}, 3, false, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Shard shard;
        std::string error;
        EXPECT_EQ(batch::ShardFromEnvironment(cases[i].env, cases[i].shardCount, shard, error), cases[i].ok) << i;
        if (cases[i].ok) {
            EXPECT_EQ(shard, cases[i].shard) << i;
        } else {
            EXPECT_FALSE(error.empty()) << i;
        }
    }
}

// By default the value is the group's position plus one (Liver 1, Bone 2, Spleen 3), whatever its
// mask group. The first field keeps that position.
TEST(BatchPlan, LabelValuesDefaultToGroupPositionAndFollowAssignments) {
    const volume::RoutineGroupList groups = {{"Liver", 0}, {"Bone", 2}, {"Spleen", 3}};
    std::vector<batch::BatchLabel> labels;
    std::string error;
    ASSERT_TRUE(batch::BatchLabels(groups, {}, labels, error));
    EXPECT_EQ(labels, (std::vector<batch::BatchLabel>{{0, "Liver", 1}, {1, "Bone", 2}, {2, "Spleen", 3}}));
    // An assignment of 0 drops the group. The others keep group order whatever order they were
    // given in.
    ASSERT_TRUE(batch::BatchLabels(groups, {"Bone=0", "Spleen=7", "Liver=255"}, labels, error));
    EXPECT_EQ(labels, (std::vector<batch::BatchLabel>{{0, "Liver", 255}, {2, "Spleen", 7}}));

    // An unknown group, a missing '=', a value outside 0..255, a non-number and an empty name are
    // each refused with a message.
    for (const std::string bad : {"Kidney=1", "Liver", "Liver=256", "Liver=-1", "Liver=x", "=1"}) {
        EXPECT_FALSE(batch::BatchLabels(groups, {bad}, labels, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
