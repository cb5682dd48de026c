/*
 * Runs the quorvel executable's "dicom scan" and "dicom load" commands as a child process against
 * folders that cannot be listed. Each must fail with status 1, an error naming the folder and no
 * standard output, while an empty folder scans to nothing with status 0.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/run_command.h"
#include "common/state_fixture.h"

using testing_support::RunProgram;

namespace {

TEST(CliDicomTest, FolderThatCannotBeListedFailsWithAMessage) {
    testing_support::TempDir dir;
    // A plain file named like a DICOM file, used where a folder is expected.
    std::ofstream(dir / "file.dcm") << "not a folder";
    struct Case {
        std::string folder;
        std::string command;
    };
    std::vector<Case> cases;
    // Both the missing path and the plain file are tried with each command.
    for (const std::string folder : {dir / "missing", dir / "file.dcm"}) {
        cases.push_back({folder, "scan"});
        cases.push_back({folder, "load"});
    }
    // Permissions do not stop root, so the unreadable folder is only tried as another user.
    const std::string locked = dir / "locked";
    // Mode 0 leaves even the owner without read access to the folder.
    mkdir(locked.c_str(), 0);
    if (geteuid() != 0) cases.push_back({locked, "scan"});
    for (const Case& c : cases) {
        std::vector<std::string> args = {"dicom", c.command, c.folder};
        // "load" also needs a series index and an output file before it gets to the folder.
        if (c.command == "load") args.insert(args.end(), {"--series", "0", "--out", dir / "out.kiv"});
        const auto r = RunProgram("quorvel", args);
        EXPECT_EQ(r.exitCode, 1) << c.command << " " << c.folder;
        EXPECT_NE(r.err.find("cannot list folder " + c.folder), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Gives the owner access back, so the folder can be listed and removed again.
    chmod(locked.c_str(), 0700);
}

TEST(CliDicomTest, EmptyFolderScansToNothing) {
    testing_support::TempDir dir;
    const auto r = RunProgram("quorvel", {"dicom", "scan", dir.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Status 0 with no output: an empty folder is not an error.
    EXPECT_EQ(r.out, "");
}

}  // namespace
