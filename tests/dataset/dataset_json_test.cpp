/*
 * Tests the dataset.json side of the label export: ScanLabelPairs and JsonEscape directly, then
 * CheckDatasetJson's warnings and WriteDatasetJson's output against temporary Images and Labels
 * folders. Each fixture test installs a small volume, sets each group's export value and compares
 * whole messages or files, so wording and byte layout, CRLF line ends included, are pinned
 * exactly.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "dataset/dataset_json.h"
#include "dataset/dataset_state.h"
#include "dataset_fixture.h"
#include "volume/volume_state.h"

using namespace dataset;
using namespace dataset_testing;
namespace fs = std::filesystem;

namespace {

class DatasetJsonTest : public DatasetTest {
protected:
    void SetUp() override {
        DatasetTest::SetUp();
        fs::create_directories(images);
        fs::create_directories(labels);
    }
    // The image path's folder is where dataset.json is looked for, as the not-found note says.
    std::string Check() { return CheckDatasetJson(images + "/Case_0000.nii"); }
    void Existing(const std::string& labelsObject) {
        WriteFile(images + "/dataset.json", "{\"name\": \"x\", \"labels\": " + labelsObject + ", \"numTraining\": 0}");
    }
};

TEST(ScanLabelPairs, KeepsQuotedKeysWithNonNegativeIntegers) {
    struct Case {
        std::string text;
        std::map<std::string, int32_t> pairs;
    };
    // A quoted string followed by a colon is a key and a non-negative integer fitting 32 bits
    // after it becomes its value; so "text" becomes the key for 2, nested pairs surface as if
    // flat, a repeated key keeps its last value, and a key without a colon or number is dropped.
    const Case cases[] = {
        {R"( "background": 0, "liver": 1 )", {{"background", 0}, {"liver", 1}}},
        {"\"a\":\r\n\t 12,\"b\":3", {{"a", 12}, {"b", 3}}},
        {R"("a": "text", "b": 2)", {{"text", 2}}},    // a text value is read as the next key
        {R"("a": -1, "b": 2)", {{"b", 2}}},
        {R"("a": {"x": 1}, "b": 2)", {{"x", 1}, {"b", 2}}},
        {R"("a": 99999999999, "b": 2)", {{"b", 2}}},  // too large for 32 bits
        {R"("a": 1, "a": 5)", {{"a", 5}}},
        {R"("a": "b")", {}},
        {R"("a" 1)", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ScanLabelPairs(c.text), c.pairs) << c.text;
}

TEST(JsonEscape, QuotesBackslashesAndControls) {
    EXPECT_EQ(JsonEscape("Left \"kidney\" \\ 2\n\x01"), "Left \\\"kidney\\\" \\\\ 2\\n\\u0001");
    EXPECT_EQ(JsonEscape("Leber \xC3\xBC"), "Leber \xC3\xBC");
}

TEST_F(DatasetJsonTest, EmptyMaskAndMissingFile) {
    // An all-zero mask gives the no-foreground warning; after the volume is reset the empty-volume
    // warning replaces it, and both runs add the missing-file note.
    Install(2, 1, 1, {0, 1}, 0, 1, {0, 0}, {"Liver"});
    GroupExportValues() = {1};
    EXPECT_EQ(Check(),
              "Warning: No foreground label voxels (value>0) to export. Only background, or mask is empty.\n"
              "Note: dataset.json not found in the image folder. A new file will be written after export.\n");
    volume::ResetVolumeState();
    EXPECT_EQ(Check(),
              "Warning: Volume or editMask is empty; cannot build label NIfTI.\n"
              "Note: dataset.json not found in the image folder. A new file will be written after export.\n");
}

TEST_F(DatasetJsonTest, ComparesExistingLabelsWithTheGroups) {
    Install(3, 1, 1, {0, 1, 2}, 0, 2, {1, 2, 0}, {"A", "B", "Liver", "Spleen"});
    struct Case {
        std::string labelsObject;
        std::vector<int32_t> values;
        std::string report;
    };
    // Export values are listed in group order A, B, Liver, Spleen; the cases show a name differing
    // only in case, two groups sharing a value, values present on only one side and a labels
    // object with non-numeric values.
    const Case cases[] = {
        {R"({"background": 0, "A": 1, "B": 2})", {1, 2}, ""},
        {R"({"background": 0, "liver": 1})", {0, 0, 1},
         "Warning: No foreground label voxels (value>0) to export. Only background, or mask is empty.\n"
         "Warning: Label value 1 ??name in dataset.json \"liver\" does not match UI group name \"Liver\".\n"
         "Warning: No voxels with label value 1 (\"liver\") in this volume.\n"},
        {R"({"background": 0, "B": 1})", {1, 1},
         "Warning: Export value 1 is assigned to more than one mask group (A vs B).\n"},
        {R"({"background": 0, "A": 1, "kidney": 5})", {1, 0, 0, 7},
         "Warning: dataset.json has label \"kidney\"=5, but no mask group in the UI exports with that value.\n"
         "Warning: UI exports \"Spleen\"=7, but that value is missing from existing dataset.json labels.\n"},
        {R"({"background": 0})", {0, 0, 0, 0},
         "Warning: No foreground label voxels (value>0) to export. Only background, or mask is empty.\n"},
        {R"({"background": "none", "liver": "one"})", {1},
         "Warning: Failed to parse \"labels\" in dataset.json.\n"},
    };
    for (const Case& c : cases) {
        Existing(c.labelsObject);
        GroupExportValues() = c.values;
        EXPECT_EQ(Check(), c.report) << c.labelsObject;
    }
    // An empty file is reported as unreadable, apart from the parse failures below: a missing
    // labels key, a labels value that is no object, and an unclosed object.
    WriteFile(images + "/dataset.json", "");
    EXPECT_EQ(Check(), "Warning: Cannot read dataset.json.\n");
    for (const char* broken : {"{\"name\": 1}", "{\"labels\": 1}", "{\"labels\": {\"A\": 1"}) {
        WriteFile(images + "/dataset.json", broken);
        EXPECT_EQ(Check(), "Warning: Failed to parse \"labels\" in dataset.json.\n") << broken;
    }
}

TEST_F(DatasetJsonTest, WritesGroupsAndCompleteCasesInOrder) {
    // The unnamed second group is written as group_2 with its value 3, B shares value 1 with A and
    // is not listed, and Off with value 0 is left out.
    Install(1, 1, 1, {0}, 0, 1, {1}, {"A", "", "B", "Off"});
    GroupExportValues() = {1, 3, 1, 0};
    // Only images ending in _0000 with a same-stem label are listed: nolabel has no label, other
    // lacks the suffix, and gz_0000.nii.gz is left out although gz.nii exists; Up_0000.NII is kept
    // and sorts before the lowercase names.
    for (const char* name : {"zeta_0000.nii", "alpha_0000.nii", "Up_0000.NII", "nolabel_0000.nii", "gz_0000.nii.gz",
                             "other.nii"})
        WriteFile(images + "/" + name, "x");
    for (const char* name : {"zeta.nii", "alpha.nii", "Up.nii", "gz.nii", "other.nii"})
        WriteFile(labels + "/" + name, "x");
    // The listing comes from scanning both folders, not only from the case passed in, as zeta and
    // Up in the output show.
    ASSERT_TRUE(WriteDatasetJson(images + "/alpha_0000.nii", labels + "/alpha.nii").ok);
    EXPECT_EQ(ReadFile(images + "/dataset.json"),
              "{\r\n"
              "  \"name\": \"QuorvelAIBridge\",\r\n"
              "  \"description\": \"Exported from QuorvelAI Bridge\",\r\n"
              "  \"channel_names\": {\r\n"
              "    \"0\": \"CT\"\r\n"
              "  },\r\n"
              "  \"labels\": {\r\n"
              "    \"background\": 0,\r\n"
              "    \"A\": 1,\r\n"
              "    \"group_2\": 3\r\n"
              "  },\r\n"
              "  \"numTraining\": 3,\r\n"
              "  \"file_ending\": \".nii\",\r\n"
              "  \"training\": [\r\n"
              "    {\"image\": \"./Up_0000.NII\", \"label\": \"./Up.nii\"},\r\n"
              "    {\"image\": \"./alpha_0000.nii\", \"label\": \"./alpha.nii\"},\r\n"
              "    {\"image\": \"./zeta_0000.nii\", \"label\": \"./zeta.nii\"}\r\n"
              "  ]\r\n"
              "}\r\n");
}

TEST_F(DatasetJsonTest, NoGroupsAndEscapedNames) {
    Install(1, 1, 1, {0}, 0, 1, {1}, {"Say \"hi\" \\"});
    // With no export values set no group is listed, so the labels object closes right after
    // background.
    ASSERT_TRUE(WriteDatasetJson(images + "/x_0000.nii", labels + "/x.nii").ok);
    EXPECT_NE(ReadFile(images + "/dataset.json").find("\"background\": 0\r\n  },"), std::string::npos);
    GroupExportValues() = {2};
    ASSERT_TRUE(WriteDatasetJson(images + "/x_0000.nii", labels + "/x.nii").ok);
    // The written group name matches JsonEscape's output for it.
    EXPECT_NE(ReadFile(images + "/dataset.json").find("\"Say \\\"hi\\\" \\\\\": 2"), std::string::npos);
}

TEST_F(DatasetJsonTest, UnwritableFileIsReported) {
    Install(1, 1, 1, {0}, 0, 1, {1}, {"A"});
    // A folder named dataset.json makes writing the file fail, and the failed result's message
    // names the file.
    fs::create_directories(images + "/dataset.json");
    const DatasetResult result = WriteDatasetJson(images + "/x_0000.nii", labels + "/x.nii");
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("dataset.json"), std::string::npos);
}

}  // namespace
