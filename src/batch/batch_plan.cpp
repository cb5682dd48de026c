/*
 * Turns command-line text, environment variables and the routine's groups into a batch's plan
 * before any study is opened. Study folders become sanitized, unique case names; the shard comes
 * from "K/N" text or from a Slurm array or Kubernetes indexed Job environment; ShardPositions
 * picks that shard's studies by stride; BatchLabels decides which routine groups are exported and
 * with which values. Each check reports failure through an error string.
 */
#include "batch/batch_plan.h"

#include <unistd.h>

#include <filesystem>

// The process environment as a null-terminated array of "NAME=value" strings, read by
// ProcessEnvironment.
extern char** environ;

namespace batch {

namespace {

// A whole non-negative decimal number that fits in int32.
std::optional<int32_t> ParseCount(const std::string& text) {
    // Nine digits at most keep every accepted number below 10^9, inside int32; leading zeros are
    // accepted ("007" is 7), signs and spaces are not.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return int32_t(std::stol(text));
}

// An unset variable gives nullopt, distinct from one set to an empty string.
std::optional<std::string> Lookup(const Environment& env, const std::string& name) {
    const auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::string CaseNameOfStudy(const std::string& studyDir) {
    std::filesystem::path path(studyDir);
    std::string name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();  // "dir/" names dir
    // Each byte is tested, so a multi-byte UTF-8 character becomes several underscores;
    // "/data/Study 01/" gives "Study_01".
    for (char& c : name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        if (!kept) c = '_';
    }
    return name;
}

bool ParseShard(const std::string& text, Shard& shard, std::string& error) {
    const size_t slash = text.find('/');
    // Without a slash both parts are absent; a second slash lands in N and fails its digit check.
    // "2/3" gives {2, 3}, while "0/3" and "4/3" fail.
    const auto k = slash == std::string::npos ? std::nullopt : ParseCount(text.substr(0, slash));
    const auto n = slash == std::string::npos ? std::nullopt : ParseCount(text.substr(slash + 1));
    if (!k || !n || *k < 1 || *n < 1 || *k > *n) {
        error = "--shard takes K/N with 1 <= K <= N, not " + text;
        return false;
    }
    shard = {*k, *n};
    return true;
}

bool ShardFromEnvironment(const Environment& env, int32_t shardCount, Shard& shard, std::string& error) {
    shard = {};
    // A Slurm array wins over JOB_COMPLETION_INDEX, and shardCount is ignored for it.
    if (const auto id = Lookup(env, "SLURM_ARRAY_TASK_ID")) {
        const auto task = ParseCount(*id);
        const auto count = ParseCount(Lookup(env, "SLURM_ARRAY_TASK_COUNT").value_or(""));
        const auto min = ParseCount(Lookup(env, "SLURM_ARRAY_TASK_MIN").value_or(""));
        // Task ids must run from MIN through MIN+COUNT-1: with --array=10-13, MIN 10, COUNT 4 and
        // task 12 give shard 3 of 4, while --array=0,5 (COUNT 2) fails on task 5.
        if (!task || !count || !min || *count < 1 || *task < *min || *task - *min >= *count) {
            error = "the Slurm array needs consecutive task ids (such as --array=0-" +
                    std::string("N-1); SLURM_ARRAY_TASK_ID=") + *id + ", SLURM_ARRAY_TASK_COUNT=" +
                    Lookup(env, "SLURM_ARRAY_TASK_COUNT").value_or("(unset)") +
                    ", SLURM_ARRAY_TASK_MIN=" + Lookup(env, "SLURM_ARRAY_TASK_MIN").value_or("(unset)");
            return false;
        }
        shard = {*task - *min + 1, *count};
        return true;
    }
    if (const auto index = Lookup(env, "JOB_COMPLETION_INDEX")) {
        const auto k = ParseCount(*index);
        if (shardCount < 1) {
            error = "JOB_COMPLETION_INDEX is set: give the number of completions with --shard-count N";
            return false;
        }
        if (!k || *k >= shardCount) {
            error = "JOB_COMPLETION_INDEX=" + *index + " is not an index below --shard-count " +
                    std::to_string(shardCount);
            return false;
        }
        // The index counts from 0 and shards from 1: index 3 with --shard-count 4 is shard 4/4.
        shard = {*k + 1, shardCount};
        return true;
    }
    // With no array environment the default 1/1 stands, but a shard count given alone is an error
    // rather than ignored.
    if (shardCount > 0) {
        error = "--shard-count needs JOB_COMPLETION_INDEX (a Kubernetes indexed Job); use --shard K/N otherwise";
        return false;
    }
    return true;
}

Environment ProcessEnvironment() {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        const size_t eq = text.find('=');
        // Only the first '=' splits, so values may contain '='; entries without one are skipped,
        // and a repeated name keeps the last value.
        if (eq != std::string::npos) env[text.substr(0, eq)] = text.substr(eq + 1);
    }
    return env;
}

std::vector<size_t> ShardPositions(size_t studyCount, const Shard& shard) {
    std::vector<size_t> positions;
    // Starts at K-1 with stride N: 10 studies under shard 2/3 give positions 1, 4 and 7. A K above
    // the study count gives none.
    for (size_t i = size_t(shard.index - 1); i < studyCount; i += size_t(shard.count)) positions.push_back(i);
    return positions;
}

bool CaseNamesOfStudies(const std::vector<std::string>& studyDirs, std::vector<std::string>& caseNames,
                        std::string& error) {
    caseNames.clear();
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < studyDirs.size(); ++i) {
        const std::string name = CaseNameOfStudy(studyDirs[i]);
        // Paths such as "/" (empty name) and "." give these.
        if (name.empty() || name == "." || name == "..") {
            error = "study folder " + studyDirs[i] + " gives no usable case name";
            return false;
        }
        // The map keeps the first study's index so the message names both folders; "a b" and "a_b"
        // both become "a_b".
        const auto [it, added] = seen.emplace(name, i);
        if (!added) {
            error = "studies " + studyDirs[it->second] + " and " + studyDirs[i] + " both give the case name " + name;
            return false;
        }
        caseNames.push_back(name);
    }
    return true;
}

bool BatchLabels(const volume::RoutineGroupList& groups, const std::vector<std::string>& assignments,
                 std::vector<BatchLabel>& labels, std::string& error) {
    std::vector<int32_t> values(groups.size());
    for (size_t r = 0; r < groups.size(); ++r) values[r] = int32_t(r + 1);
    for (const std::string& assignment : assignments) {
        // The last '=' splits, so a group name may itself contain '='.
        const size_t eq = assignment.rfind('=');
        const auto value = eq == std::string::npos ? std::nullopt : ParseCount(assignment.substr(eq + 1));
        if (!value || *value > 255) {
            error = "--value takes GROUP=V with V from 0 to 255, not " + assignment;
            return false;
        }
        const std::string name = assignment.substr(0, eq);
        size_t r = 0;
        while (r < groups.size() && groups[r].name != name) ++r;
        if (r == groups.size()) {
            error = "--value " + assignment + ": the routine has no group named " + name;
            return false;
        }
        values[r] = *value;
    }
    labels.clear();
    // Groups A, B, C with "B=0" and "C=7" give labels {0, A, 1} and {2, C, 7}.
    for (size_t r = 0; r < groups.size(); ++r)
        if (values[r] > 0) labels.push_back({int32_t(r), groups[r].name, values[r]});
    return true;
}

}  // namespace batch
