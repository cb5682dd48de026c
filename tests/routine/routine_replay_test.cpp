#include <gtest/gtest.h>

#include <functional>

#include "common/state_fixture.h"
#include "common/volume_builders.h"
#include "routine/routine_replay.h"
#include "tools/islands.h"
#include "volume/document.h"
#include "volume/volume_state.h"

using namespace routine;

namespace {

class RecordingProgress : public platform::ProgressSink {
public:
    void SetBar(int position) override { bars.push_back(position); }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    std::vector<int> bars;
    std::vector<std::string> statuses;
};

class RoutineReplayTest : public testing_support::StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        tools::ThresholdTool() = {};
        tools::ThresholdTool().scope = tools::ThresholdScope::FullVolume;
    }
    static std::vector<int> Members(int g) {
        std::vector<int> members;
        const auto& m = volume::CurrentVolume().editMask;
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i] >> g & 1) members.push_back(int(i));
        return members;
    }
};

TEST_F(RoutineReplayTest, StepsRunInOrderOnTheResolvedGroups) {
    // A 10x10x3 ramp (value = index); the volume has "Other" and a "Liver" at position 1.
    testing_support::InstallVolume(10, 10, 3, {"Other", "Liver"});
    AutoRoutine r;
    r.groups = {{"Liver", 4}, {"New", 6}};
    r.imageSteps = {
        {"Threshold", 0, tools::ThresholdParams{0, 1, 100.0f, 199.0f}},  // slice 1 into Liver
        {"Threshold", 1, tools::ThresholdParams{0, 1, 0.0f, 4.0f}},      // 5 voxels into New
        {"Threshold", 1, tools::ThresholdParams{0, 1, 50.0f, 50.0f}},    // and one apart
        {"AI", -1, AiStepParams{1, "/m.onnx", {0, 1}, false}},
        {"Island", 1, tools::IslandParams{2, 3}},                        // drops the lone voxel
        {"Smoothing", 5, tools::ModifyParams{0, 1}},                     // no such routine group
        {"Unknown", 0, std::monostate{}},
        {"Closing", 0, tools::IslandParams{}},                           // invalid: skipped
    };
    RecordingProgress progress;
    ReplayRoutine(r, progress);

    EXPECT_EQ(RoutineGroupMapping(), (std::vector<int32_t>{1, 2}));
    const auto& groups = volume::CurrentVolume().groups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1], (volume::MaskGroup{"Liver", 4, true}));
    EXPECT_EQ(groups[2].name, "New");
    EXPECT_EQ(Members(1).size(), 100u);
    EXPECT_EQ(Members(2), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(Members(0).empty());
    ASSERT_EQ(messages->entries.size(), 1u);  // the moved model is reported; the steps after it still ran
    EXPECT_EQ(messages->entries[0].text, "AI model file not found or path is empty:\r\n/m.onnx");
    EXPECT_EQ(messages->entries[0].caption, "AutoRoutine");
    EXPECT_TRUE(volume::CurrentDocument().stateModified);

    ASSERT_EQ(progress.statuses.size(), 10u);
    EXPECT_EQ(progress.statuses[0], "Setting up mask groups...");
    EXPECT_EQ(progress.statuses[1], "Image Step 1: Threshold");
    EXPECT_EQ(progress.statuses[8], "Image Step 8: Closing");
    EXPECT_EQ(progress.statuses[9], "Tasks done");
    EXPECT_EQ(progress.bars, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35, 40, 100}));
}

TEST_F(RoutineReplayTest, BarOfFourStepsAndMeshHandOver) {
    testing_support::InstallVolume(4, 4, 2, {"A"});
    AutoRoutine r;
    r.groups = {{"A", 0}};
    r.convertToMesh = true;
    for (int i = 0; i < 4; ++i) r.imageSteps.push_back({"Solidify", 0, tools::ModifyParams{6, 1}});
    RecordingProgress progress;
    ReplayRoutine(r, progress);
    EXPECT_EQ(progress.bars, (std::vector<int>{0, 5, 15, 25, 35, 100}));
    EXPECT_EQ(progress.statuses.back(), "Mesh step skipped (no image window)");

    // An image window that has closed: the steps are skipped the same way.
    RecordingProgress closed;
    ReplayContext noWindow;
    noWindow.onImageWindowThread = [](const std::function<void()>&) { return false; };
    ReplayRoutine(r, closed, noWindow);
    EXPECT_EQ(closed.statuses.back(), "Mesh step skipped (no image window)");

    // With a window the mesh steps run through it and end the replay with their own status.
    int handedOver = 0;
    RecordingProgress second;
    ReplayContext window;
    window.onImageWindowThread = [&](const std::function<void()>& work) { return ++handedOver, work(), true; };
    ReplayRoutine(r, second, window);
    EXPECT_EQ(handedOver, 1);
    EXPECT_EQ(second.statuses.back(), "Tasks done");
    EXPECT_EQ(second.bars.back(), 100);
}

TEST_F(RoutineReplayTest, StepsOnUnresolvedGroupsAreSkipped) {
    // Eight groups, none named X and none visible with colour 7: X resolves to -1.
    testing_support::InstallVolume(4, 4, 2, {"a", "b", "c", "d", "e", "f", "g", "h"}, {7});
    volume::CurrentVolume().groups[7].colorIndex = 7;
    volume::CurrentVolume().editMask.assign(32, 0x80);
    AutoRoutine r;
    r.groups = {{"X", 7}, {"h", 7}};
    r.imageSteps = {{"Threshold", 0, tools::ThresholdParams{1, 1, 0.0f, 0.0f}},
                    {"Island", 1, tools::IslandParams{0, 0}}};
    RecordingProgress progress;
    ReplayRoutine(r, progress);
    EXPECT_EQ(RoutineGroupMapping(), (std::vector<int32_t>{-1, 7}));
    for (int g = 0; g < 7; ++g) EXPECT_TRUE(Members(g).empty()) << g;
    // Resolving made "h" visible again, so the island step ran and emptied it.
    EXPECT_TRUE(Members(7).empty());
}

}  // namespace
