// settings.dat: byte layout, scrambling, tolerant reading, and the file round trip.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/state_fixture.h"
#include "platform/folder_path.h"
#include "platform/system.h"
#include "platform/window_scale.h"
#include "server/app_settings.h"
#include "server/server_address.h"

namespace {

using server::AppSettings;

// Each payload byte i is XORed with Key[i % 30], so only the first 30 characters of this string
// take part.
const std::string Key = "IoceamJzjPabvxk_Pwu_8662_Yntpgz";

// Test-side writer of the documented layout, independent of the code under test.
struct PayloadBuilder {
    // The payload before scrambling; File adds the header.
    std::vector<uint8_t> bytes;
    // Little-endian: the lowest byte goes first.
    PayloadBuilder& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    PayloadBuilder& Byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    // Text is stored as a 32-bit byte count, two bytes per character, followed by each character
    // and a zero byte; this matches the format only for ASCII input.
    PayloadBuilder& Ascii(const std::string& text) {
        U32(uint32_t(text.size() * 2));
        for (char c : text) {
            bytes.push_back(uint8_t(c));
            bytes.push_back(0);
        }
        return *this;
    }
    // The file is the four bytes SBAM, a little-endian payload length, and the scrambled payload.
    // lengthAdjust lets a test declare a length that does not match the payload; for example, +1
    // claims one byte more than is present.
    std::vector<uint8_t> File(int lengthAdjust = 0) const {
        std::vector<uint8_t> file = {'S', 'B', 'A', 'M'};
        const uint32_t n = uint32_t(int(bytes.size()) + lengthAdjust);
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(n >> (8 * i)));
        for (size_t i = 0; i < bytes.size(); ++i) file.push_back(bytes[i] ^ uint8_t(Key[i % 30]));
        return file;
    }
};

// DecodeSettings fills a fresh AppSettings, so every field it does not reach keeps its default.
AppSettings Decoded(const std::vector<uint8_t>& file) {
    AppSettings settings;
    server::DecodeSettings(file, settings);
    return settings;
}

TEST(SettingsStore, WritesTheDocumentedBytes) {
    AppSettings settings;
    settings.legacyFolder = "/old";
    settings.defaultFolders[6] = "/labels";  // only "Export label:" set: it also fills the legacy slot
    settings.saveId = true;
    settings.savedId = "alice";
    settings.savedPassword = "";
    settings.overlapIntervalIndex = 7;  // written clamped to 4
    PayloadBuilder expected;
    // In order: the legacy folder slot, a saveId byte, a savePassword byte, the saved id and
    // password, the overlap index as a 32-bit word, another 32-bit word written as 0, then the
    // seven default folders.
    expected.Ascii("/labels").Byte(1).Byte(0).Ascii("alice").Ascii("").U32(4).U32(0);
    for (int i = 0; i < 6; ++i) expected.Ascii("");
    expected.Ascii("/labels");
    EXPECT_EQ(server::EncodeSettings(settings), expected.File());
}

TEST(SettingsStore, LegacySlotTakesTheFirstFolderInPriorityOrder) {
    AppSettings settings;
    // Folders 4, 0 and 1 are set, and 1 wins over both. With all seven set, the slot takes folder
    // 2, as the round trip below shows, and folder 6 alone also fills it.
    settings.defaultFolders[4] = "/label";
    settings.defaultFolders[0] = "/dicom";
    settings.defaultFolders[1] = "/load";
    const auto file = server::EncodeSettings(settings);
    AppSettings plain;
    server::DecodeSettings(file, plain);
    EXPECT_EQ(plain.legacyFolder, "/load");
}

TEST(SettingsStore, ScrambleKeyRepeatsEvery30Bytes) {
    AppSettings settings;
    // The 20 characters are stored as 40 bytes after the 4-byte length.
    settings.legacyFolder = std::string(20, 'a');  // bytes 4..43 of the payload
    const auto file = server::EncodeSettings(settings);
    // Payload byte 30 is an 'a' (0x61) XORed with the key's first character again.
    EXPECT_EQ(file[8 + 30], uint8_t('a' ^ 'I'));
    // Payload byte 0 is the low byte of that length, 40, XORed with the key's first character.
    EXPECT_EQ(file[8 + 0], uint8_t(40 ^ 'I'));
}

TEST(SettingsStore, ReadingDamagedFilesKeepsWhatCameBefore) {
    PayloadBuilder full;
    // Every field is present, and the seven folders are /f0 to /f6.
    full.Ascii("/legacy").Byte(1).Byte(1).Ascii("id").Ascii("pw").U32(3).U32(0);
    for (int i = 0; i < 7; ++i) full.Ascii("/f" + std::to_string(i));

    const AppSettings whole = Decoded(full.File());
    EXPECT_TRUE(whole.saveId && whole.savePassword);
    EXPECT_EQ(whole.savedId, "id");
    EXPECT_EQ(whole.savedPassword, "pw");
    EXPECT_EQ(whole.overlapIntervalIndex, 3);
    EXPECT_EQ(whole.defaultFolders[6], "/f6");

    // Length larger than the file: all defaults.
    const AppSettings tooLong = Decoded(full.File(+1));
    EXPECT_FALSE(tooLong.saveId);
    EXPECT_EQ(tooLong.savedId, "");

    // Ends right after the password: index stays 2, folders take the legacy folder.
    PayloadBuilder shortFile;
    shortFile.Ascii("/legacy").Byte(1).Byte(0).Ascii("id").Ascii("pw");
    const AppSettings cut = Decoded(shortFile.File());
    EXPECT_EQ(cut.savedId, "id");
    EXPECT_EQ(cut.savedPassword, "pw");
    EXPECT_EQ(cut.overlapIntervalIndex, 2);
    for (const auto& folder : cut.defaultFolders) EXPECT_EQ(folder, "/legacy");

    // An index of 7 is ignored; an odd text length stops the reading there.
    PayloadBuilder odd;
    // After the id, U32(3) is read as the password's length. Three bytes cannot hold two-byte
    // characters, so reading stops and the password stays empty.
    odd.Ascii("").Byte(0).Byte(0).Ascii("id").U32(3).Byte('x').Byte(0).Byte(0);
    const AppSettings oddRead = Decoded(odd.File());
    EXPECT_EQ(oddRead.savedId, "id");
    EXPECT_EQ(oddRead.savedPassword, "");
    PayloadBuilder badIndex;
    // 7 is past the last table index, 4, so the default 2 stays; EncodeSettings instead clamps 7
    // to 4 when writing.
    badIndex.Ascii("").Byte(0).Byte(0).Ascii("").Ascii("").U32(7).U32(0);
    EXPECT_EQ(Decoded(badIndex.File()).overlapIntervalIndex, 2);

    // No bytes at all, a valid header with length 0, and 100 bytes without the SBAM header: each
    // yields the defaults.
    for (const auto& garbage : {std::vector<uint8_t>{}, std::vector<uint8_t>{'S', 'B', 'A', 'M', 0, 0, 0, 0},
                                std::vector<uint8_t>(100, 0xFF)}) {
        const AppSettings none = Decoded(garbage);
        EXPECT_EQ(none.overlapIntervalIndex, 2);
        EXPECT_FALSE(none.saveId);
    }
}

TEST(SettingsStore, FileRoundTripInTheChosenFolder) {
    testing_support::TempDir dir;
    // Points the settings file at this test's temporary folder.
    server::SetSettingsFolder(dir.path());
    AppSettings missing;
    server::loadSettings(missing);  // no file yet: defaults, no complaint
    EXPECT_EQ(missing.overlapIntervalIndex, 2);

    AppSettings settings;
    settings.saveId = settings.savePassword = true;
    settings.savedId = "\xC3\xA9l\xC3\xA8ve";  // non-ASCII survives the UTF-16 storage
    // The | character must survive the round trip too.
    settings.savedPassword = "p|w";
    settings.overlapIntervalIndex = 0;
    for (int i = 0; i < 7; ++i) settings.defaultFolders[i] = "/data/" + std::to_string(i);
    server::saveSettings(settings);
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.dat"));
    // After saving, only settings.dat is present; no settings.dat.tmp remains beside it.
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.dat.tmp"));

    AppSettings loaded;
    server::loadSettings(loaded);
    EXPECT_EQ(loaded.savedId, settings.savedId);
    EXPECT_EQ(loaded.savedPassword, "p|w");
    EXPECT_EQ(loaded.overlapIntervalIndex, 0);
    EXPECT_EQ(loaded.defaultFolders, settings.defaultFolders);
    // With all seven folders set, the legacy slot gets folder 2.
    EXPECT_EQ(loaded.legacyFolder, "/data/2");
    // Clears the chosen folder so later tests do not use this test's directory.
    server::SetSettingsFolder("");
}

TEST(SettingsStore, OverlapIntervalTableClamps) {
    // An index below 0 gives the first entry, 500 ms; an index above 4 gives the last, 5000 ms.
    const std::pair<int, int> cases[] = {{-3, 500}, {0, 500}, {1, 1000}, {2, 2000}, {3, 3000}, {4, 5000}, {9, 5000}};
    for (const auto& [index, ms] : cases) EXPECT_EQ(server::overlapIntervalMs(index), ms) << index;
    EXPECT_STREQ(server::OverlapIntervalLabel(0), "0.5 sec");
    EXPECT_STREQ(server::OverlapIntervalLabel(4), "5 sec");
}

TEST(ServerAddress, ParsesHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        std::string host;
        int port;
    } cases[] = {
        {"127.0.0.1:7777", true, "127.0.0.1", 7777}, {"files.example:80", true, "files.example", 80},
        {"[::1]:9000", true, "::1", 9000},          {"host:0", false, "", 0},
        {"host:65536", false, "", 0},                {":80", false, "", 0},
        {"host", false, "", 0},                      {"host:80x", false, "", 0},
    };
    // On failure ParseServerAddress must leave the address untouched, which is why each case
    // starts from "unchanged" and 1. The port must be 1 to 65535 and digits only, the host must
    // not be empty, and brackets around an IPv6 host are removed.
    for (const auto& c : cases) {
        server::ServerAddress address{"unchanged", 1};
        EXPECT_EQ(server::ParseServerAddress(c.text, address), c.ok) << c.text;
        EXPECT_EQ(address.serverHost, c.ok ? c.host : "unchanged") << c.text;
        if (c.ok) {
            EXPECT_EQ(address.serverPort, c.port) << c.text;
        }
    }
    // LeadingPortNumber reads the digits at the start and gives 0 when there are none or when the
    // number is too large.
    EXPECT_EQ(server::LeadingPortNumber("80abc"), 80);
    EXPECT_EQ(server::LeadingPortNumber("abc"), 0);
    EXPECT_EQ(server::LeadingPortNumber("99999999999"), 0);
}

}  // namespace

namespace {

TEST(WindowScale, KeepsTheDesignAspectWithinLimits) {
    // The scale is the smaller of width/560 and height/460, but never below 0.75. 280/560 and
    // 230/460 are both 0.5, raised to 0.75; 1120/560 = 2.0 is smaller than 2000/460; 840/560 = 1.5
    // is smaller than 920/460 = 2.0.
    EXPECT_FLOAT_EQ(platform::LayoutScale(280, 230, 560, 460), 0.75f);
    // Scaled multiplies and rounds: 0.75 × 560 = 420, 0.75 × 460 = 345, and 1.5 × −2 = −3.
    EXPECT_EQ(platform::Scaled(0.75f, 560), 420);
    EXPECT_EQ(platform::Scaled(0.75f, 460), 345);
    EXPECT_FLOAT_EQ(platform::LayoutScale(1120, 2000, 560, 460), 2.0f);
    EXPECT_FLOAT_EQ(platform::LayoutScale(840, 920, 560, 460), 1.5f);
    // Zero and negative sizes give the lower bound, 0.75.
    EXPECT_FLOAT_EQ(platform::LayoutScale(0, -5, 1080, 720), 0.75f);
    EXPECT_EQ(platform::Scaled(1.5f, -2), -3);
}

TEST(FolderPath, ResolvesAgainstTheExecutableFolder) {
    // Blank input resolves to an empty path, and a relative path is joined to the executable's
    // folder. Surrounding spaces, tabs and line endings are trimmed, doubled slashes, "." and ".."
    // are folded, and a trailing slash is dropped except for the root.
    const std::string exe = platform::ExecutableDir();
    EXPECT_EQ(platform::ResolveFolderPath("  \t"), "");
    EXPECT_EQ(platform::ResolveFolderPath("scans"), exe + "/scans");
    EXPECT_EQ(platform::ResolveFolderPath(" /data//cases/./a/../b/ \r\n"), "/data/cases/b");
    EXPECT_EQ(platform::ResolveFolderPath("/"), "/");
}

}  // namespace
