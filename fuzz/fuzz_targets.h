#pragma once
// Fuzz targets: each takes one input of untrusted bytes to one reader, the way the program meets
// such bytes (a file on disk, a settings record, a peer on a socket). A target returns 0; a fault
// shows as a crash or a sanitizer report.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;  // also the name of its seed folder fuzz/corpus/<name>/
    TargetFunction run;
    size_t maxInputBytes;      // longest input the fuzzer makes
    size_t allocationLimitMb;  // no single allocation may be larger, for any input up to that length
};

const std::vector<Target>& Targets();
const Target* FindTarget(std::string_view name);

int SessionFile(const uint8_t* data, size_t size);
int RoutineFile(const uint8_t* data, size_t size);
int SettingsFile(const uint8_t* data, size_t size);
int VolumeInfoFile(const uint8_t* data, size_t size);
int DatasetJson(const uint8_t* data, size_t size);
int ImageFolder(const uint8_t* data, size_t size);
int DicomCheck(const uint8_t* data, size_t size);
int DicomLoad(const uint8_t* data, size_t size);
int ClientReplies(const uint8_t* data, size_t size);
int ServerRequests(const uint8_t* data, size_t size);
int AiSidecar(const uint8_t* data, size_t size);

}  // namespace fuzz
