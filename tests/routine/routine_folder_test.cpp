/*
 * Checks how routine files in the "Saves" folder under the working directory are listed, selected,
 * loaded, saved and created. A refresh lists only regular files ending in ".asd", selects the
 * first and loads it into the current routine. Save and Load use the selected file name. Creating
 * a file checks the name, adds ".asd" when it is missing, writes eight zero bytes unless the file
 * exists, refreshes the list and selects the new name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "common/state_fixture.h"
#include "routine/routine_file.h"
#include "routine/routine_folder.h"

using namespace routine;

namespace {

// Runs each test inside a fresh current directory.
class RoutineFolderTest : public ::testing::Test {
protected:
    // The shared list and routine are cleared so no selection or groups carry over between tests.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        RoutineFileList() = {};
        CurrentRoutine() = {};
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    // Does not create "Saves", so the caller must make sure the folder exists first.
    static void WriteWithOneGroup(const std::string& name, const std::string& group) {
        AutoRoutine r;
        r.groups = {{group, 1}};
        ASSERT_TRUE(WriteRoutineFile("Saves/" + name, r));
    }
    testing_support::TempDir dir_;
    std::filesystem::path previous_;
};

TEST_F(RoutineFolderTest, EmptyOrMissingFolderKeepsTheRoutine) {
    CurrentRoutine().groups = {{"Kept", 2}};
    // Neither a missing folder nor an empty one selects anything or changes the routine in memory.
    RefreshRoutineFileList();
    EXPECT_EQ(RoutineFileList().selectedRoutine, -1);
    EXPECT_TRUE(RoutineFileList().routineFileName.empty());
    std::filesystem::create_directory("Saves");
    RefreshRoutineFileList();
    EXPECT_EQ(RoutineFileList().selectedRoutine, -1);
    EXPECT_EQ(CurrentRoutine().groups.size(), 1u);
}

TEST_F(RoutineFolderTest, RefreshListsRoutineFilesAndLoadsTheFirst) {
    std::filesystem::create_directory("Saves");
    WriteWithOneGroup("only.asd", "Liver");
    // A text file and a directory named like a routine file are both left out of the list.
    std::ofstream("Saves/notes.txt") << "x";
    std::filesystem::create_directory("Saves/folder.asd");
    RefreshRoutineFileList();
    EXPECT_EQ(RoutineFileList().names, std::vector<std::string>{"only.asd"});
    EXPECT_EQ(RoutineFileList().selectedRoutine, 0);
    EXPECT_EQ(RoutineFileList().routineFileName, "only.asd");
    ASSERT_EQ(CurrentRoutine().groups.size(), 1u);
    EXPECT_EQ(CurrentRoutine().groups[0].name, "Liver");

    CurrentRoutine().groups[0].name = "Changed";
    // Saving writes to the selected file, so a cleared routine gets the changed name back when
    // loaded.
    SaveRoutineFile();
    CurrentRoutine() = {};
    LoadRoutineFile();
    EXPECT_EQ(CurrentRoutine().groups[0].name, "Changed");
}

TEST_F(RoutineFolderTest, CreateMakesAnEightZeroByteFileAndSelectsIt) {
    // An empty name is refused before the folder is made.
    EXPECT_FALSE(CreateRoutineFile(""));
    EXPECT_FALSE(std::filesystem::exists("Saves"));
    ASSERT_TRUE(CreateRoutineFile("test"));
    EXPECT_EQ(std::filesystem::file_size("Saves/test.asd"), 8u);
    EXPECT_EQ(RoutineFileList().routineFileName, "test.asd");

    std::filesystem::remove("Saves/test.asd");
    WriteWithOneGroup("a.asd", "FromA");
    ASSERT_TRUE(CreateRoutineFile("b"));
    const auto& files = RoutineFileList();
    ASSERT_EQ(files.names.size(), 2u);
    EXPECT_EQ(files.routineFileName, "b.asd");
    EXPECT_EQ(files.names[size_t(files.selectedRoutine)], "b.asd");
    // The refresh loaded the first listed file; the new one is selected but not read.
    EXPECT_EQ(CurrentRoutine().groups.size(), files.names[0] == "a.asd" ? 1u : 0u);

    // The name already contains ".asd", so nothing is appended. It does not end in ".asd", so the
    // refresh does not list it and it is not selected.
    ASSERT_TRUE(CreateRoutineFile("a.asd.bak"));  // contains ".asd": nothing appended
    EXPECT_TRUE(std::filesystem::exists("Saves/a.asd.bak"));
    EXPECT_EQ(std::count(files.names.begin(), files.names.end(), "a.asd.bak"), 0);  // not a routine file name
    EXPECT_NE(files.routineFileName, "a.asd.bak");
}

TEST_F(RoutineFolderTest, CreateWithTheNameOfAnExistingRoutineSelectsItWithoutWipingIt) {
    std::filesystem::create_directory("Saves");
    WriteWithOneGroup("kept.asd", "Liver");
    const auto before = std::filesystem::file_size("Saves/kept.asd");
    ASSERT_TRUE(CreateRoutineFile("kept"));
    // The existing file keeps its size, so its contents are read by the later load.
    EXPECT_EQ(std::filesystem::file_size("Saves/kept.asd"), before);
    EXPECT_EQ(RoutineFileList().routineFileName, "kept.asd");
    CurrentRoutine() = {};
    LoadRoutineFile();
    ASSERT_EQ(CurrentRoutine().groups.size(), 1u);
    EXPECT_EQ(CurrentRoutine().groups[0].name, "Liver");
}

TEST_F(RoutineFolderTest, CreateRefusesNamesThatLeaveTheFolder) {
    // Names with a separator or ".." are refused. A 200-character name is cut to 127 characters
    // before ".asd" is added.
    EXPECT_FALSE(CreateRoutineFile("../escape"));
    EXPECT_FALSE(CreateRoutineFile("sub/x"));
    EXPECT_FALSE(CreateRoutineFile(".."));
    EXPECT_FALSE(std::filesystem::exists("escape.asd"));
    ASSERT_TRUE(CreateRoutineFile(std::string(200, 'n')));
    EXPECT_TRUE(std::filesystem::exists("Saves/" + std::string(127, 'n') + ".asd"));
}

}  // namespace
