#pragma once
// The dataset folder a cohort batch fills, in the nnU-Net v2 layout:
//   imagesTr/<case>_0000.nii, labelsTr/<case>.nii, dataset.json,
// plus the batch's own notes in .quorvel_batch/ (the label list, so that dataset.json can be
// rewritten without the routine, and one marker per finished shard).

#include <string>
#include <vector>

#include "dataset/dataset_result.h"
#include "batch/batch_plan.h"

namespace batch {

struct DatasetFolder {
    std::string root;
    std::string ImagePath(const std::string& caseName) const;  // imagesTr/<case>_0000.nii
    std::string LabelPath(const std::string& caseName) const;  // labelsTr/<case>.nii
    std::string ImagesFolder() const;
    std::string LabelsFolder() const;
    std::string NotesFolder() const;
};

// Both files of the case are in place (each is renamed into place only when complete).
bool CaseComplete(const DatasetFolder& folder, const std::string& caseName);

// Creates the folders; then records the labels, or checks them against those recorded by an
// earlier run into the same folder (cases of two label lists must not mix).
dataset::DatasetResult PrepareDatasetFolder(const DatasetFolder& folder, const std::vector<BatchLabel>& labels);

// The dataset.json text listing exactly the complete cases present (sorted by name byte by byte).
std::string DatasetJsonText(const DatasetFolder& folder, const std::vector<BatchLabel>& labels);

// Rewrites dataset.json from the recorded labels and the complete cases present.
dataset::DatasetResult FinalizeDataset(const std::string& root);

// Marks shard K of N as finished; true when every shard of N has finished (this run or earlier).
bool MarkShardFinished(const DatasetFolder& folder, const Shard& shard);

}  // namespace batch
