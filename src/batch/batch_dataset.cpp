/*
 * Lays out and fills an nnU-Net style dataset folder for a batch that may run as several shard
 * processes at once. PrepareDatasetFolder creates the folders and pins the label list in a notes
 * file, which later runs must match. Small shared files go through WriteText, which stages a
 * per-process copy and renames it over the target. DatasetJsonText lists only cases whose image
 * and label both exist, FinalizeDataset rebuilds dataset.json from the notes file alone, and
 * MarkShardFinished tells a shard whether every shard of its count is done.
 */
#include "batch/batch_dataset.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "dataset/dataset_json.h"
#include "dataset/file_io.h"

namespace fs = std::filesystem;

namespace batch {

namespace {

// Its length without the terminator, 9, is cut from an image file's name to get the case name.
constexpr char ImageEnding[] = "_0000.nii";
constexpr char LabelsNote[] = "labels";

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// One line per label, "group value name": a label {0, "liver", 1} becomes "0 1 liver". The space
// before the name is written even when the name is empty, which ParseLabelsText requires.
std::string LabelsText(const std::vector<BatchLabel>& labels) {
    std::string text;
    for (const BatchLabel& label : labels)
        text += std::to_string(label.group) + " " + std::to_string(label.value) + " " + label.name + "\n";
    return text;
}

// The inverse of LabelsText: the character right after the value must be a space, and the rest of
// the line, spaces included, is the name. Empty text gives an empty list and true; any line
// without two numbers fails the whole parse.
bool ParseLabelsText(const std::string& text, std::vector<BatchLabel>& labels) {
    labels.clear();
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        BatchLabel label;
        if (!(fields >> label.group >> label.value) || fields.get() != ' ') return false;
        std::getline(fields, label.name);
        labels.push_back(label);
    }
    return true;
}

// Small files that several shards may write at once: each process stages its own copy in the
// notes folder (out of the dataset's sight if it is killed there) and renames it into place.
dataset::DatasetResult WriteText(const DatasetFolder& folder, const std::string& path, const std::string& text) {
    // The process id keeps two shards writing the same file apart: dataset.json written by process
    // 4242 is staged as dataset.json.4242.
    const std::string staged = (fs::path(folder.NotesFolder()) / (fs::path(path).filename().string() + "." +
                                                                  std::to_string(::getpid())))
                                   .string();
    dataset::DatasetResult result = dataset::WriteWholeFile(staged, text.data(), text.size());
    // rename replaces an existing target, so a reader sees either the old file or the whole new
    // one.
    if (result.ok && std::rename(staged.c_str(), path.c_str()) != 0) {
        result = dataset::DatasetResult::Failure("Cannot write \"" + path + "\": " + std::strerror(errno) + ".");
        std::remove(staged.c_str());
    }
    return result;
}

// Complete cases by name, with the image file's real name.
struct CaseFiles {
    std::string name, imageFile;
};

std::vector<CaseFiles> CompleteCases(const DatasetFolder& folder) {
    std::vector<CaseFiles> cases;
    std::error_code ec;
    for (fs::directory_iterator it(folder.ImagesFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        const size_t ending = sizeof ImageEnding - 1;
        // The name must be longer than the ending, so a file named just "_0000.nii", with an empty
        // case name, is skipped.
        if (file.size() <= ending || !IsRegularFile(it->path())) continue;
        std::string extension = file.substr(file.size() - 4);
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        // Only the ".nii" extension is compared case-insensitively: "abc_0000.NII" yields case
        // "abc" and keeps its real name in imageFile, while its label must be labelsTr/abc.nii.
        if (extension != ".nii" || file.compare(file.size() - ending, 5, "_0000") != 0) continue;
        const std::string name = file.substr(0, file.size() - ending);
        if (IsRegularFile(folder.LabelPath(name))) cases.push_back({name, file});
    }
    // Byte-wise string order, so dataset.json lists the cases in the same order whichever shard
    // writes it.
    std::sort(cases.begin(), cases.end(), [](const CaseFiles& a, const CaseFiles& b) { return a.name < b.name; });
    return cases;
}

}  // namespace

std::string DatasetFolder::ImagesFolder() const { return (fs::path(root) / "imagesTr").string(); }
std::string DatasetFolder::LabelsFolder() const { return (fs::path(root) / "labelsTr").string(); }
std::string DatasetFolder::NotesFolder() const { return (fs::path(root) / ".quorvel_batch").string(); }
std::string DatasetFolder::ImagePath(const std::string& caseName) const {
    return (fs::path(ImagesFolder()) / (caseName + ImageEnding)).string();
}
std::string DatasetFolder::LabelPath(const std::string& caseName) const {
    return (fs::path(LabelsFolder()) / (caseName + ".nii")).string();
}

bool CaseComplete(const DatasetFolder& folder, const std::string& caseName) {
    return IsRegularFile(folder.ImagePath(caseName)) && IsRegularFile(folder.LabelPath(caseName));
}

dataset::DatasetResult PrepareDatasetFolder(const DatasetFolder& folder, const std::vector<BatchLabel>& labels) {
    // Stops at the first folder that cannot be created and returns that failure.
    for (const std::string& path : {folder.ImagesFolder(), folder.LabelsFolder(), folder.NotesFolder()}) {
        dataset::DatasetResult made = dataset::CreateFolders(path);
        if (!made.ok) return made;
    }
    const std::string notePath = (fs::path(folder.NotesFolder()) / LabelsNote).string();
    const std::string text = LabelsText(labels);
    std::vector<uint8_t> recorded;
    // An existing notes file must match the new text exactly, so a different value, group, name or
    // order counts as another label list; when it matches, nothing is written. When the file
    // cannot be read, the list is recorded.
    if (dataset::ReadWholeFile(notePath, recorded)) {
        if (std::string(recorded.begin(), recorded.end()) == text) return {};
        return dataset::DatasetResult::Failure(folder.root +
                                               " holds cases made with other label values or groups; "
                                               "use a new output folder");
    }
    return WriteText(folder, notePath, text);
}

std::string DatasetJsonText(const DatasetFolder& folder, const std::vector<BatchLabel>& labels) {
    std::vector<dataset::GroupLabelEntry> entries;
    for (const BatchLabel& label : labels)
        entries.push_back({label.name.empty() ? "group_" + std::to_string(label.group + 1) : label.name, label.value});
    std::vector<dataset::TrainingEntry> training;
    for (const CaseFiles& c : CompleteCases(folder))
        training.push_back({"./imagesTr/" + c.imageFile, "./labelsTr/" + c.name + ".nii"});
    return dataset::DatasetJsonText(entries, training);
}

dataset::DatasetResult FinalizeDataset(const std::string& root) {
    const DatasetFolder folder{root};
    std::vector<uint8_t> recorded;
    std::vector<BatchLabel> labels;
    // Without a readable, parsable notes file the labels are unknown, so the folder is refused.
    if (!dataset::ReadWholeFile((fs::path(folder.NotesFolder()) / LabelsNote).string(), recorded) ||
        !ParseLabelsText(std::string(recorded.begin(), recorded.end()), labels))
        return dataset::DatasetResult::Failure(root + " is not a dataset folder made by quorvel routine batch");
    // The notes folder is where WriteText stages its copy, so it has to exist before dataset.json
    // is written.
    dataset::DatasetResult made = dataset::CreateFolders(folder.NotesFolder());
    if (!made.ok) return made;
    return WriteText(folder, (fs::path(root) / dataset::DatasetJsonFileName).string(), DatasetJsonText(folder, labels));
}

bool MarkShardFinished(const DatasetFolder& folder, const Shard& shard) {
    // Marker names carry N, so markers left by a run split into a different number of shards are
    // not counted.
    const auto marker = [&](int32_t k) {
        return (fs::path(folder.NotesFolder()) /
                ("shard-" + std::to_string(k) + "-of-" + std::to_string(shard.count) + ".done"))
            .string();
    };
    // Whatever the write returns, the answer comes from the files present: shard 2 of 3 returns
    // true only when shard-1-of-3.done and shard-3-of-3.done exist beside its own.
    WriteText(folder, marker(shard.index), "");
    for (int32_t k = 1; k <= shard.count; ++k)
        if (!IsRegularFile(marker(k))) return false;
    return true;
}

}  // namespace batch
