#pragma once
// What a cohort batch is asked to do, worked out before any study is touched: the case name of
// each study folder, the shard this process takes, and the label value of each routine group.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "volume/routine_group.h"

namespace batch {

// The study folder's own name with every character outside A-Za-z0-9._- replaced by '_'.
std::string CaseNameOfStudy(const std::string& studyDir);

// Shard K of N (1 <= K <= N) takes the studies at positions i with i mod N == K - 1.
struct Shard {
    int32_t index = 1;  // K
    int32_t count = 1;  // N
    bool operator==(const Shard&) const = default;
};

// "K/N"; false with the reason when it is not a shard.
bool ParseShard(const std::string& text, Shard& shard, std::string& error);

// The shard chosen by the environment of an array job: Slurm's SLURM_ARRAY_TASK_ID, _COUNT and
// _MIN, or a Kubernetes indexed Job's JOB_COMPLETION_INDEX with `shardCount` (0 when not given).
// Without any of them the whole list (1/1). false with the reason on inconsistent values.
using Environment = std::map<std::string, std::string>;
bool ShardFromEnvironment(const Environment& env, int32_t shardCount, Shard& shard, std::string& error);
Environment ProcessEnvironment();

// Positions (in the order given) of the studies the shard takes.
std::vector<size_t> ShardPositions(size_t studyCount, const Shard& shard);

// Case names of all studies; false naming the first two folders that share a name.
bool CaseNamesOfStudies(const std::vector<std::string>& studyDirs, std::vector<std::string>& caseNames,
                        std::string& error);

// One label of the dataset: routine group `group` written as `value` (1..255).
struct BatchLabel {
    int32_t group = 0;
    std::string name;
    int32_t value = 0;
    bool operator==(const BatchLabel&) const = default;
};

// Routine group r exports r + 1 unless an assignment "GROUP=V" names it (by its name; V 0..255,
// 0 leaves the group out). Groups left out are not listed. false with the reason on an unknown
// group, a malformed assignment or a value outside 0..255.
bool BatchLabels(const volume::RoutineGroupList& groups, const std::vector<std::string>& assignments,
                 std::vector<BatchLabel>& labels, std::string& error);

}  // namespace batch
