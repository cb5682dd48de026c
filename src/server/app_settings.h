#pragma once
// The persisted preferences: default folders, remembered login, overlap cycle interval.
// Stored scrambled in settings.dat beside the executable. Every user loads the file into its
// own copy, changes its fields and saves the whole record back.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace server {

inline constexpr int DefaultFolderCount = 7;

struct AppSettings {
    std::string legacyFolder;
    std::array<std::string, DefaultFolderCount> defaultFolders;  // see DefaultFolderLabels
    bool saveId = false;
    bool savePassword = false;
    std::string savedId;
    std::string savedPassword;
    int32_t overlapIntervalIndex = 2;
};

// Row labels of the default folders, in index order ("Load DICOM:", ...).
extern const std::array<const char*, DefaultFolderCount> DefaultFolderLabels;

// Reads settings.dat over `settings`. Silent: a missing or damaged file leaves defaults in
// the fields it could not supply.
void loadSettings(AppSettings& settings);
// Writes the whole record. Silent on failure.
void saveSettings(const AppSettings& settings);

// The file contents for a record, and the record from file contents (over `settings`).
std::vector<uint8_t> EncodeSettings(const AppSettings& settings);
void DecodeSettings(const std::vector<uint8_t>& file, AppSettings& settings);

// Milliseconds of the overlap cycle for an index, clamped into 0..4.
int32_t overlapIntervalMs(int32_t index);
// "0.5 sec" ... "5 sec", clamped likewise.
const char* OverlapIntervalLabel(int32_t index);
inline constexpr int32_t OverlapIntervalCount = 5;

// Folder holding settings.dat: the executable's folder unless overridden (tests).
std::string SettingsFolder();
void SetSettingsFolder(const std::string& folder);  // empty = back to the executable's folder
std::string SettingsFilePath();

}  // namespace server
