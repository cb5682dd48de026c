/*
 * Tests the binary session format: the current volume, its edit mask, groups and group meshes are
 * saved to a file and loaded back. SaveSession and LoadSession work on the global volume, document
 * and mesh state, which the fixture and the volume builders set up. Each test installs a volume,
 * saves it, then resets the state or damages the bytes before loading. The damage cases patch
 * fields at offsets derived from the layout that LayoutIsByteExact spells out. A format change
 * must therefore update that test, the offsets in DamagedFilesAreRefusedAndChangeNothing and
 * MeshListOffset together.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "mesh/group_mesh_data.h"
#include "session/session_file.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace session;
using testing_support::TempDir;
using volume::CurrentVolume;

namespace {

// Reads the whole file as raw bytes; a missing file yields an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // Truncates, so a shorter damaged copy replaces a longer earlier one completely.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

template <typename T>
void Append(std::string& s, T v) {
    // Appends the raw in-memory bytes of v, which is how the expected layout is built field by
    // field.
    s.append(reinterpret_cast<const char*>(&v), sizeof v);
}

class SessionFileTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // Clears the group meshes so mesh state left over from an earlier test cannot leak into
        // this one.
        mesh::ImportGroupMeshes({});
    }
    // A 3 x 2 x 2 volume with two groups (one hidden, one with a non-ASCII name) and one mesh.
    void InstallSample() {
        volume::VolumeData d = testing_support::RampVolume(3, 2, 2);
        // A fractional, negative voxel checks that floats are stored exactly rather than rounded
        // to integers.
        d.voxels[5] = -1024.75f;
        d.minValue = -40;
        d.maxValue = 400;
        d.spacingX = 0.5f;
        d.spacingY = 0.75f;
        d.spacingZ = 2.5f;
        d.orientation = 2;
        d.rescaleSlope = 3.0f;
        d.rescaleIntercept = -7.0f;
        d.mask = {0, 1, 2, 3, 0, 0, 1, 1, 2, 2, 3, 0};
        // Group 0 has colour 3 and is visible; group 1 has colour 6 and is hidden, so both flags
        // are exercised.
        d.groups = {{"Leber \xC3\xBC \xF0\x9F\xA9\xBB", 3, true}, {"bone", 6, false}};
        ASSERT_TRUE(volume::SetVolume(std::move(d)));
        // Two meshes: one triangle over three points (nine coordinates, indices 0, 1, 2) and one
        // empty mesh.
        mesh::ImportGroupMeshes({{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}}, {}});
    }
    // Byte offset where the mesh list starts in the sample's file.
    static size_t MeshListOffset(const std::string& bytes) {
        // Counted back from the end: the 4-byte mesh count, the first mesh (point count, 9 floats,
        // index count, 3 indices = 56 bytes) and the empty second mesh (two zero counts, 8 bytes).
        // For the sample the mesh list therefore starts 68 bytes before the end.
        return bytes.size() - (4 + (4 + 9 * 4 + 4 + 3 * 4) + 8);
    }
    TempDir dir;
};

TEST_F(SessionFileTest, SaveThenLoadRestoresEverything) {
    InstallSample();
    const std::string path = dir / "study1.kiv";
    volume::MarkModified();
    ASSERT_TRUE(SaveSession(path).ok);
    // The document keeps the bare file name alongside the full path, and a successful save clears
    // the modified flag set just before it.
    EXPECT_EQ(volume::CurrentDocument().currentSaveFileName, "study1.kiv");
    EXPECT_FALSE(volume::CurrentDocument().stateModified);
    const volume::Volume saved = CurrentVolume();
    const auto savedMeshes = mesh::ExportGroupMeshes();

    // Resetting the state, clearing the meshes and marking the document modified ensure that
    // everything checked below came from the file, including the cleared flag.
    volume::ResetVolumeState();
    mesh::ImportGroupMeshes({});
    volume::MarkModified();
    const SessionResult r = LoadSession(path);
    ASSERT_TRUE(r.ok) << r.message;
    const volume::Volume& v = CurrentVolume();
    EXPECT_EQ(v.width, 3);
    EXPECT_EQ(v.height, 2);
    EXPECT_EQ(v.depth, 2);
    EXPECT_EQ(v.minValue, -40);
    EXPECT_EQ(v.maxValue, 400);
    EXPECT_EQ(v.spacingX, 0.5f);
    EXPECT_EQ(v.spacingY, 0.75f);
    EXPECT_EQ(v.spacingZ, 2.5f);
    EXPECT_EQ(v.orientation, 2);
    // Compared bitwise, so the exact float bit patterns must survive the round trip.
    EXPECT_EQ(0, std::memcmp(v.voxels.data(), saved.voxels.data(), saved.voxels.size() * 4));
    EXPECT_EQ(v.editMask, saved.editMask);
    EXPECT_EQ(v.groups, saved.groups);
    EXPECT_EQ(v.rescaleSlope, 1.0f) << "slope and intercept are not stored";
    EXPECT_EQ(v.rescaleIntercept, 0.0f);
    EXPECT_EQ(mesh::ExportGroupMeshes(), savedMeshes);
    EXPECT_EQ(volume::CurrentDocument().currentSaveFilePath, path);
    EXPECT_FALSE(volume::CurrentDocument().stateModified);
}

TEST_F(SessionFileTest, LayoutIsByteExact) {
    volume::VolumeData d;
    d.width = 2;
    d.height = 1;
    d.depth = 1;
    d.minValue = -5;
    d.maxValue = 9;
    d.spacingX = 1.5f;
    d.spacingY = 2.0f;
    d.spacingZ = 3.0f;
    d.orientation = 1;
    d.voxels = {1.0f, -2.0f};
    d.mask = {1, 0};
    d.groups = {{"A\xC3\xA9", 4, true}};
    ASSERT_TRUE(volume::SetVolume(std::move(d)));
    ASSERT_TRUE(SaveSession(dir / "x.kiv").ok);

    // Layout: a 21-character magic text plus a zero byte (22 bytes). Then width, height, depth,
    // min and max as int32 (offsets 22 to 38), three float spacings (42 to 50), the orientation
    // int32 (54), the voxel count (58), the voxels, one mask byte per voxel without a count of its
    // own, the group count, and for each group a name length in UTF-16 units, the UTF-16 units, a
    // colour byte and a visible byte. Last comes the mesh count.
    std::string expected("Save file made by Kiv", 21);
    expected.push_back('\0');
    for (int32_t v : {2, 1, 1, -5, 9}) Append(expected, v);
    for (float v : {1.5f, 2.0f, 3.0f}) Append(expected, v);
    Append(expected, int32_t(1));
    Append(expected, int32_t(2));
    Append(expected, 1.0f);
    Append(expected, -2.0f);
    expected += std::string("\x01\x00", 2);
    Append(expected, int32_t(1));
    Append(expected, int32_t(2));
    Append(expected, char16_t(u'A'));
    Append(expected, char16_t(u'\u00e9'));
    expected += "\x04\x01";
    Append(expected, int32_t(0));  // no meshes
    EXPECT_EQ(ReadBytes(dir / "x.kiv"), expected);
}

TEST_F(SessionFileTest, WrongMagicIsInvalid) {
    InstallSample();
    const std::string good = dir / "good.kiv";
    ASSERT_TRUE(SaveSession(good).ok);
    std::string bytes = ReadBytes(good);
    // The first variant drops the zero byte after the magic text and the second changes its last
    // letter; an empty file and a 4-byte file are too short to hold the magic at all. All four
    // count as not a session file at all, as opposed to a damaged one.
    const std::string variants[] = {
        std::string("Save file made by Kiv") + bytes.substr(22),  // zero byte missing
        "Save file made by KiX" + bytes.substr(21),
        "",
        "Save",
    };
    for (const auto& v : variants) {
        WriteBytes(dir / "bad.kiv", v);
        const SessionResult r = LoadSession(dir / "bad.kiv");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Invalid .kiv file");
    }
}

TEST_F(SessionFileTest, DamagedFilesAreRefusedAndChangeNothing) {
    InstallSample();
    const std::string good = dir / "good.kiv";
    ASSERT_TRUE(SaveSession(good).ok);
    const std::string bytes = ReadBytes(good);
    const size_t meshes = MeshListOffset(bytes);

    // Returns a copy of the good file with one int32 overwritten at the given offset.
    auto patched = [&](size_t offset, int32_t value) {
        std::string b = bytes;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    // Offsets come from the sample: the voxel count sits at 58 and holds 12 (3*2*2), so 13
    // disagrees. The group count sits at 58 + 4 + 12 * 5 = 122, after 12 four-byte voxels and 12
    // mask bytes, and the first name length sits at 126. Width 300 is offset 22, and depth -2 is
    // offset 30. The mesh count is at meshes, and the first mesh's point count is at meshes + 4,
    // where 9 becomes 8. The last index of the first mesh sits 12 bytes before the end, ahead of
    // the empty mesh's 8 bytes; setting it to 3 points past the three points, whose indices are 0
    // to 2.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"count disagrees with size", patched(58, 13)},
        {"huge width", patched(22, 1 << 30)},
        {"negative depth", patched(30, -2)},
        {"voxels beyond the file", patched(22, 300)},
        {"nine groups", patched(58 + 4 + 12 * 5, 9)},
        {"negative group count", patched(58 + 4 + 12 * 5, -1)},
        {"name longer than the file", patched(58 + 4 + 12 * 5 + 4, 1 << 28)},
        {"mesh count beyond the file", patched(meshes, 1 << 29)},
        {"point count not a multiple of 3", patched(meshes + 4, 8)},
        {"triangle refers to missing point", patched(bytes.size() - 8 - 4, 3)},
    };
    std::string badColour = bytes;
    // Each group ends with its colour byte then its visible byte, so the last group's colour sits
    // two bytes before the mesh list.
    badColour[meshes - 2] = 9;  // second group's colour index
    cases.emplace_back("colour index out of range", badColour);
    // Every cut inside the header, voxels, mask and groups.
    for (size_t cut = 22; cut < meshes; cut += 3) cases.emplace_back("cut at " + std::to_string(cut), bytes.substr(0, cut));
    for (size_t cut = meshes + 4; cut < bytes.size(); cut += 5) cases.emplace_back("mesh cut at " + std::to_string(cut), bytes.substr(0, cut));

    // A different volume, one mesh and a save path are installed so that any partial load would
    // show as a change.
    volume::ResetVolumeState();
    testing_support::InstallVolume(2, 2, 1, {"current"});
    mesh::ImportGroupMeshes({{{1, 2, 3}, {}}});
    volume::setCurrentSaveFile("/keep/me.kiv");
    const volume::Volume before = CurrentVolume();
    for (const auto& [why, content] : cases) {
        WriteBytes(dir / "bad.kiv", content);
        const SessionResult r = LoadSession(dir / "bad.kiv");
        EXPECT_FALSE(r.ok) << why;
        // Damaged files report "Damaged .kiv file", unlike the "Invalid .kiv file" of a wrong
        // magic text.
        EXPECT_NE(r.message.find("Damaged .kiv file"), std::string::npos) << why << ": " << r.message;
        EXPECT_EQ(CurrentVolume().voxels, before.voxels) << why;
        EXPECT_EQ(CurrentVolume().groups, before.groups) << why;
    }
    EXPECT_EQ(mesh::ExportGroupMeshes().size(), 1u);
    EXPECT_EQ(volume::CurrentDocument().currentSaveFilePath, "/keep/me.kiv");
}

TEST_F(SessionFileTest, MeshListIsOptional) {
    InstallSample();
    ASSERT_TRUE(SaveSession(dir / "full.kiv").ok);
    const std::string bytes = ReadBytes(dir / "full.kiv");
    const size_t meshes = MeshListOffset(bytes);
    const std::vector<mesh::GroupMeshData> kept = {{{4, 5, 6, 7, 8, 9, 1, 2, 3}, {2, 1, 0}}, {}};

    // A file that ends at the mesh list, or two bytes into its 4-byte count, loads successfully
    // and leaves the meshes already in memory alone.
    for (size_t cut : {meshes, meshes + 2}) {  // ends after the groups, or inside the mesh count
        WriteBytes(dir / "short.kiv", bytes.substr(0, cut));
        mesh::ImportGroupMeshes(kept);
        ASSERT_TRUE(LoadSession(dir / "short.kiv").ok);
        EXPECT_EQ(mesh::ExportGroupMeshes(), kept) << "meshes are left alone";
        EXPECT_EQ(CurrentVolume().groups.size(), 2u);
    }
    std::string none = bytes.substr(0, meshes);
    // An explicit count of zero, by contrast, clears the meshes.
    Append(none, int32_t(0));
    WriteBytes(dir / "none.kiv", none);
    mesh::ImportGroupMeshes(kept);
    ASSERT_TRUE(LoadSession(dir / "none.kiv").ok);
    EXPECT_TRUE(mesh::ExportGroupMeshes().empty()) << "an empty list replaces the meshes";
}

TEST_F(SessionFileTest, FailedSaveKeepsPreviousFile) {
    InstallSample();
    const std::string path = dir / "case.kiv";
    WriteBytes(path, "previous session");
    volume::MarkModified();

    // A file size limit makes the write fail part-way, as a full disk would.
    struct rlimit old {};
    // A 64-byte file size limit makes the write fail partway. SIGXFSZ is ignored so the write
    // returns an error instead of the signal ending the test process. Both the limit and the
    // handler are restored right after the save, before any other file is written.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit tiny = old;
    tiny.rlim_cur = 64;
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &tiny);
    const SessionResult r = SaveSession(path);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("Cannot save"), std::string::npos) << r.message;
    // The old content survives, the document stays modified with no save path, and only the one
    // regular file remains in the folder.
    EXPECT_EQ(ReadBytes(path), "previous session");
    EXPECT_TRUE(volume::CurrentDocument().stateModified) << "nothing was saved";
    EXPECT_EQ(volume::CurrentDocument().currentSaveFilePath, "");
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";

    // Saving into a missing folder fails, and so does saving over a folder, which is left in
    // place.
    EXPECT_FALSE(SaveSession(dir / "missing-folder/x.kiv").ok);
    std::filesystem::create_directory(dir / "a-folder.kiv");
    EXPECT_FALSE(SaveSession(dir / "a-folder.kiv").ok);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a-folder.kiv"));
}

TEST_F(SessionFileTest, UnreadablePathFailsWithoutChange) {
    testing_support::InstallVolume(2, 2, 1, {"current"});
    const SessionResult r = LoadSession(dir / "nothing-here.kiv");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    // Neither a missing file nor a folder changes the installed single-group volume.
    EXPECT_FALSE(LoadSession(dir.path()).ok) << "a folder is not a session";
    EXPECT_EQ(CurrentVolume().groups.size(), 1u);
}

TEST_F(SessionFileTest, EmptyStateRoundTrips) {
    // Saving with no volume loaded succeeds. Loading that file clears the volume installed
    // afterwards, leaving no volume and no groups.
    ASSERT_TRUE(SaveSession(dir / "empty.kiv").ok);
    testing_support::InstallVolume(2, 2, 1, {"x"});
    ASSERT_TRUE(LoadSession(dir / "empty.kiv").ok);
    EXPECT_FALSE(CurrentVolume().IsLoaded());
    EXPECT_TRUE(CurrentVolume().groups.empty());
}

// Big enough that loading reads the arrays in many pieces on both cores; the value range taken
// while reading must be that of every voxel, wherever the extremes lie.
TEST_F(SessionFileTest, BigVolumeLoadsWholeWithItsValueRange) {
    constexpr int32_t W = 256, H = 256, D = 11;
    // N = 256 * 256 * 11 = 720896 voxels; PieceStart, Middle and Last place the extremes at the
    // start, inside and at the end of the data.
    constexpr size_t N = size_t(W) * H * D, Last = N - 1, PieceStart = 131072, Middle = N / 2;
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN(), Inf = std::numeric_limits<float>::infinity();
    struct Case {
        // The background i % 1000 spans 0 to 999, so the planted values decide the range.
        std::vector<std::pair<size_t, float>> values;  // over a background of 0 .. 999
        bool allNaN;
        int32_t dataMin, dataMax;
    };
    // NaN voxels are skipped when the range is taken. -3000.5 gives -3000 and 4095.9 gives 4095,
    // so the fractional part is dropped toward zero. Infinities clamp to the int32 limits, and a
    // volume that is all NaN gets the range 0 to 0.
    const Case cases[] = {
        {{{0, -3000.5f}, {Last, 4095.9f}, {7, NaN}}, false, -3000, 4095},
        {{{Last, -3000.5f}, {PieceStart, 4095.9f}, {Middle, NaN}, {Middle + 1, -2999.0f}}, false, -3000, 4095},
        {{{Middle - 1, -Inf}, {Middle + 1, Inf}}, false, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
        {{}, true, 0, 0},
    };
    const std::string path = dir / "big.kiv";
    for (const Case& c : cases) {
        volume::VolumeData d;
        d.width = W;
        d.height = H;
        d.depth = D;
        d.voxels.resize(N);
        d.mask.resize(N);
        for (size_t i = 0; i < N; ++i) {
            d.voxels[i] = c.allNaN ? NaN : float(i % 1000);
            // Mask values 0 to 6 cycle through the voxels so that a misplaced piece of the mask
            // would be detected.
            d.mask[i] = uint8_t(i % 7);
        }
        for (const auto& [i, value] : c.values) d.voxels[i] = value;
        d.groups = {{"a", 0, true}, {"b", 1, true}, {"c", 2, true}};
        ASSERT_TRUE(volume::SetVolume(std::move(d)));
        ASSERT_TRUE(SaveSession(path).ok);
        const volume::Volume saved = CurrentVolume();

        volume::ResetVolumeState();
        const SessionResult r = LoadSession(path);
        ASSERT_TRUE(r.ok) << r.message;
        const volume::Volume& v = CurrentVolume();
        ASSERT_EQ(v.voxels.size(), N);
        EXPECT_EQ(0, std::memcmp(v.voxels.data(), saved.voxels.data(), N * 4));
        EXPECT_EQ(v.editMask, saved.editMask);
        EXPECT_EQ(v.dataMin, c.dataMin);
        EXPECT_EQ(v.dataMax, c.dataMax);
        EXPECT_EQ(saved.dataMin, c.dataMin) << "installing scans the same range";
        EXPECT_EQ(saved.dataMax, c.dataMax);
    }
}

}  // namespace
