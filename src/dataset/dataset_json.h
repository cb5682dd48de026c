#pragma once
// dataset.json in the nnU-Net layout: the check of an existing file against the labels about to
// be exported, and the writer of a fresh one listing every complete case of the image folder.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset_result.h"

namespace dataset {

inline constexpr char DatasetJsonFileName[] = "dataset.json";

// One exported mask group: its name (or "group_<i+1>" when unnamed) and its value (>= 1).
struct GroupLabelEntry {
    std::string name;
    int32_t value;
};
std::vector<GroupLabelEntry> GroupLabelEntries();

// Quoted keys followed by ':' and a non-negative 32-bit integer; other pairs are skipped.
// A key that occurs twice keeps its last value.
std::map<std::string, int32_t> ScanLabelPairs(std::string_view text);

// Report of warnings and notes, one per line; empty when there is nothing to say.
std::string CheckDatasetJson(const std::string& imageNiiPath);

// One case of the training list: its image and label paths, relative to dataset.json's folder.
struct TrainingEntry {
    std::string image;
    std::string label;
};
// The dataset.json text, CR LF line ends: background 0, then each label whose value is not
// already listed, and the training cases in the order given.
std::string DatasetJsonText(const std::vector<GroupLabelEntry>& labels, const std::vector<TrainingEntry>& training);

// Writes <image folder>/dataset.json, replacing it.
DatasetResult WriteDatasetJson(const std::string& imageNiiPath, const std::string& labelNiiPath);

// The text as the contents of a JSON string (quotes, backslashes and control characters escaped).
std::string JsonEscape(std::string_view text);

}  // namespace dataset
