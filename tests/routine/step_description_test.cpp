/*
 * Checks two plain text helpers against fixed tables. DescribeImageStep turns an image step (type,
 * group and a parameter variant) into the one-line text shown for it. StoreModelPath and
 * ResolveModelPath turn a model path into its stored form and back to an absolute path. Both
 * helpers are relative to a program folder. Every expectation is spelled out literally, so any
 * change to wording, rounding or clamping fails a case.
 */
#include <gtest/gtest.h>

#include "routine/model_path.h"
#include "routine/step_description.h"

using namespace routine;

namespace {

// The table shows the printed value is not always the stored one. Closing setting 7 shows 4px and
// 0 shows 1px, and Solidify 25 shows 20. AI class groups list targets by class index and skip
// zeros, so {0, 2, 0, 1} prints [1->2] [3->1]. A variant that does not match its type gives
// "Invalid …", while an unknown type gives "Unknown Type".
TEST(StepDescription, EveryTypeAndSetting) {
    using tools::IslandParams;
    using tools::ModifyParams;
    using tools::ThresholdParams;
    const struct {
        ImageStep step;
        std::string text;
    } cases[] = {
        {{"Threshold", 0, ThresholdParams{0, 1, 100.0f, 300.25f}}, "Threshold between 100.0 ~ 300.2 (over)"},
        {{"Threshold", 0, ThresholdParams{1, 4, -5.0f, 0.0f}}, "Threshold >= -5.0 (inside replace)"},
        {{"Threshold", 0, ThresholdParams{2, 0, 0.0f, 7.5f}}, "Threshold <= 7.5 (outside)"},
        {{"Threshold", 0, ThresholdParams{3, 9, 0.0f, 0.0f}}, "Unknown Threshold Setting"},
        {{"Island", 0, IslandParams{0, 3}}, "Keep islands before rank 3"},
        {{"Island", 0, IslandParams{1, 2}}, "Keep islands after rank 2"},
        {{"Island", 0, IslandParams{2, 50}}, "Remove islands smaller than 50"},
        {{"Island", 0, IslandParams{3, 9}}, "Remove islands larger than 9"},
        {{"Island", 0, IslandParams{4, 9}}, "Unknown Island Setting"},
        {{"AI", -1, AiStepParams{1, "/m/liver.onnx", {0, 2, 0, 1}, true}}, "liver.onnx -> [1->2] [3->1] (over) patch"},
        {{"AI", -1, AiStepParams{7, "", {}, false}}, "(none) -> "},
        {{"AI", -1, AiStepParams{2, "bare.onnx", {1}, false}}, "bare.onnx -> [0->1] (replace)"},
        {{"Closing", 0, ModifyParams{2, 1}}, "Closing -> [2px](over)"},
        {{"Closing", 0, ModifyParams{7, 3}}, "Closing -> [4px](inside over)"},
        {{"Closing", 0, ModifyParams{0, 2}}, "Closing -> [1px](replace)"},
        {{"Solidify", 0, ModifyParams{18, 0}}, "Solidify -> [18-connect](outside)"},
        {{"Solidify", 0, ModifyParams{1000, 1}}, "Solidify -> [C](over)"},
        {{"Solidify", 0, ModifyParams{25, 1}}, "Solidify -> [20](over)"},
        {{"Solidify", 0, ModifyParams{-3, 1}}, "Solidify -> [5](over)"},
        {{"Solidify", 0, ModifyParams{400, 1}}, "Solidify -> [50](over)"},
        {{"Smoothing", 0, ModifyParams{2, 8}}, "Smoothing -> [Strong]"},
        {{"Smoothing", 0, ModifyParams{0, 1}}, "Smoothing -> [Light](over)"},
        {{"Erode", 0, std::monostate{}}, "Unknown Type"},
        {{"Island", 0, std::monostate{}}, "Invalid Island"},
        {{"AI", 0, IslandParams{}}, "Invalid AI"},
    };
    // EXPECT rather than ASSERT, so every mismatching case is reported in one run.
    for (const auto& c : cases) EXPECT_EQ(DescribeImageStep(c.step), c.text);
}

// A path is stored relative ("./…") only when, once normalised, it lies inside the program folder.
// Otherwise it is kept absolute, and resolving reverses this.
TEST(ModelPath, StoredRelativeInsideTheProgramFolderElseAbsolute) {
    const std::string dir = "/opt/quorvel/bin";
    EXPECT_EQ(StoreModelPath("/opt/quorvel/bin/models/liver.onnx", dir), "./models/liver.onnx");
    // ".." is collapsed before the inside check, so sub/../m.onnx counts as directly inside.
    EXPECT_EQ(StoreModelPath("/opt/quorvel/bin/sub/../m.onnx", dir), "./m.onnx");
    EXPECT_EQ(StoreModelPath("/data/models/liver.onnx", dir), "/data/models/liver.onnx");
    // Shares the folder's text prefix but lies outside it, so it stays absolute.
    EXPECT_EQ(StoreModelPath("/opt/quorvel/other.onnx", dir), "/opt/quorvel/other.onnx");
    EXPECT_EQ(StoreModelPath("", dir), "");

    EXPECT_EQ(ResolveModelPath("./models/liver.onnx", dir), "/opt/quorvel/bin/models/liver.onnx");
    // A relative path without "./" is also joined to the folder and normalised.
    EXPECT_EQ(ResolveModelPath("models/../x.onnx", dir), "/opt/quorvel/bin/x.onnx");
    EXPECT_EQ(ResolveModelPath("/data//m.onnx", dir), "/data/m.onnx");
    EXPECT_EQ(ResolveModelPath("", dir), "");
    // Storing then resolving a path inside the folder gives back the same absolute path.
    EXPECT_EQ(ResolveModelPath(StoreModelPath("/opt/quorvel/bin/a/b.onnx", dir), dir), "/opt/quorvel/bin/a/b.onnx");
}

}  // namespace
