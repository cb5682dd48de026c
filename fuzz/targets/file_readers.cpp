// Targets for the files a user may be handed: session, routine, settings record, volume_info.txt,
// dataset.json.

#include <sstream>
#include <string>

#include "dataset/dataset_json.h"
#include "dataset/dataset_state.h"
#include "dataset/volume_info.h"
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "routine/routine_file.h"
#include "server/app_settings.h"
#include "session/session_file.h"
#include "volume/volume_state.h"

namespace fuzz {

int SessionFile(const uint8_t* data, size_t size) {
    session::SessionContents contents;
    session::ReadSessionFile(WriteScratchFile("input.kiv", data, size), contents);
    return 0;
}

int RoutineFile(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    routine::AutoRoutine routine;
    routine::ReadRoutine(in, routine, size, "/models");
    return 0;
}

int SettingsFile(const uint8_t* data, size_t size) {
    server::AppSettings settings;
    server::DecodeSettings(std::vector<uint8_t>(data, data + size), settings);
    return 0;
}

int VolumeInfoFile(const uint8_t* data, size_t size) {
    const std::string path = WriteScratchFile(dataset::VolumeInfoFileName, data, size);
    dataset::VolumeInfo info;
    std::string problem;
    dataset::ReadVolumeInfo(path, info, &problem);
    std::vector<std::pair<std::string, std::string>> entries;
    dataset::ReadInfoEntries(path, entries);
    return 0;
}

namespace {

// A small labelled volume with three groups (one unnamed), two of them sharing an export value,
// so that the check compares the file's labels with real ones.
void InstallLabelledVolume() {
    volume::VolumeData data;
    data.width = data.height = data.depth = 4;
    data.voxels.assign(64, 1.0f);
    data.mask.assign(64, 0);
    for (size_t i = 0; i < 64; i += 3) data.mask[i] = uint8_t(1 + i % 7);
    data.groups = {{"liver", 1, true}, {"", 2, true}, {"background", 3, true}};
    volume::SetVolume(std::move(data));
    dataset::GroupExportValues() = {1, 2, 2};
}

}  // namespace

int DatasetJson(const uint8_t* data, size_t size) {
    static const bool installed = (InstallLabelledVolume(), true);
    (void)installed;
    WriteScratchFile(std::string("images/") + dataset::DatasetJsonFileName, data, size);
    dataset::CheckDatasetJson(ScratchFolder() + "/images/case_0000.nii.gz");
    return 0;
}

}  // namespace fuzz
