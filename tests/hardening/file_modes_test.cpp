// Files that can hold patient data or credentials are private to their user (0600), and so are
// the folders made for them (0700), whatever the umask: sessions, exports, settings.dat,
// downloads, and on the server the accounts, the user folders and the uploaded files.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "common/state_fixture.h"
#include "dataset/dataset_state.h"
#include "dataset/nifti_file.h"
#include "dataset/png_export.h"
#include "hardening_support.h"
#include "server/app_settings.h"
#include "server/file_server_client.h"
#include "server/server_process.h"
#include "session/session_file.h"
#include "volume/volume_state.h"

namespace {

namespace fs = std::filesystem;
using testing_support::AddUserAndLogIn;
using testing_support::FileServerProcess;
using testing_support::TempDir;

// Masks st_mode with 07777 so only the permission bits, including setuid, setgid and sticky, are
// compared and the file-type bits are dropped. A failed stat is reported with its path. The
// zero-initialized info then gives mode 0, which fails the caller's check instead of passing by
// chance.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class FileModes : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        // The old mask is kept so TearDown can restore it. Under this mask, any 0600 or 0700 seen
        // later must come from the code under test setting the mode itself.
        previousMask_ = umask(022);  // the usual umask, which would give 0644 and 0755
        volume::VolumeData d;
        d.width = d.height = 8;
        d.depth = 2;
        d.maxValue = 100;
        // 8 by 8 by 2 is 128 voxels, so voxels and mask must both hold 128 entries. Every voxel's
        // mask value is 1.
        d.voxels.assign(128, 7.0f);
        d.mask.assign(128, 1);
        d.groups = {{"liver", 1, true}};
        ASSERT_TRUE(volume::SetVolume(std::move(d)));
    }
    void TearDown() override {
        umask(previousMask_);
        // Clearing the folder keeps later tests from writing settings.dat into this test's
        // temporary directory.
        server::SetSettingsFolder("");
        StateFixture::TearDown();
    }

    TempDir dir_;
    mode_t previousMask_ = 0;
};

TEST_F(FileModes, WorkstationFilesArePrivate) {
    ASSERT_TRUE(session::SaveSession(dir_ / "study.kiv").ok);
    // Replacing a file that was readable by all makes it private too.
    hardening::WriteFile(dir_ / "old.kiv", "x");
    // Loosened on purpose to 0644, so the 0600 expected below shows that saving over an existing
    // file tightens its mode, not only creating a new one.
    fs::permissions(dir_ / "old.kiv", fs::perms(0644));
    ASSERT_TRUE(session::SaveSession(dir_ / "old.kiv").ok);

    // Assigns through the returned reference so the exports include mask value 1, which every
    // voxel carries.
    dataset::GroupExportValues() = {1};
    // Neither export/images nor export/labels exists yet, so the table also checks that the
    // folders made on the way, export included, come out 0700.
    const auto nifti = dataset::WriteNiftiCase(dir_ / "export/images/case_0000.nii", dir_ / "export/labels/case.nii");
    ASSERT_TRUE(nifti.ok) << nifti.message;
    const auto png = dataset::ExportPngSlices(dir_ / "png/images", dir_ / "png/labels", true);
    ASSERT_TRUE(png.ok) << png.message;

    // Points the settings at dir_ so settings.dat lands where the table checks it. The saved
    // password makes the file hold a credential.
    server::SetSettingsFolder(dir_.path());
    server::AppSettings settings;
    settings.savePassword = true;
    settings.savedPassword = "secret";
    server::saveSettings(settings);

    struct Expected {
        std::string path;
        mode_t mode;
    };
    const Expected expected[] = {
        {dir_ / "study.kiv", 0600},
        {dir_ / "old.kiv", 0600},
        {dir_ / "export", 0700},
        {dir_ / "export/images", 0700},
        {dir_ / "export/labels", 0700},
        {dir_ / "export/images/case_0000.nii", 0600},
        {dir_ / "export/labels/case.nii", 0600},
        {dir_ / "png/images/000.png", 0600},
        {dir_ / "png/images/volume_info.txt", 0600},
        {dir_ / "png/labels/001.png", 0600},
        {dir_ / "settings.dat", 0600},
    };
    for (const auto& e : expected) EXPECT_EQ(ModeOf(e.path), e.mode) << e.path;
}

// Covers both ends: the client's downloaded copy, and the server's data folder with its accounts,
// user folders, uploaded files and tmp area.
TEST_F(FileModes, DownloadsAndServerFilesArePrivate) {
    FileServerProcess server;
    server::FileServerClient client;
    ASSERT_NO_FATAL_FAILURE(AddUserAndLogIn(server, client, "pat", "pw"));
    hardening::WriteFile(dir_ / "up.kiv", "patient data");
    std::string message;
    ASSERT_TRUE(client.UploadFile(dir_ / "up.kiv", "", {}, message)) << message;
    ASSERT_TRUE(client.DownloadFile("up.kiv", dir_ / "down.kiv", {}, message)) << message;

    const std::string data = server.dataDir();
    struct Expected {
        std::string path;
        mode_t mode;
    };
    // The uploaded up.kiv is expected under files/1, and that user folder must be 0700 like its
    // parents.
    const Expected expected[] = {
        {dir_ / "down.kiv", 0600},     {data, 0700},
        {data + "/accounts.sqlite", 0600}, {data + "/files", 0700},
        {data + "/files/1", 0700},     {data + "/files/1/up.kiv", 0600},
        {data + "/tmp", 0700},
    };
    for (const auto& e : expected) EXPECT_EQ(ModeOf(e.path), e.mode) << e.path;
}

TEST_F(FileModes, ServerMakesFilesOfOlderVersionsPrivateAtStart) {
    FileServerProcess server;
    // Adding a user first makes sure accounts.sqlite exists before its mode is loosened below.
    ASSERT_EQ(server.Admin("adduser pat", "pw"), 0);
    const std::string folder = server.dataDir() + "/files/7";
    // Recreates the layout an older server could leave behind: a user folder at 0755 and files at
    // 0644, set explicitly so the umask plays no part.
    fs::create_directories(folder);
    hardening::WriteFile(folder + "/old.kiv", "x");
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(folder + "/old.kiv", fs::perms(0644));
    fs::permissions(server.dataDir() + "/accounts.sqlite", fs::perms(0644));
    // The modes are only checked after the restart, so the tightening must happen at start.
    server.Restart();
    ASSERT_EQ(server.Admin("users"), 0);  // the admin commands open the accounts too
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder + "/old.kiv"), 0600u);
    EXPECT_EQ(ModeOf(server.dataDir() + "/accounts.sqlite"), 0600u);
}

}  // namespace
