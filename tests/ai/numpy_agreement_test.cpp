// Our preprocessing and inference against numpy computing the same steps independently
// (tests/ai/numpy_reference.py): convolutions straight from the model's weights, the tiling,
// the tent weights and the labels.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "ai/preprocess.h"
#include "ai_test_support.h"
#include "volume/volume_state.h"

namespace {

using ai_test::AiTest;

// Each test fills the current volume, runs our code, then calls Reference. Reference writes the
// raw voxels and a params JSON into the temporary directory, and the Python script writes its
// results there as raw files that ReadRaw loads back.
class NumpyAgreement : public AiTest {
protected:
    // Writes the current volume and params, runs the reference in `mode`.
    void Reference(const std::string& mode, const std::string& extraParams) {
        const volume::Volume& vol = volume::CurrentVolume();
        // The voxels are written as raw floats in memory order with no header, so the script
        // learns the grid size only from params.json.
        std::ofstream(dir / "volume.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(vol.voxels.data()), std::streamsize(vol.voxels.size() * sizeof(float)));
        // extraParams is pasted in as further JSON members, so callers must pass a well-formed
        // fragment without braces.
        std::ofstream(dir / "params.json") << "{\"width\": " << vol.width << ", \"height\": " << vol.height
                                           << ", \"depth\": " << vol.depth << ", \"minValue\": " << vol.minValue
                                           << ", \"maxValue\": " << vol.maxValue << ", " << extraParams << "}";
        // The script path and the directory are wrapped in single quotes for the shell. The script
        // must exit with 0 for the test to go on.
        const std::string command = "/usr/bin/python3 '" + ai_test::SourceDir() + "/tests/ai/numpy_reference.py' " + mode +
                                    " '" + dir.path() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    template <typename T>
    std::vector<T> ReadRaw(const std::string& name) {
        // Opening at the end makes tellg the file size, and the element count is that size divided
        // by sizeof(T).
        std::ifstream in(dir / name, std::ios::binary | std::ios::ate);
        std::vector<T> v(size_t(in.tellg()) / sizeof(T));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * sizeof(T)));
        return v;
    }

    // Every voxel's label (read from the mask, class c written as group c + 1) equals the
    // reference's wherever the reference's two best scores are not a near-tie.
    void ExpectSameLabels() {
        // labels.u16 holds the reference's class per voxel, and margin.f32 holds the gap between
        // its two best scores.
        const std::vector<uint16_t> labels = ReadRaw<uint16_t>("labels.u16");
        const std::vector<float> margin = ReadRaw<float>("margin.f32");
        const std::vector<uint8_t>& mask = volume::CurrentVolume().editMask;
        ASSERT_EQ(labels.size(), mask.size());
        size_t compared = 0, differing = 0, classes[2] = {0, 0};
        for (size_t i = 0; i < mask.size(); ++i) {
            // Voxels whose gap is below 1e-4 are skipped, since float differences can flip a
            // near-tie either way.
            if (margin[i] < 1e-4f) continue;
            ++compared;
            // With two classes, labels & 1 is the class itself, so this counts how often each
            // class occurs.
            ++classes[labels[i] & 1];
            // Class c is written as group c + 1, and the mask holds one bit per group: class 0
            // must leave mask 1 and class 1 must leave mask 2.
            differing += mask[i] != uint8_t(1u << labels[i]);
        }
        EXPECT_EQ(differing, 0u);
        // More than 99 % of voxels must have been compared, so the skip rule cannot hide a broad
        // disagreement.
        EXPECT_GT(compared, mask.size() * 99 / 100);
        EXPECT_GT(classes[0], 0u);  // both classes occur: the comparison is not trivial
        EXPECT_GT(classes[1], 0u);
    }

    testing_support::TempDir dir;
};

// A smooth blob on a dark background with some texture.
float Blob(int32_t x, int32_t y, int32_t z) {
    // The blob is centred at (9, 7, 5), and the z distance is weighted by 1.5 inside the root.
    // Inside radius 6.5, values lie between 60 and 240 through the sine texture; outside, they lie
    // between 5 and 15.
    const float r = std::sqrt(float((x - 9) * (x - 9) + (y - 7) * (y - 7)) + float((z - 5) * (z - 5)) * 1.5f);
    return r < 6.5f ? 150.0f + 90.0f * std::sin(float(x * 3 + y * 5 + z * 7)) : 5.0f + float((x * 7 + y * 3 + z) % 11);
}

// The three cases together cover three transposes, both normalisations, the masked z-score and
// both downsampling and upsampling of the spacing.
TEST_F(NumpyAgreement, NnUnetPreparation) {
    struct Case {
        std::string transpose, normalization;
        bool useMask;
        std::array<float, 3> spacing, target;
    };
    for (const Case& c : {Case{"[0, 1, 2]", "ZScore", false, {0.8f, 0.8f, 2.0f}, {1.0f, 1.0f, 1.0f}},
                          Case{"[2, 0, 1]", "ZScore", true, {0.7f, 0.9f, 2.5f}, {1.4f, 1.1f, 1.5f}},
                          Case{"[1, 2, 0]", "RescaleTo01", false, {1.0f, 1.0f, 1.0f}, {0.6f, 2.0f, 1.3f}}}) {
        ai_test::InstallVolume(19, 15, 11, [](int32_t x, int32_t y, int32_t z) {
            // Voxels with x < 3 are exactly 0, so use_mask_for_norm has voxels to leave out of the
            // statistics.
            return x < 3 ? 0.0f : Blob(x, y, z);  // a zero band for the masked z-score
        });
        volume::Volume& vol = volume::CurrentVolume();
        vol.spacingX = c.spacing[0];
        vol.spacingY = c.spacing[1];
        vol.spacingZ = c.spacing[2];
        // std::to_string writes six decimals, for example 1.400000. The same strings go to both
        // the sidecar and the reference, so both see identical targets.
        const std::string sidecar = R"({"quorvel_nnunet": 1, "transpose_forward": )" + c.transpose +
                                    R"(, "normalization": ")" + c.normalization + R"(", "use_mask_for_norm": )" +
                                    (c.useMask ? "true" : "false") + R"(, "spacing_target_mm": [)" +
                                    std::to_string(c.target[0]) + ", " + std::to_string(c.target[1]) + ", " +
                                    std::to_string(c.target[2]) + "]}";
        const ai::SidecarResult s = ai::ReadSidecar(sidecar);
        ASSERT_TRUE(s.ok) << s.message;
        const ai::PrepareResult r = ai::PrepareNnUnetVolume(vol, s.sidecar);
        ASSERT_TRUE(r.ok);
        // The reference receives the same transpose, normalisation, mask flag and spacings as the
        // sidecar, written in its own key names.
        Reference("prepare", "\"transpose\": " + c.transpose + ", \"normalization\": \"" + c.normalization +
                                 "\", \"use_mask\": " + (c.useMask ? "true" : "false") + ", \"spacing\": [" +
                                 std::to_string(c.spacing[0]) + ", " + std::to_string(c.spacing[1]) + ", " +
                                 std::to_string(c.spacing[2]) + "], \"target\": [" + std::to_string(c.target[0]) + ", " +
                                 std::to_string(c.target[1]) + ", " + std::to_string(c.target[2]) + "]");
        const std::vector<float> expected = ReadRaw<float>("prepared.f32");
        ASSERT_EQ(r.grid.values.size(), expected.size()) << c.transpose;
        float worst = 0.0f;
        // The check uses the largest absolute difference over the whole prepared grid, so a single
        // outlier fails it.
        for (size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, std::fabs(r.grid.values[i] - expected[i]));
        EXPECT_LT(worst, 1e-4f) << c.transpose << " " << c.normalization;
    }
}

TEST_F(NumpyAgreement, PatchInference3d) {
    // 19 x 15 x 11 against an 8-cube patch with a random 3x3x3 kernel: cropping, several starts
    // per axis, tent accumulation.
    ai_test::InstallVolume(19, 15, 11, Blob, 2);
    Load("conv3d.onnx", 2);
    // Classes 0 and 1 go to groups 1 and 2, matching the class c to group c + 1 rule that
    // ExpectSameLabels checks.
    Map({1, 2});
    ASSERT_TRUE(Run(true, ai::PatchExecution::Automatic, int32_t(volume::ApplyMode::Over)).ok());
    // The patch size given to the reference must match the model's 8-cube input, so both sides
    // tile the 19 x 15 x 11 volume the same way.
    Reference("patch3d", "\"model\": \"" + ai_test::Model("conv3d.onnx") + "\", \"patch\": [8, 8, 8]");
    ExpectSameLabels();
}

TEST_F(NumpyAgreement, BatchedAndPatchedSlices2d) {
    struct Case {
        const char* mode;
        int32_t w, h;
        bool patch;
        int32_t low, high;
    };
    // The cases cover whole-slice batches at two sizes and a patched run. A window of 0..0 is
    // empty and falls back to the data range, while 20..200 is used as given.
    for (const Case& c : {Case{"batch2d", 12, 10, false, 0, 0}, Case{"batch2d", 16, 16, false, 20, 200},
                          Case{"patch2d", 24, 20, true, 0, 0}}) {
        ai_test::InstallVolume(c.w, c.h, 5, Blob, 2);
        Load("conv2d.onnx");
        Map({1, 2});
        ai::InferenceRequest request;
        request.patch = c.patch;
        request.applyMode = int32_t(volume::ApplyMode::Over);
        request.sliceLow = c.low;
        request.sliceHigh = c.high;
        ASSERT_TRUE(ai::RunInference(request, progress).ok());
        // SliceRange resolves the window the same way inference did, so the reference receives the
        // bounds actually used, not the raw request.
        const auto [lo, hi] = ai::SliceRange(c.low, c.high, volume::CurrentVolume().dataMin, volume::CurrentVolume().dataMax);
        Reference(c.mode, "\"model\": \"" + ai_test::Model("conv2d.onnx") + "\", \"patch\": [16, 16], \"low\": " +
                              std::to_string(lo) + ", \"high\": " + std::to_string(hi));
        ExpectSameLabels();
    }
}

}  // namespace
