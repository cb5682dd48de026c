/*
 * Tests for writing files durably: bytes first go to a hidden temporary named "." + target +
 * ".tmp-" + suffix in the target's folder, and only Commit or CommitTo moves them into place.
 * Dropping a writer or batch, or a failed commit, leaves the target as it was and no temporary
 * behind, and each commit also removes stale temporaries of its own target. The tests check exact
 * file modes under several umasks, multi-file batches and the private folders CreateFolders makes.
 * The helpers read and write whole files, age a file's write time, read permission bits, list
 * folder names in sorted order and set a umask for the span of one scope.
 */
#include "platform/durable_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/state_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line reads it.
void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file last written `hours` ago, as a writer killed back then leaves its temporary.
void PutAged(const std::string& path, int hours) {
    Put(path, "left over");
    // Pushes the write time back: the tests use 2 hours for a stale temporary and 0 for one a live
    // writer may still own.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(hours));
}

// Keeps only the permission, setuid, setgid and sticky bits (07777), so the result compares
// directly with modes such as 0600.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sorted so comparisons ignore directory order; hidden names are listed, and "." and ".." are not.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a umask for one test and restores the previous one.
struct Umask {
    // umask returns the old mask, which the destructor restores even when an ASSERT leaves the
    // test early.
    explicit Umask(mode_t mask) : previous(umask(mask)) {}
    ~Umask() { umask(previous); }
    mode_t previous;
};

TEST(DurableFile, CreatesWithExactlyTheGivenModeWhateverTheUmask) {
    struct Case {
        mode_t umask, mode;
    };
    // With umask 077, an ordinary create at 0644 would end up 0600, so an exact 0644 shows the
    // requested mode wins over the umask.
    for (const Case c : {Case{022, 0600}, Case{0, 0600}, Case{077, 0644}, Case{0, 0640}}) {
        const Umask mask(c.umask);
        TempDir dir;
        const std::string path = dir / "file.kiv";
        ASSERT_EQ(platform::WriteFileDurably(path, "abc", 3, c.mode), 0);
        EXPECT_EQ(ModeOf(path), c.mode) << "umask " << c.umask;
        EXPECT_EQ(Contents(path), "abc");
        EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"file.kiv"}) << "no temporary left behind";
    }
}

TEST(DurableFile, ReplacesOnlyOnCommit) {
    TempDir dir;
    const std::string path = dir / "s.kiv";
    Put(path, "old contents");
    {
        platform::DurableFile file(path);
        file.Write("new", 3);
        // Until the commit the target is the old file and the new bytes are in a hidden file.
        EXPECT_EQ(Contents(path), "old contents");
        const auto names = Names(dir.path());
        ASSERT_EQ(names.size(), 2u);
        // rfind with position 0 tests a prefix. The temporary is names[0] because '.' sorts before
        // 's'.
        EXPECT_EQ(names[0].rfind(".s.kiv.tmp-", 0), 0u) << names[0];
    }
    EXPECT_EQ(Contents(path), "old contents") << "a writer dropped without a commit changes nothing";
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"s.kiv"});

    platform::DurableFile file(path);
    // An empty piece sits between the two non-empty ones, so written() must count 2 + 0 + 2 = 4
    // bytes.
    std::vector<iovec> pieces{{(void*)"ne", 2}, {(void*)"", 0}, {(void*)"w!", 2}};
    file.WritePieces(pieces);
    EXPECT_EQ(file.written(), 4u);
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(Contents(path), "new!");
    EXPECT_NE(file.Commit(), 0) << "a second commit has nothing to commit";
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"s.kiv"});
}

TEST(DurableFile, FailuresLeaveTheTargetAndNoTemporary) {
    TempDir dir;
    // The target is a non-empty folder: the rename fails.
    fs::create_directories(dir / "busy/inner");
    platform::DurableFile intoFolder(dir / "busy");
    intoFolder.Write("x", 1);
    EXPECT_NE(intoFolder.Commit(), 0);
    EXPECT_TRUE(fs::is_directory(dir / "busy/inner"));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"busy"});

    // The folder does not exist: nothing can be created.
    platform::DurableFile nowhere(dir / "missing/file");
    // error() is already nonzero after construction; the later Write and Commit fail, and the
    // missing folder is not created.
    EXPECT_NE(nowhere.error(), 0);
    nowhere.Write("x", 1);
    EXPECT_NE(nowhere.Commit(), 0);
    EXPECT_FALSE(fs::exists(dir / "missing"));

    // A very long name still gets a temporary within the name limit.
    const std::string longName(250, 'n');
    EXPECT_EQ(platform::WriteFileDurably(dir / longName, "y", 1), 0);
    EXPECT_EQ(Contents(dir / longName), "y");
}

TEST(DurableFile, CommitRemovesTemporariesThatAKilledWriterLeft) {
    TempDir dir;
    const auto aged = [&](const std::string& name, int hours) { PutAged(dir / name, hours); };
    aged(".s.kiv.tmp-AbC123", 2);    // this target's, stale: removed
    aged(".s.kiv.tmp-XyZ789", 0);    // this target's, but a writer may still be at it
    aged(".t.kiv.tmp-AbC123", 2);    // another target's
    aged(".s.kiv.tmp-AbC1234", 2);   // not a name the writer makes
    // Only ".s.kiv.tmp-AbC123" matches this target with a six-character suffix and is old enough,
    // so it alone disappears.
    ASSERT_EQ(platform::WriteFileDurably(dir / "s.kiv", "new", 3), 0);
    EXPECT_EQ(Names(dir.path()),
              (std::vector<std::string>{".s.kiv.tmp-AbC1234", ".s.kiv.tmp-XyZ789", ".t.kiv.tmp-AbC123", "s.kiv"}));
}

TEST(DurableFile, ReservationIsTrimmedAndCommitToPutsTheBytesElsewhere) {
    TempDir dir;
    platform::DurableFile file(dir / "a.nii");
    // The 1 MiB reservation is cut back to the 5 bytes written, and CommitTo places them at
    // another path, so a.nii is never created.
    file.Reserve(1 << 20);
    file.Write("12345", 5);
    ASSERT_EQ(file.CommitTo(dir / "a.nii.partial"), 0);
    EXPECT_EQ(Contents(dir / "a.nii.partial"), "12345") << "no padding from the reservation";
    EXPECT_FALSE(fs::exists(dir / "a.nii"));
}

TEST(DurableBatch, ReplacesAllFilesOnlyOnCommit) {
    TempDir dir;
    fs::create_directories(dir / "images");
    fs::create_directories(dir / "labels");
    Put(dir / "images/000.png", "old image");
    {
        // Both writes succeed, but destroying the batch without a commit removes its temporaries
        // and replaces nothing.
        platform::DurableBatch dropped;
        EXPECT_EQ(dropped.Write(dir / "images/000.png", "new", 3), 0);
        EXPECT_EQ(dropped.Write(dir / "labels/000.png", "new", 3), 0);
    }
    EXPECT_EQ(Contents(dir / "images/000.png"), "old image");
    EXPECT_EQ(Names(dir / "images"), std::vector<std::string>{"000.png"}) << "a dropped batch leaves no temporary";
    EXPECT_TRUE(Names(dir / "labels").empty());

    PutAged(dir / "images/.000.png.tmp-Killed", 2);
    platform::DurableBatch batch;
    for (const char* name : {"images/000.png", "images/001.png", "labels/000.png"})
        ASSERT_EQ(batch.Write(dir / name, name, std::strlen(name)), 0);
    EXPECT_EQ(Contents(dir / "images/000.png"), "old image") << "nothing replaced before the commit";
    ASSERT_EQ(batch.Commit(), 0);
    EXPECT_EQ(Contents(dir / "images/000.png"), "images/000.png");
    EXPECT_EQ(Names(dir / "images"), (std::vector<std::string>{"000.png", "001.png"})) << "the stale temporary went too";
    EXPECT_EQ(Names(dir / "labels"), std::vector<std::string>{"000.png"});
    // Without a mode argument, files written through the batch get 0600.
    EXPECT_EQ(ModeOf(dir / "labels/000.png"), 0600u);

    // A target that cannot be replaced stops the commit; no temporary stays behind.
    fs::create_directories(dir / "images/002.png/inner");
    platform::DurableBatch blocked;
    ASSERT_EQ(blocked.Write(dir / "images/002.png", "x", 1), 0);
    ASSERT_EQ(blocked.Write(dir / "images/003.png", "y", 1), 0);
    EXPECT_NE(blocked.Commit(), 0);
    EXPECT_EQ(Names(dir / "images"), (std::vector<std::string>{"000.png", "001.png", "002.png"}));
}

// Under umask 022, a plain mkdir would give 0755; the new folders get 0700 while the existing one
// keeps 0755. A trailing slash is accepted, and a regular file anywhere on the path gives ENOTDIR.
TEST(DurableFile, CreateFoldersMakesOnlyMissingFoldersPrivate) {
    const Umask mask(022);
    TempDir dir;
    fs::create_directories(dir / "shared");
    fs::permissions(dir / "shared", fs::perms(0755));
    ASSERT_EQ(platform::CreateFolders(dir / "shared/a/b/"), 0);
    EXPECT_EQ(ModeOf(dir / "shared"), 0755u) << "an existing folder keeps its mode";
    EXPECT_EQ(ModeOf(dir / "shared/a"), 0700u);
    EXPECT_EQ(ModeOf(dir / "shared/a/b"), 0700u);
    EXPECT_EQ(platform::CreateFolders(dir / "shared/a/b"), 0) << "existing folders are fine";

    Put(dir / "file", "x");
    EXPECT_EQ(platform::CreateFolders(dir / "file/sub"), ENOTDIR);
    EXPECT_EQ(platform::CreateFolders(dir / "file"), ENOTDIR);
}

}  // namespace
