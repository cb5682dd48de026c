#pragma once
// Where a NIfTI case goes: folder texts as typed turned into folders, and the next free case name.

#include <string>

#include "dataset/dataset_result.h"

namespace dataset {

// <executable folder>/Saves/Images and <executable folder>/Saves/Labels.
std::string DefaultImageExportFolder();
std::string DefaultLabelExportFolder();

// Empty text: the default. An existing folder: itself. A last component with an extension
// ("scan.nii"): its parent folder. Anything else: the text as a folder.
std::string ResolveExportFolder(const std::string& text, const std::string& defaultFolder);

struct CaseFiles {
    std::string imageNiiPath;  // <image folder>/<case>_0000.nii
    std::string labelNiiPath;  // <label folder>/<case>.nii
};

// Creates both folders and picks the first case name (<prefix>, <prefix>_0001, ...) for which
// neither file exists; the prefix is the current session file's stem, or "Case".
DatasetResult ChooseCaseFiles(const std::string& imageText, const std::string& labelText, CaseFiles& files);

}  // namespace dataset
