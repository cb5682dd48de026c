/*
 * Checks that FileWriter leaves an existing file untouched until Finish succeeds, and that
 * WriteWholeFile writes empty data and reports a missing folder by its path.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dataset/file_io.h"
#include "dataset_fixture.h"

using namespace dataset;
using namespace dataset_testing;
namespace fs = std::filesystem;

namespace {

TEST(FileWriter, ReplacesOnlyWhenComplete) {
    testing_support::TempDir dir;
    const std::string path = dir / "dataset.json";
    WriteFile(path, "old");
    {
        FileWriter abandoned(path);
        abandoned.Write("new", 3);
    }  // dropped before Finish, as when an export stops halfway
    EXPECT_EQ(ReadFile(path), "old");
    // Only dataset.json may remain in the folder, so the abandoned writer left no side file
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

    FileWriter writer(path);
    // The zero-length middle piece must add nothing to the joined output "new!".
    std::vector<iovec> pieces{{const_cast<char*>("ne"), 2}, {const_cast<char*>(""), 0}, {const_cast<char*>("w!"), 2}};
    writer.WritePieces(pieces);
    ASSERT_TRUE(writer.Finish().ok);
    EXPECT_EQ(ReadFile(path), "new!");

    ASSERT_TRUE(WriteWholeFile(dir / "empty", "", 0).ok);
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);

    const DatasetResult missing = WriteWholeFile(dir / "no/such/folder/x.png", "x", 1);
    EXPECT_FALSE(missing.ok);
    // The failure message must name the path that could not be written.
    EXPECT_NE(missing.message.find("no/such/folder/x.png"), std::string::npos);
}

}  // namespace
