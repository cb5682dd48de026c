// The sidecar's key scanner and its validation messages.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "ai/sidecar.h"
#include "common/state_fixture.h"

namespace {

// Each reader finds the first occurrence of the quoted key anywhere in the text, even inside a
// nested object, so "flag" reads the inner true. Matching is case-sensitive, and a malformed value
// such as tru gives nullopt.
TEST(AiJsonScan, ReadersTakeTheFirstOccurrenceOfTheQuotedKey) {
    const std::string text = R"({"inner": {"flag": true}, "flag": false, "n": -2.5e1, "arr": [ 1.5 ,2, 3 ],
        "s": "CT", "o": {"a": {"b": "}"}}, "short": [1, 2], "bad": tru, "tail": [1,2,3)";
    EXPECT_EQ(ai::JsonFindBool(text, "flag"), true);
    EXPECT_EQ(ai::JsonFindBool(text, "bad"), std::nullopt);
    EXPECT_EQ(ai::JsonFindBool(text, "Flag"), std::nullopt);
    EXPECT_EQ(ai::JsonFindNumber(text, "n"), -25.0);
    EXPECT_EQ(ai::JsonFindNumber(text, "s"), std::nullopt);
    EXPECT_EQ(ai::JsonFindFloat3(text, "arr"), (std::array<double, 3>{1.5, 2, 3}));
    // JsonFindInt3 rounds 1.5 up to 2.
    EXPECT_EQ(ai::JsonFindInt3(text, "arr"), (std::array<int32_t, 3>{2, 2, 3}));  // halves away from zero
    EXPECT_EQ(ai::JsonFindFloat3(text, "short"), std::nullopt);
    // The three numbers are enough; the closing bracket is not required.
    EXPECT_EQ(ai::JsonFindFloat3(text, "tail"), (std::array<double, 3>{1, 2, 3}));  // no closing bracket needed
    EXPECT_EQ(ai::JsonFindString(text, "s"), "CT");
    EXPECT_EQ(ai::JsonFindString(text, "n"), std::nullopt);
    // Braces inside strings count too: the object ends at the brace that balances the count.
    EXPECT_EQ(ai::JsonFindObject(text, "o"), std::string(R"({"a": {"b": "}"})"));
    // When the braces never balance, the result is an empty string.
    EXPECT_EQ(ai::JsonFindObject(R"("o": {"a": {)", "o"), std::string());
    EXPECT_EQ(ai::JsonFindNumber(R"("k": +7)", "k"), 7.0);
    // An exponent too large for a double gives HUGE_VAL rather than a failure, and "nan" is read
    // as NaN. These are the values the validation rules below must reject.
    EXPECT_EQ(ai::JsonFindNumber(R"("k": 1e999)", "k"), HUGE_VAL);
    EXPECT_TRUE(std::isnan(*ai::JsonFindNumber(R"("k": nan)", "k")));
}

struct SidecarCase {
    std::string text;
    // An empty message means the text must be accepted, with r.sidecar.valid set to true.
    std::string message;  // empty: accepted
};

TEST(AiSidecar, EveryRuleHasItsMessage) {
    const std::string ok = R"("quorvel_nnunet": 1, "spacing_target_mm": [1, 1, 2], "normalization": "ZScore")";
    const std::string ct = R"("quorvel_nnunet": 1, "spacing_target_mm": [1, 1, 2], "normalization": "CT", )";
    const std::string spacing = "spacing_target_mm must be positive";
    const std::string ctStats = "CT needs percentile_00_5, percentile_99_5, mean, std (root or inside \"channel_0\" { })";
    // The keys are found without any enclosing braces. Each case breaks one rule, and the first
    // broken rule's message is reported. For example, the unparsable marker "one" wins over the
    // missing normalization.
    const std::vector<SidecarCase> cases = {
        {ok, ""},
        {R"("quorvel_nnunet": 1.4, "spacing_target_mm": [1,1,1], "normalization": "None")", ""},
        {R"("quorvel_nnunet": 2, "spacing_target_mm": [1,1,1], "normalization": "None")",
         "Missing or invalid \"quorvel_nnunet\": 1"},
        {R"("spacing_target_mm": [1,1,1], "normalization": "None")", "Missing or invalid \"quorvel_nnunet\": 1"},
        {R"({"quorvel_nnunet": one, "spacing_target_mm": [1,1,1]})", "Missing or invalid \"quorvel_nnunet\": 1"},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [1.5, 1.5], "normalization": "None")",
         "Missing \"spacing_target_mm\": [sx, sy, sz]"},
        {R"("quorvel_nnunet": 1, "normalization": "None")", "Missing \"spacing_target_mm\": [sx, sy, sz]"},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [0, 1, 1], "normalization": "None")", spacing},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [1, -2, 1], "normalization": "None")", spacing},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [1, 1, nan], "normalization": "None")", spacing},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [1, 1, 1e-7], "normalization": "None")", spacing},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [1, 1, 1], "transpose_forward": [0, 0, 1], "normalization": "None")",
         "transpose_forward must be a permutation of 0, 1, 2"},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [1, 1, 1], "transpose_forward": [0, 1, 3], "normalization": "None")",
         "transpose_forward must be a permutation of 0, 1, 2"},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [1, 1, 1])",
         "Missing \"normalization\" (CT | ZScore | None | RescaleTo01)"},
        {R"("quorvel_nnunet": 1, "spacing_target_mm": [1, 1, 1], "normalization": "zscore")",
         "Unknown normalization (use CT, ZScore, None, RescaleTo01)"},
        {ct + R"("channel_0": {"percentile_00_5": -100, "percentile_99_5": 300, "mean": 40, "std": 60})", ""},
        {ct + R"("percentile_00_5": -100, "percentile_99_5": 300, "mean": 40, "std": 0)", ctStats},
        {ct + R"("percentile_00_5": -100, "percentile_99_5": 300, "mean": 40)", ctStats},
        {ct + R"("percentile_00_5": -100, "percentile_99_5": 300, "mean": nan, "std": 1)", ctStats},
        {"", "Missing or invalid \"quorvel_nnunet\": 1"},
        {std::string("\0\xff\"quorvel_nnunet\"", 18), "Missing or invalid \"quorvel_nnunet\": 1"},
    };
    for (const SidecarCase& c : cases) {
        const ai::SidecarResult r = ai::ReadSidecar(c.text);
        EXPECT_EQ(r.ok, c.message.empty()) << c.text;
        EXPECT_EQ(r.message, c.message) << c.text;
        // sidecar.valid mirrors ok both when the text is accepted and when it is rejected.
        EXPECT_EQ(r.sidecar.valid, r.ok);
    }
}

TEST(AiSidecar, AcceptedValuesLandInTheirFields) {
    const ai::SidecarResult r = ai::ReadSidecar(R"({"quorvel_nnunet": 1, "crop_nonzero": false,
        "transpose_forward": [2, 0, 1], "spacing_target_mm": [0.8, 0.8, 2.5], "normalization": "CT",
        "use_mask_for_norm": true, "channel_0": {"percentile_00_5": -1000, "percentile_99_5": 1500.5,
        "mean": 33.25, "std": 120}})");
    ASSERT_TRUE(r.ok) << r.message;
    // crop_nonzero set to false lands in cropNonzero.
    EXPECT_FALSE(r.sidecar.cropNonzero);
    EXPECT_EQ(r.sidecar.transpose, (std::array<int32_t, 3>{2, 0, 1}));
    EXPECT_EQ(r.sidecar.targetSpacing, (std::array<float, 3>{0.8f, 0.8f, 2.5f}));
    EXPECT_EQ(r.sidecar.normalization, ai::NormalizationKind::CT);
    EXPECT_TRUE(r.sidecar.useMask);
    // The four CT statistics are stored in the order lower percentile, upper percentile, mean,
    // std.
    EXPECT_EQ(r.sidecar.ctStats, (std::array<float, 4>{-1000.0f, 1500.5f, 33.25f, 120.0f}));
}

TEST(AiSidecar, FoundBesideTheModelByItsOwnNameFirst) {
    testing_support::TempDir dir;
    const std::string model = dir / "liver.v2.onnx";
    // With no sidecar file present, the result is an empty string.
    EXPECT_EQ(ai::FindSidecarFile(model), "");
    // Only the file's existence matters here, since its content is just "{}".
    std::ofstream(dir / "quorvel_nnunet.json") << "{}";
    EXPECT_EQ(ai::FindSidecarFile(model), dir / "quorvel_nnunet.json");
    std::ofstream(dir / "liver.v2_quorvel_nnunet.json") << "{}";
    // The model-specific name drops only the last extension ("liver.v2"), unlike the display name,
    // and it is preferred over the shared quorvel_nnunet.json.
    EXPECT_EQ(ai::FindSidecarFile(model), dir / "liver.v2_quorvel_nnunet.json");
    // A path that ends in a slash or is empty names no model file, so nothing is found.
    EXPECT_EQ(ai::FindSidecarFile(dir.path() + "/"), "");
    EXPECT_EQ(ai::FindSidecarFile(""), "");
}

}  // namespace
