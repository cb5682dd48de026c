// 3D and 2D inference end to end on generated models: labels land in the groups the class map
// names, whole and patch paths and every execution mode agree, and bad models, sidecars and
// shapes leave the mask as it was with a message.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <numeric>

#include "ai/label_writeback.h"
#include "ai/parallel_runs.h"
#include "ai_test_support.h"
#include "volume/volume_state.h"

namespace {

using ai_test::AiTest;
using ai_test::Class0;
using ai_test::Class1;
using ai_test::Class2;
using ai_test::Model;

// Bands along x: below 5 class 0, 5..10 class 1, from 11 class 2.
float XBands(int32_t x, int32_t, int32_t) { return x < 5 ? Class0 : x < 11 ? Class1 : Class2; }

// Characters from `from` up to min(to, width) are '1' and the rest are '0'; Bits(16, 5, 11) gives
// five 0s, six 1s and five 0s, and Bits(16, 0, 0) gives all 0s.
std::string Bits(int32_t width, int32_t from, int32_t to) {
    std::string s(size_t(width), '0');
    for (int32_t x = from; x < std::min(to, width); ++x) s[size_t(x)] = '1';
    return s;
}

// With Map({0, 2, 1}) class 2 lands in bit 0 and class 1 in bit 1, since target group n is mask
// bit n-1.
TEST_F(AiTest, WholeGridRunWritesEachClassIntoItsMappedGroup) {
    ai_test::InstallVolume(16, 16, 16, XBands);
    Load("bands3d.onnx");
    Map({0, 2, 1});  // class 1 -> second group, class 2 -> first group
    const ai::InferenceOutcome out = Run(false);
    ASSERT_TRUE(out.ok()) << out.message->text;
    // A single whole-grid run takes exactly one undo snapshot and marks the volume modified.
    EXPECT_TRUE(out.snapshotTaken);
    EXPECT_TRUE(out.modified);
    EXPECT_EQ(volume::UndoHistory().Size(), 1u);
    for (int32_t z : {0, 7, 15})
        for (int32_t y : {0, 9, 15}) {
            EXPECT_EQ(Row(0, y, z), Bits(16, 11, 16));
            EXPECT_EQ(Row(1, y, z), Bits(16, 5, 11));
        }
}

TEST_F(AiTest, EveryPatchExecutionModeGivesTheSameLabels) {
    // 10 slices against a 16-deep patch: the z axis is one zero-padded patch.
    struct Case {
        const char* model;
        ai::PatchExecution execution;
        uint32_t hardware;
    };
    // Serial, automatic and parallel execution are covered for a batch-1 model, then a dynamic
    // batch, then a fixed batch of 2 with one hardware thread; all must give the same rows.
    for (const Case& c : {Case{"bands3d.onnx", ai::PatchExecution::Serial, 1},
                          Case{"bands3d.onnx", ai::PatchExecution::Automatic, 2},
                          Case{"bands3d.onnx", ai::PatchExecution::Parallel, 8},
                          Case{"bands3d_dynbatch.onnx", ai::PatchExecution::Automatic, 2},
                          Case{"bands3d_batch2.onnx", ai::PatchExecution::Automatic, 1}}) {
        // The band edges at x 15 and 27 fall inside patches rather than on 16-voxel borders, so
        // stitching errors would show.
        ai_test::InstallVolume(40, 24, 10, [](int32_t x, int32_t, int32_t) { return x < 15 ? Class0 : x < 27 ? Class1 : Class2; });
        Load(c.model, c.hardware);
        Map({0, 2, 1});
        // The run counter is reset for each case, so `runs > 0` proves this case actually ran the
        // model.
        ai::ResetRawRunClock();
        const ai::InferenceOutcome out = Run(true, c.execution);
        ASSERT_TRUE(out.ok()) << c.model << ": " << out.message->text;
        EXPECT_GT(ai::RawRunClock().runs, 0);
        for (int32_t z : {0, 9})
            for (int32_t y : {0, 12, 23}) {
                EXPECT_EQ(Row(0, y, z), Bits(40, 27, 40)) << c.model;
                EXPECT_EQ(Row(1, y, z), Bits(40, 15, 27)) << c.model;
            }
    }
}

TEST_F(AiTest, OneChannelModelLabelsAboveOneHalf) {
    // Class0 (20) and Class2 (240) sit far on either side of one half after the 0..255 window.
    ai_test::InstallVolume(16, 16, 16, [](int32_t x, int32_t, int32_t) { return x < 8 ? Class0 : Class2; });
    Load("single3d.onnx");
    ASSERT_EQ(ai::AiDialogModel().classMap.size(), 2u);
    Map({0, 1});
    for (bool patch : {false, true}) {
        // The mask is cleared before each pass, so the patch pass cannot pass on labels left by
        // the whole pass.
        volume::CurrentVolume().editMask.assign(volume::CurrentVolume().editMask.size(), 0);
        ASSERT_TRUE(Run(patch).ok());
        EXPECT_EQ(Row(0, 3, 3), Bits(16, 8, 16)) << patch;
    }
}

TEST_F(AiTest, WholeGridOfAnotherSizeIsResampledMirroredAndWrittenBack) {
    // 32 wide against a 16-wide model: resampled, slice-normalised, run, and mirrored back.
    ai_test::InstallVolume(32, 24, 8, [](int32_t x, int32_t, int32_t) { return x < 16 ? Class0 : Class2; });
    Load("single3d.onnx");
    Map({0, 1});
    ASSERT_TRUE(Run(false).ok());
    // The label edge must come back at x 16 of the 32-wide grid, not at the model's own edge of 8.
    for (int32_t y : {0, 11, 23}) EXPECT_EQ(Row(0, y, 4), Bits(32, 16, 32));
}

TEST_F(AiTest, ClassMapEntriesBeyondTheGroupsOrTheModelAreSkipped) {
    ai_test::InstallVolume(16, 16, 16, XBands, 3);
    Load("bands3d.onnx");
    // Class 0's target 0 writes nothing, class 1's group 9 does not exist among three groups, and
    // class 2 has no entry, so the run leaves every byte at 0.
    ai::AiDialogModel().classMap = {{0, 0}, {1, 9}};  // class 1 -> no such group; class 2 has no entry
    ASSERT_TRUE(Run(false).ok());
    for (uint8_t m : Mask()) ASSERT_EQ(m, 0);
    ai::AiDialogModel().classMap = {{0, 0}, {1, 3}, {2, 0}};
    ASSERT_TRUE(Run(false).ok());
    // Class 1 now goes to group 3, bit 2; class 2 is mapped to group 0 and writes nothing.
    EXPECT_EQ(Row(2, 0, 0), Bits(16, 5, 11));
}

TEST_F(AiTest, ApplyModesDecideOverVoxelsOfOtherGroups) {
    // Group 2 already holds x 0..7 of every row; class 2 (x >= 11) and class 1 (x 5..10) go to group 1.
    struct Case {
        volume::ApplyMode mode;
        std::string group1, group2;
    };
    // The model labels x 5..15 into group 1. Outside writes only where no other group is (8..16);
    // Over writes everywhere and keeps group 2; Replace also clears group 2 at 5..7; the Inside
    // modes write only inside group 2 (5..7), with InsideReplace clearing it there.
    const std::vector<Case> cases = {
        {volume::ApplyMode::Outside, Bits(16, 8, 16), Bits(16, 0, 8)},
        {volume::ApplyMode::Over, Bits(16, 5, 16), Bits(16, 0, 8)},
        {volume::ApplyMode::Replace, Bits(16, 5, 16), Bits(16, 0, 5)},
        {volume::ApplyMode::InsideOver, Bits(16, 5, 8), Bits(16, 0, 8)},
        {volume::ApplyMode::InsideReplace, Bits(16, 5, 8), Bits(16, 0, 5)},
    };
    for (const Case& c : cases) {
        ai_test::InstallVolume(16, 16, 16, XBands);
        volume::Volume& vol = volume::CurrentVolume();
        // The width is 16 and x varies fastest, so i % 16 is x: x 0..7 start with byte 2, which is
        // group 2 only.
        for (size_t i = 0; i < vol.editMask.size(); ++i) vol.editMask[i] = i % 16 < 8 ? 2 : 0;
        Load("bands3d.onnx");
        Map({0, 1, 1});
        ASSERT_TRUE(Run(false, ai::PatchExecution::Automatic, int32_t(c.mode)).ok());
        EXPECT_EQ(Row(0, 4, 4), c.group1) << int(c.mode);
        EXPECT_EQ(Row(1, 4, 4), c.group2) << int(c.mode);
    }
}

// A copy of the sidecar test model in its own folder with the given sidecar text.
std::string ModelWithSidecar(const testing_support::TempDir& dir, const std::string& sidecar) {
    const std::string model = dir / "nnunet3d.onnx";
    // Overwriting lets a loop reuse the same folder for each case; the sidecar is truncated for
    // the same reason.
    std::filesystem::copy_file(Model("nnunet3d.onnx"), model, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(dir / "nnunet3d_quorvel_nnunet.json", std::ios::trunc) << sidecar;
    return model;
}

std::string RescaleSidecar(const std::string& transpose, const std::string& spacing = "[1, 1, 1]") {
    return R"({"quorvel_nnunet": 1, "transpose_forward": )" + transpose + R"(, "spacing_target_mm": )" + spacing +
           R"(, "normalization": "RescaleTo01"})";
}

TEST_F(AiTest, SidecarRunsLabelTheBodyWhateverTheTransposeAndCrop) {
    // A block body in one corner; RescaleTo01 makes it 1 (class 2) and the background 0 (class 0).
    struct Case {
        int32_t w, h, d;
        const char* transpose;
        bool patch;
    };
    testing_support::TempDir dir;
    // The 24x20x18 cases run in patches, since the whole path refuses a sidecar grid that differs
    // from the model's D,H,W (see the last bad case below).
    for (const Case& c : {Case{16, 16, 16, "[0, 1, 2]", false}, Case{16, 16, 16, "[2, 0, 1]", false},
                          Case{24, 20, 18, "[0, 1, 2]", true}, Case{24, 20, 18, "[1, 2, 0]", true},
                          Case{24, 20, 18, "[2, 1, 0]", true}}) {
        // Only this box is 200 and the rest is 0, so RescaleTo01 gives 1 inside and 0 outside
        // whatever the transpose.
        auto inBody = [](int32_t x, int32_t y, int32_t z) { return x >= 1 && x <= 4 && y >= 2 && y <= 9 && z >= 9 && z <= 12; };
        ai_test::InstallVolume(c.w, c.h, c.d, [&](int32_t x, int32_t y, int32_t z) { return inBody(x, y, z) ? 200.0f : 0.0f; });
        Load(ModelWithSidecar(dir, RescaleSidecar(c.transpose)));
        // Only class 2 has a target, group 1, so a correct voxel holds exactly the byte 1 inside
        // the box and 0 outside.
        Map({0, 0, 1});
        const ai::InferenceOutcome out = Run(c.patch);
        ASSERT_TRUE(out.ok()) << out.message->text;
        const volume::Volume& vol = volume::CurrentVolume();
        size_t wrong = 0;
        for (int32_t z = 0; z < c.d; ++z)
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w; ++x)
                    wrong += (vol.editMask[(size_t(z) * size_t(c.h) + size_t(y)) * size_t(c.w) + size_t(x)] == 1) != inBody(x, y, z);
        EXPECT_EQ(wrong, 0u) << c.transpose << (c.patch ? " patch" : " whole");
    }
}

TEST_F(AiTest, TwoDimensionalBatchesCoverEverySliceWhateverTheBatchSize) {
    // Halves of each slice: the left becomes class 0, the right class 2 after normalisation.
    struct Case {
        const char* model;
        int64_t runs;
    };
    // The batch-1 model needs one run per slice (10); a fixed batch of 4 needs ceil(10/4) = 3; the
    // dynamic batch is expected to take 2.
    for (const Case& c : {Case{"bands2d.onnx", 10}, Case{"bands2d_dynbatch.onnx", 2}, Case{"bands2d_batch4.onnx", 3}}) {
        ai_test::InstallVolume(32, 32, 10, [](int32_t x, int32_t, int32_t) { return x < 16 ? Class0 : Class2; });
        Load(c.model);
        // Class 2 goes to group 2, so each slice's bit 1 must cover the right half, x 16..31.
        Map({0, 0, 2});
        ai::ResetRawRunClock();
        const ai::InferenceOutcome out = Run(false);
        ASSERT_TRUE(out.ok()) << c.model << ": " << out.message->text;
        EXPECT_EQ(ai::RawRunClock().runs, c.runs) << c.model;
        for (int32_t z = 0; z < 10; ++z) ASSERT_EQ(Row(1, 5, z), Bits(32, 16, 32)) << c.model << " slice " << z;
    }
}

TEST_F(AiTest, SmallSlicesAreScaledUpAndTheirLabelsBack) {
    ai_test::InstallVolume(16, 12, 3, [](int32_t x, int32_t, int32_t) { return x < 8 ? Class0 : Class2; });
    Load("bands2d_dynbatch.onnx");
    Map({0, 0, 1});
    ASSERT_TRUE(Run(false).ok());
    // The 16x12 slices differ from the model's 32x32, yet the edge must land back at x 8 in every
    // row.
    for (int32_t y : {0, 6, 11}) EXPECT_EQ(Row(0, y, 1), Bits(16, 8, 16));
}

TEST_F(AiTest, SlicesLargerThanTheModelNeedPatches) {
    ai_test::InstallVolume(40, 36, 2, [](int32_t x, int32_t, int32_t) { return x < 20 ? Class0 : Class2; });
    for (const char* model : {"bands2d.onnx", "single2d.onnx"}) {
        Load(model);
        Map({0, 1, 1});
        volume::CurrentVolume().editMask.assign(volume::CurrentVolume().editMask.size(), 0);
        const ai::InferenceOutcome whole = Run(false);
        ASSERT_TRUE(whole.message);
        // A whole run of slices larger than the model fails, counts both slices as failed and
        // writes nothing.
        EXPECT_EQ(whole.message->text, "Inference failed");
        EXPECT_EQ(whole.failedSlices, 2);
        for (uint8_t m : Mask()) ASSERT_EQ(m, 0);
        const ai::InferenceOutcome patched = Run(true);
        ASSERT_TRUE(patched.ok()) << patched.message->text;
        for (int32_t y : {0, 17, 35}) EXPECT_EQ(Row(0, y, 1), Bits(40, 20, 40)) << model;
    }
    // The same volume on the dynamic-batch model fails through the 2D batch path, with that path's
    // own message.
    Load("bands2d_dynbatch.onnx");
    const ai::InferenceOutcome batch = Run(false);
    ASSERT_TRUE(batch.message);
    EXPECT_EQ(batch.message->text, "Inference failed (2D batch)");
}

TEST_F(AiTest, RuntimeErrorsInsideRunsBecomeTheModesFailure) {
    // A fixed batch of 2 refuses single-patch runs: the runtime raises inside the run (in the
    // worker threads for the parallel mode) and the run fails with that mode's message.
    struct Case {
        ai::PatchExecution execution;
        const char* message;
    };
    for (const Case& c : {Case{ai::PatchExecution::Serial, "ONNX Inference Failed (patch)"},
                          Case{ai::PatchExecution::Parallel, "ONNX Inference Failed (patch parallel)"}}) {
        ai_test::InstallVolume(20, 20, 20, XBands);
        Load("bands3d_batch2.onnx", 2);
        Map({0, 1, 1});
        const ai::InferenceOutcome out = Run(true, c.execution);
        // The failure is returned in the outcome with caption "Error", and the mask of the fresh
        // volume stays all zero.
        ASSERT_TRUE(out.message);
        EXPECT_EQ(out.message->text, c.message);
        EXPECT_EQ(out.message->caption, "Error");
        EXPECT_FALSE(out.modified);
        for (uint8_t m : Mask()) ASSERT_EQ(m, 0);
    }
}

TEST_F(AiTest, BadModelsSidecarsAndShapesLeaveTheMaskAsItWas) {
    struct Case {
        const char* what;
        std::string model;    // generated model name, or a sidecar text for the sidecar model
        bool sidecar;
        bool patch;
        std::string message;  // exact, or its beginning when it ends in a runtime message
        std::string caption;
    };
    const std::string nnunet = "Quorvel nnU-Net";
    const std::string spacing = "spacing_target_mm must be positive";
    const std::vector<Case> cases = {
        {"not a model", "not_a_model.onnx", false, false, "Failed to load ONNX model:\n", "ONNX error"},
        {"missing file", "missing.onnx", false, false, "ONNX model file not found:\n", "ONNX error"},
        {"rank 3 input", "rank3.onnx", false, false, "Unsupported model (need 4D or 5D input with valid sizes).", "ONNX"},
        {"one-row 2D input", "line2d.onnx", false, false, "Unsupported model (need 4D or 5D input with valid sizes).", "ONNX"},
        {"dynamic 3D axes", "dynspatial3d.onnx", false, true,
         "3D model spatial size (D,H,W) must be fixed positive values. Dynamic (-1) axes are not supported.", "ONNX"},
        {"dynamic channels", "dynchannel3d.onnx", false, true, "Invalid ONNX output channel count", "Error"},
        {"absurd 3D input", "huge3d.onnx", false, false, "3D model input is too large.", "Error"},
        {"absurd 2D input", "huge2d.onnx", false, true, "2D model input is too large.", "Error"},
        {"broken JSON", R"({"quorvel_nnunet": one, "spacing_target_mm": [1,1,1], "normalization": "None"})", true, true,
         "Missing or invalid \"quorvel_nnunet\": 1", nnunet},
        {"missing normalization", R"({"quorvel_nnunet": 1, "spacing_target_mm": [1,1,1]})", true, false,
         "Missing \"normalization\" (CT | ZScore | None | RescaleTo01)", nnunet},
        {"missing spacing", R"({"quorvel_nnunet": 1, "normalization": "None"})", true, true,
         "Missing \"spacing_target_mm\": [sx, sy, sz]", nnunet},
        {"zero spacing", RescaleSidecar("[0, 1, 2]", "[0, 1, 1]"), true, true, spacing, nnunet},
        {"negative spacing", RescaleSidecar("[0, 1, 2]", "[1, -1, 1]"), true, false, spacing, nnunet},
        {"NaN spacing", RescaleSidecar("[0, 1, 2]", "[1, 1, NaN]"), true, true, spacing, nnunet},
        {"not a permutation", RescaleSidecar("[0, 0, 2]"), true, true, "transpose_forward must be a permutation of 0, 1, 2", nnunet},
        {"empty sidecar", "", true, true, "Empty sidecar JSON", nnunet},
        {"sidecar grid of another size", RescaleSidecar("[0, 1, 2]", "[2, 2, 2]"), true, false,
         "nnU-Net sidecar grid size does not match ONNX input D,H,W.\nEnable patch tiling in the AI dialog, or fix "
         "spacing_target_mm / ONNX export size.",
         nnunet},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        ai_test::InstallVolume(16, 16, 16, XBands);
        volume::Volume& vol = volume::CurrentVolume();
        // Bytes 0, 1 and 2 in turn, so a write by any group under Replace would change the mask.
        for (size_t i = 0; i < vol.editMask.size(); ++i) vol.editMask[i] = uint8_t(i % 3);
        const std::vector<uint8_t> before = Mask();
        const std::string path = c.sidecar ? ModelWithSidecar(dir, c.model) : Model(c.model);
        ai::InferenceRequest request;
        request.patch = c.patch;
        request.applyMode = int32_t(volume::ApplyMode::Replace);
        // Targets {1, 2, 1} map every class to a real group, so only the model, sidecar or shape
        // check can stop the write.
        const ai::InferenceOutcome out = ai::RunModelOnVolume(path, {1, 2, 1}, request, progress);
        ASSERT_TRUE(out.message) << c.what;
        // Only the expected prefix is compared, since some messages go on with the path or a
        // runtime message.
        EXPECT_EQ(out.message->text.substr(0, c.message.size()), c.message) << c.what;
        EXPECT_EQ(out.message->caption, c.caption) << c.what;
        EXPECT_FALSE(out.modified) << c.what;
        EXPECT_EQ(Mask(), before) << c.what;
        // Messages are only returned in the outcome; none reaches the message sink during the run.
        EXPECT_TRUE(messages->entries.empty()) << c.what;  // shown by the caller, not from the worker
    }
}

TEST_F(AiTest, FinishShowsTheMessageAndMarksTheDocument) {
    ai::InferenceOutcome out;
    out.modified = true;
    out.message = ai::InferenceMessage{"Inference failed", "Error", platform::MessageIcon::Error};
    // FinishInference passes the outcome's message to the sink as one entry, with its text and
    // caption kept.
    ai::FinishInference(out);
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].text, "Inference failed");
    EXPECT_EQ(messages->entries[0].caption, "Error");
}

TEST_F(AiTest, RoutineEntryLoadsMapsAndRuns) {
    ai_test::InstallVolume(16, 16, 16, XBands);
    ai::InferenceRequest request;
    // Targets {0, 2} set class 0 to 0 and class 1 to group 2, and class 2, past the end, falls
    // back to 0.
    const ai::InferenceOutcome out = ai::RunModelOnVolume(Model("bands3d.onnx"), {0, 2}, request, progress);
    ASSERT_TRUE(out.ok()) << out.message->text;
    EXPECT_EQ(Row(1, 8, 8), Bits(16, 5, 11));
    EXPECT_EQ(Row(0, 8, 8), Bits(16, 0, 0));  // class 2 had no target
    // The entry point leaves its map in the dialog's class map, so the dialog shows what ran.
    EXPECT_EQ(ai::AiDialogModel().classMap, (std::vector<ai::ClassMapEntry>{{0, 0}, {1, 2}, {2, 0}}));
}

TEST_F(AiTest, ParallelRunsArriveInPatchOrderAndStopAtTheFirstBadOutput) {
    Load("single3d.onnx", 8);  // four sessions
    ASSERT_EQ(ai::SessionCount(), 4);
    // -1 never matches, since patches hold 0..12; 0, 6 and 12 put the first bad output at the
    // start, middle and end.
    for (int64_t badAt : {int64_t(-1), int64_t(0), int64_t(6), int64_t(12)}) {
        ai::ParallelRuns runs;
        runs.total = 13;
        runs.sessions = ai::SessionCount();
        runs.inputCount = 16 * 16 * 16;
        runs.inputShape = {1, 1, 16, 16, 16};
        // Patch i is filled with i; the identity model gives it back.
        runs.prepare = [](int64_t i, float* input) { std::fill(input, input + 16 * 16 * 16, float(i)); };
        std::vector<int64_t> consumed;
        // An output whose first value equals badAt counts as unusable.
        runs.usable = [&](const ai::TensorOutput& out) { return out.data[0] != float(badAt); };
        runs.consume = [&](int64_t i, const ai::TensorOutput& out) {
            // A value away from the start is checked as well, so that each output is matched with
            // its own patch.
            EXPECT_EQ(out.data[100], float(i));
            consumed.push_back(i);
        };
        // The call returns true only when every output was usable.
        EXPECT_EQ(ai::RunInParallel(runs), badAt < 0) << badAt;
        // Only patches before the first bad one are consumed, in patch order: 13 with no bad
        // patch, none when patch 0 is bad.
        std::vector<int64_t> expected(size_t(badAt < 0 ? 13 : badAt));
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(consumed, expected) << badAt;
    }
}

}  // namespace
