/*
 * Reads and writes the settings record as a binary file. The file is a four-byte magic, a
 * little-endian 32-bit payload length, then a payload XOR-scrambled with a repeating key. The
 * payload holds UTF-16LE length-prefixed texts, two flag bytes, the interval index, a zero word
 * and the seven default folders, in the order EncodeSettings writes and DecodeSettings reads them.
 * Decoding stops at the first leading field it cannot read and leaves later fields as the caller
 * set them; unreadable folders are cleared instead.
 */
#include "server/app_settings.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/durable_file.h"
#include "platform/system.h"
#include "platform/text_codec.h"

namespace server {

const std::array<const char*, DefaultFolderCount> DefaultFolderLabels = {
    "Load DICOM:", "Load (file):", "Save:", "Load image:", "Load label:", "Export image:", "Export label:"};

namespace {

constexpr char Magic[4] = {'S', 'B', 'A', 'M'};
// Only the first 30 characters of the key take part.
constexpr char ScrambleKey[] = "IoceamJzjPabvxk_Pwu_8662_Yntpgz";
// Byte i is XORed with key character i % 30, so byte 31 uses the same key character as byte 1.
constexpr size_t ScramblePeriod = 30;

struct Interval {
    const char* label;
    int32_t ms;
};
constexpr Interval Intervals[OverlapIntervalCount] = {
    {"0.5 sec", 500}, {"1 sec", 1000}, {"2 sec", 2000}, {"3 sec", 3000}, {"5 sec", 5000}};

// Clamps into 0..4; for example, -3 becomes 0 and 9 becomes 4.
int32_t ClampIndex(int32_t index) { return index < 0 ? 0 : index >= OverlapIntervalCount ? OverlapIntervalCount - 1 : index; }

std::string& FolderOverride() {
    static std::string folder;
    return folder;
}

// XOR is its own inverse, so the same call scrambles on save and unscrambles on load.
void Scramble(uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) data[i] ^= uint8_t(ScrambleKey[i % ScramblePeriod]);
}

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The prefix counts bytes, not characters: "ab" is written as 4 followed by 'a',0,'b',0.
void PutText(std::vector<uint8_t>& out, const std::string& text) {
    const std::u16string wide = platform::Utf8ToUtf16(text);
    PutU32(out, uint32_t(wide.size() * 2));
    for (const char16_t unit : wide) {
        out.push_back(uint8_t(unit));
        out.push_back(uint8_t(unit >> 8));
    }
}

// Reads the unscrambled payload front to back; every read checks what remains.
class PayloadReader {
public:
    explicit PayloadReader(const std::vector<uint8_t>& data) : data_(data) {}
    size_t remaining() const { return data_.size() - pos_; }
    // U32 and Byte do not check bounds; callers check remaining() first.
    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(data_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return value;
    }
    uint8_t Byte() { return data_[pos_++]; }
    void Skip(size_t n) { pos_ += n; }
    bool Text(std::string& text) {
        if (remaining() < 4) return false;
        const size_t saved = pos_;
        const uint32_t bytes = U32();
        // An odd or oversized byte count fails, but the reader still moves past the four-byte
        // count.
        if (bytes > remaining() || bytes % 2 != 0) {
            pos_ = saved + 4;
            return false;
        }
        std::u16string wide(bytes / 2, u'\0');
        for (char16_t& unit : wide) {
            unit = char16_t(data_[pos_] | data_[pos_ + 1] << 8);
            pos_ += 2;
        }
        text = platform::Utf16ToUtf8(wide);
        return true;
    }

private:
    const std::vector<uint8_t>& data_;
    size_t pos_ = 0;
};

}  // namespace

int32_t overlapIntervalMs(int32_t index) { return Intervals[ClampIndex(index)].ms; }
const char* OverlapIntervalLabel(int32_t index) { return Intervals[ClampIndex(index)].label; }

std::string SettingsFolder() { return FolderOverride().empty() ? platform::ExecutableDir() : FolderOverride(); }
void SetSettingsFolder(const std::string& folder) { FolderOverride() = folder; }
std::string SettingsFilePath() { return (std::filesystem::path(SettingsFolder()) / "settings.dat").string(); }

std::vector<uint8_t> EncodeSettings(const AppSettings& settings) {
    // The legacy slot holds the first folder set, in the order older readers looked for one.
    std::string legacy = settings.legacyFolder;
    // For example, with only Export image (5) and Load image (3) set, Export image wins because 5
    // comes before 3 here. With none set, the record's legacyFolder is kept.
    for (const int i : {2, 1, 0, 5, 6, 3, 4}) {
        if (!settings.defaultFolders[i].empty()) {
            legacy = settings.defaultFolders[i];
            break;
        }
    }
    std::vector<uint8_t> payload;
    PutText(payload, legacy);
    payload.push_back(settings.saveId ? 1 : 0);
    payload.push_back(settings.savePassword ? 1 : 0);
    PutText(payload, settings.savedId);
    PutText(payload, settings.savedPassword);
    // Stored clamped, then followed by a zero word that decoding skips.
    PutU32(payload, uint32_t(ClampIndex(settings.overlapIntervalIndex)));
    PutU32(payload, 0);
    for (const auto& folder : settings.defaultFolders) PutText(payload, folder);
    Scramble(payload.data(), payload.size());

    std::vector<uint8_t> file(Magic, Magic + 4);
    PutU32(file, uint32_t(payload.size()));
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

void DecodeSettings(const std::vector<uint8_t>& file, AppSettings& settings) {
    // Twelve bytes is the minimum for the magic, the length and the first text's four-byte count.
    if (file.size() < 12 || !std::equal(Magic, Magic + 4, file.begin())) return;
    const uint32_t length = uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
    // Comparing against size - 8 avoids overflowing 8 + length; bytes after the payload are
    // ignored.
    if (length > file.size() - 8) return;
    std::vector<uint8_t> payload(file.begin() + 8, file.begin() + 8 + length);
    Scramble(payload.data(), payload.size());

    PayloadReader reader(payload);
    if (!reader.Text(settings.legacyFolder)) return;
    if (reader.remaining() < 2) return;
    settings.saveId = reader.Byte() != 0;
    settings.savePassword = reader.Byte() != 0;
    if (!reader.Text(settings.savedId) || !reader.Text(settings.savedPassword)) return;
    // A file may end before the interval; an out-of-range index keeps the caller's value.
    if (reader.remaining() >= 4) {
        const uint32_t index = reader.U32();
        if (index < uint32_t(OverlapIntervalCount)) settings.overlapIntervalIndex = int32_t(index);
        if (reader.remaining() >= 4) reader.Skip(4);
    }
    bool anyFolder = false;
    for (auto& folder : settings.defaultFolders) {
        if (!reader.Text(folder)) folder.clear();
        anyFolder = anyFolder || !folder.empty();
    }
    // When every folder is missing or empty, the legacy folder fills all seven.
    if (!anyFolder && !settings.legacyFolder.empty()) {
        for (auto& folder : settings.defaultFolders) folder = settings.legacyFolder;
    }
}

void loadSettings(AppSettings& settings) {
    // A missing or unreadable file leaves settings untouched.
    std::ifstream in(SettingsFilePath(), std::ios::binary);
    if (!in) return;
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodeSettings(file, settings);
}

void saveSettings(const AppSettings& settings) {
    // It can hold the saved password: private to the user, and never left half written.
    const auto file = EncodeSettings(settings);
    platform::WriteFileDurably(SettingsFilePath(), file.data(), file.size(), platform::PrivateFileMode);
}

}  // namespace server
