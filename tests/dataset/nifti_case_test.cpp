/*
 * Tests ExportNiftiCase, which writes an image and label NIfTI pair and updates dataset.json in
 * the images folder. Reports go to the messages stub; when checks raise warnings the export asks
 * first, and the stub's answers list supplies the replies. Without a queued yes the warned export
 * is cancelled and writes nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dataset/dataset_state.h"
#include "dataset/nifti_case.h"
#include "dataset_fixture.h"
#include "volume/volume_state.h"

using namespace dataset;
using namespace dataset_testing;
using platform::MessageIcon;
namespace fs = std::filesystem;

namespace {

class NiftiCaseTest : public DatasetTest {};

TEST_F(NiftiCaseTest, FirstExportNotesTheNewDatasetJsonAndWritesTheCase) {
    // One foreground voxel in the mask, so the checks have nothing to warn about.
    Install(2, 2, 1, {1, 2, 3, 4}, 0, 4, {1, 0, 0, 0}, {"Liver"});
    GroupExportValues() = {1};
    const NiftiExportResult run = ExportNiftiCase(images, labels);
    EXPECT_EQ(run.outcome, ExportOutcome::Written);
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].caption, "NIfTI / dataset.json");
    EXPECT_EQ(messages->entries[0].icon, MessageIcon::Information);
    // The note about the new dataset.json only informs and asks nothing.
    EXPECT_FALSE(messages->entries[0].question);
    EXPECT_TRUE(fs::exists(images + "/Case_0000.nii"));
    EXPECT_TRUE(fs::exists(labels + "/Case.nii"));
    EXPECT_NE(ReadFile(images + "/dataset.json").find("\"numTraining\": 1,"), std::string::npos);

    // The second export agrees with the file written by the first: no report, next case name.
    messages->entries.clear();
    EXPECT_EQ(ExportNiftiCase(images, labels).outcome, ExportOutcome::Written);
    EXPECT_TRUE(messages->entries.empty());
    // The second case takes the next number, _0001, before the _0000 channel suffix.
    EXPECT_TRUE(fs::exists(images + "/Case_0001_0000.nii"));
    EXPECT_NE(ReadFile(images + "/dataset.json").find("\"numTraining\": 2,"), std::string::npos);
}

TEST_F(NiftiCaseTest, WarningsAskBeforeWriting) {
    Install(2, 1, 1, {1, 2}, 0, 2, {0, 0}, {"Liver"});  // empty mask: no foreground
    GroupExportValues() = {1};
    EXPECT_EQ(ExportNiftiCase(images, labels).outcome, ExportOutcome::Cancelled);
    ASSERT_EQ(messages->entries.size(), 1u);
    const auto& ask = messages->entries[0];
    EXPECT_TRUE(ask.question);
    EXPECT_EQ(ask.caption, "NIfTI / dataset.json ??review");
    EXPECT_EQ(ask.icon, MessageIcon::Warning);
    EXPECT_EQ(ask.text.rfind("Warning: No foreground", 0), 0u);
    EXPECT_NE(ask.text.find("A new file will be written after export.\n\n\nContinue with export?"), std::string::npos);
    // Cancelling wrote nothing at all to the images folder.
    EXPECT_TRUE(fs::is_empty(images));

    // Yes writes the image and dataset.json; the empty mask gives no label file, so no case is listed.
    messages->answers = {true};
    EXPECT_EQ(ExportNiftiCase(images, labels).outcome, ExportOutcome::Written);
    EXPECT_TRUE(fs::exists(images + "/Case_0000.nii"));
    EXPECT_FALSE(fs::exists(labels + "/Case.nii"));
    EXPECT_NE(ReadFile(images + "/dataset.json").find("\"numTraining\": 0,"), std::string::npos);
}

TEST_F(NiftiCaseTest, LongReportsAreTruncated) {
    EXPECT_EQ(TruncatedReport("short\n"), "short\n");
    const std::string longReport(3000, 'x');
    // 3000 characters keep their first 2800 plus a marker line.
    EXPECT_EQ(TruncatedReport(longReport), std::string(2800, 'x') + "\n...(truncated)");
}

TEST_F(NiftiCaseTest, FailuresStopTheRunWithTheReason) {
    Install(1, 1, 1, {1}, 0, 1, {1}, {"A"});
    GroupExportValues() = {1};
    WriteFile(dir / "blocker", "x");
    // A plain file named blocker means the folder blocker/Images cannot be created.
    NiftiExportResult run = ExportNiftiCase(dir / "blocker/Images", labels);
    EXPECT_EQ(run.outcome, ExportOutcome::Failed);
    EXPECT_NE(run.message.find("blocker/Images"), std::string::npos);

    // A folder at the dataset.json path makes that write fail; the queued yes answers any warning
    // first.
    fs::create_directories(images + "/dataset.json");  // dataset.json cannot be written
    messages->answers = {true};
    run = ExportNiftiCase(images, labels);
    EXPECT_EQ(run.outcome, ExportOutcome::Failed);
    EXPECT_NE(run.message.find("dataset.json"), std::string::npos);
}

}  // namespace
