#include "fuzz_targets.h"

namespace fuzz {

const std::vector<Target>& Targets() {
    // A reader may hold a few copies of its input and what it decodes from it. A PNG may unpack
    // to a thousand times its size, eight pixels a byte at one bit each, and every pixel becomes a
    // 4-byte voxel: its inputs are kept short so that what they may honestly ask for fits the cap.
    constexpr size_t KiB = 1024;
    static const std::vector<Target> targets = {
        {"session_file", SessionFile, 256 * KiB, 256},
        {"routine_file", RoutineFile, 64 * KiB, 256},
        {"settings_file", SettingsFile, 64 * KiB, 256},
        {"volume_info", VolumeInfoFile, 64 * KiB, 256},
        {"dataset_json", DatasetJson, 64 * KiB, 256},
        {"image_folder", ImageFolder, 16 * KiB, 1024},
        {"dicom_check", DicomCheck, 256 * KiB, 256},
        {"dicom_load", DicomLoad, 256 * KiB, 256},
        {"client_replies", ClientReplies, 64 * KiB, 256},
        {"server_requests", ServerRequests, 64 * KiB, 256},
        {"ai_sidecar", AiSidecar, 64 * KiB, 256},
    };
    return targets;
}

const Target* FindTarget(std::string_view name) {
    for (const Target& target : Targets())
        if (name == target.name) return &target;
    return nullptr;
}

}  // namespace fuzz
