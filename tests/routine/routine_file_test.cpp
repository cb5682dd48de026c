/*
 * Checks the text format of routine files, both in memory and through real files. Written
 * serialises a routine against a fixed program directory. Read parses text into a routine that
 * already holds a stale group and reports whether the header was accepted. Round trips are
 * compared with ExpectSame. The cases cover the version 3 layout with CRLF line ends, bare LF
 * input, version 2 AI steps, damaged and oversized input, palette fallback and files that cannot
 * be opened.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/state_fixture.h"
#include "routine/routine_file.h"
#include "routine/step_description.h"

using namespace routine;

namespace {

// Handed to both writer and reader. AI model paths under it are written as "./…" and read back as
// full paths.
const std::string kProgramDir = "/opt/quorvel";

std::string Written(const AutoRoutine& r) {
    std::ostringstream out;
    WriteRoutine(out, r, kProgramDir);
    return out.str();
}

// The stale group shows that a read replaces the whole routine. The text length is passed as the
// file size, which bounds how large a count may be. The returned flag only covers the header, so
// later damage can still leave it true.
AutoRoutine Read(const std::string& text, bool* headerOk = nullptr) {
    AutoRoutine r;
    r.groups = {{"Stale", 3}};  // whatever was loaded before is replaced
    std::istringstream in(text);
    const bool ok = ReadRoutine(in, r, text.size(), kProgramDir);
    if (headerOk) *headerOk = ok;
    return r;
}

ImageStep Step(std::string type, int32_t group, StepParams params) { return {std::move(type), group, std::move(params)}; }

// One step of each parameter kind, including an AI step with a model under the program directory,
// one with no model and no classes, and a Dilate step with no parameters.
AutoRoutine EveryKindOfStep() {
    AutoRoutine r;
    r.groups = {{"Liver", 0}, {"Tumour", 5}};
    r.convertToMesh = true;
    r.imageSteps = {
        Step("Threshold", 0, tools::ThresholdParams{1, 4, -12.5f, 1234.5f}),
        Step("Island", 1, tools::IslandParams{2, 400}),
        Step("AI", -1, AiStepParams{2, kProgramDir + "/models/liver.onnx", {0, 1, 2}, true}),
        Step("AI", -1, AiStepParams{1, "", {}, false}),
        Step("Closing", 0, tools::ModifyParams{7, 1, false, -1, -1, 0}),
        Step("Solidify", 1, tools::ModifyParams{1000, 2, false, -1, -1, 0}),
        Step("Smoothing", 0, tools::ModifyParams{2, 0, false, -1, -1, 0}),
        Step("Dilate", 1, std::monostate{}),
    };
    r.meshSteps = {{"Simplify", 0, 50.0f, 0}, {"Smooth", 1, 20.0f, 0}, {"FillHoles", 0, 0.25f, 0}};
    return r;
}

// Non-AI parameters are compared only through their descriptions and variant index. AI parameters
// are compared field by field.
void ExpectSame(const AutoRoutine& a, const AutoRoutine& b) {
    EXPECT_EQ(a.groups, b.groups);
    EXPECT_EQ(a.convertToMesh, b.convertToMesh);
    ASSERT_EQ(a.imageSteps.size(), b.imageSteps.size());
    for (size_t i = 0; i < a.imageSteps.size(); ++i) {
        EXPECT_EQ(a.imageSteps[i].type, b.imageSteps[i].type) << i;
        EXPECT_EQ(a.imageSteps[i].group, b.imageSteps[i].group) << i;
        EXPECT_EQ(DescribeImageStep(a.imageSteps[i]), DescribeImageStep(b.imageSteps[i])) << i;
        EXPECT_EQ(a.imageSteps[i].params.index(), b.imageSteps[i].params.index()) << i;
        if (auto* ai = std::get_if<AiStepParams>(&a.imageSteps[i].params)) {
            EXPECT_EQ(*ai, std::get<AiStepParams>(b.imageSteps[i].params)) << i;
        }
    }
    EXPECT_EQ(a.meshSteps, b.meshSteps);
}

// Layout: header, group count, then "name colour" lines, the mesh flag, the image step count, and
// for each step a "type group" line and a parameter line. After that come the mesh step count and
// one "operation group value mode" line per mesh step. Whole floats such as 100 are written
// without decimals, and Closing writes only two numbers.
TEST(RoutineFile, WritesTheVersion3LayoutWithCrLf) {
    AutoRoutine r;
    r.groups = {{"Liver", 0}};
    r.convertToMesh = true;
    r.imageSteps = {Step("Threshold", 0, tools::ThresholdParams{0, 1, 100.0f, 300.0f}),
                    Step("Closing", 0, tools::ModifyParams{2, 1, false, -1, -1, 0})};
    r.meshSteps = {{"Simplify", 0, 50.0f, 0}};
    EXPECT_EQ(Written(r),
              "AUTO_ROUTINE_FILE_V3\r\n1\r\nLiver 0\r\n1\r\n2\r\nThreshold 0\r\n0 1 100 300\r\nClosing 0\r\n2 1\r\n1\r\n"
              "Simplify 0 50 0\r\n");
}

TEST(RoutineFile, EveryStepKindRoundTrips) {
    const AutoRoutine r = EveryKindOfStep();
    const std::string text = Written(r);
    // AI parameter line "2 1" is the apply mode and the patch flag. The class line "3 0 1 2" is a
    // count followed by the targets.
    EXPECT_NE(text.find("AI -1\r\n2 1\r\n./models/liver.onnx\r\n3 0 1 2\r\n"), std::string::npos);
    EXPECT_NE(text.find("AI -1\r\n1 0\r\n\r\n0\r\n"), std::string::npos);  // no model, no classes
    // The Dilate step writes no parameter line, so the mesh step count follows its header
    // directly.
    EXPECT_NE(text.find("Dilate 1\r\n3\r\nSimplify 0 50 0\r\n"), std::string::npos);  // no parameter line
    bool ok = false;
    const AutoRoutine back = Read(text, &ok);
    EXPECT_TRUE(ok);
    ExpectSame(r, back);
    // Steps read from a file work on the whole volume without a disc.
    EXPECT_EQ(std::get<tools::ModifyParams>(back.imageSteps[4].params), (tools::ModifyParams{7, 1, false, -1, -1, 0}));
    // Read back with bare LF line ends too.
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    ExpectSame(r, Read(lf));
}

// 1234.5678 is written as 1234.57, so the value read back is 1234.57, not the original.
TEST(RoutineFile, FloatsKeepSixSignificantDigits) {
    AutoRoutine r;
    r.imageSteps = {Step("Threshold", 0, tools::ThresholdParams{0, 0, 1234.5678f, 0.5f})};
    const std::string text = Written(r);
    EXPECT_NE(text.find("0 0 1234.57 0.5\r\n"), std::string::npos);
    EXPECT_FLOAT_EQ(std::get<tools::ThresholdParams>(Read(text).imageSteps[0].params).low, 1234.57f);
}

// In version 2 the AI parameter line holds only the apply mode, so patch reads as false. Writing
// again produces the version 3 line "3 0".
TEST(RoutineFile, Version2AiStepHasNoPatchFlag) {
    const std::string v2 =
        "AUTO_ROUTINE_FILE_V2\r\n2\r\nA 1\r\nB 2\r\n0\r\n2\r\nAI 0\r\n3\r\n/models/x.onnx\r\n3 0 1 2\r\nIsland 1\r\n0 3\r\n0\r\n";
    const AutoRoutine r = Read(v2);
    ASSERT_EQ(r.imageSteps.size(), 2u);
    EXPECT_EQ(std::get<AiStepParams>(r.imageSteps[0].params), (AiStepParams{3, "/models/x.onnx", {0, 1, 2}, false}));
    EXPECT_EQ(std::get<tools::IslandParams>(r.imageSteps[1].params), (tools::IslandParams{0, 3}));
    EXPECT_NE(Written(r).find("AI 0\r\n3 0\r\n/models/x.onnx\r\n"), std::string::npos);
}

// Header failures (another version, a trailing blank, the eight zero bytes of a new file) still
// clear the stale group. Once the header is accepted, counts larger than the data are read as far
// as the data goes. Counts that are negative or too big for the file size stop the read.
TEST(RoutineFile, DamagedFilesReadAsFarAsTheyGo) {
    struct Case {
        std::string text;
        bool headerOk;
        size_t groups, steps, meshSteps;
        std::string firstGroup;
    };
    const Case cases[] = {
        {"AUTO_ROUTINE_FILE_V4\r\n0\r\n0\r\n0\r\n0\r\n", false, 0, 0, 0, ""},
        {std::string(8, '\0'), false, 0, 0, 0, ""},                      // a freshly created file
        {"AUTO_ROUTINE_FILE_V3 \r\n0\r\n0\r\n0\r\n0\r\n", false, 0, 0, 0, ""},
        // A blank inside a group name: the rest is read as the colour, which fails; every later
        // value reads as 0.
        {"AUTO_ROUTINE_FILE_V3\r\n1\r\nMy Liver 0\r\n1\r\n1\r\nIsland 0\r\n0 1\r\n0\r\n", true, 1, 0, 0, "My"},
        // Cut inside the steps: the counts still bound the loops.
        {"AUTO_ROUTINE_FILE_V3\r\n1\r\nA 0\r\n0\r\n3\r\nIsland 0\r\n0 1\r\n", true, 1, 3, 0, "A"},
        // A count no file of this size could hold stops the reading.
        {"AUTO_ROUTINE_FILE_V3\r\n4294967295\r\nA 0\r\n", true, 0, 0, 0, ""},
        {"AUTO_ROUTINE_FILE_V3\r\n0\r\n0\r\n-1\r\n0\r\n", true, 0, 0, 0, ""},
        {"AUTO_ROUTINE_FILE_V3\r\n1\r\nA 0\r\n0\r\n1\r\nAI 0\r\n1 0\r\nm.onnx\r\n99999999\r\n", true, 1, 1, 0, "A"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const AutoRoutine r = Read(c.text, &ok);
        EXPECT_EQ(ok, c.headerOk) << c.text;
        EXPECT_EQ(r.groups.size(), c.groups) << c.text;
        EXPECT_EQ(r.imageSteps.size(), c.steps) << c.text;
        EXPECT_EQ(r.meshSteps.size(), c.meshSteps) << c.text;
        if (!r.groups.empty()) {
            EXPECT_EQ(r.groups[0].name, c.firstGroup);
        }
    }
    // The two steps missing from the cut file still exist, with an empty type described as
    // "Unknown Type".
    const AutoRoutine cut = Read(cases[4].text);
    EXPECT_EQ(cut.imageSteps[0].type, "Island");
    EXPECT_EQ(cut.imageSteps[1].type, "");
    EXPECT_EQ(DescribeImageStep(cut.imageSteps[2]), "Unknown Type");
}

// 263 keeps its low byte: 263 - 256 = 7. 200 falls outside the palette and becomes 0.
TEST(RoutineFile, ColourOutsideThePaletteFallsBackToTheFirst) {
    // The colour keeps its low 8 bits; what is then not a palette entry becomes entry 0.
    const AutoRoutine r = Read("AUTO_ROUTINE_FILE_V3\r\n3\r\nA 7\r\nB 263\r\nC 200\r\n0\r\n0\r\n0\r\n");
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[0].colorIndex, 7);
    EXPECT_EQ(r.groups[1].colorIndex, 7);
    EXPECT_EQ(r.groups[2].colorIndex, 0);
}

// An empty name writes a group line holding only the colour, and it still reads back as an empty
// name.
TEST(RoutineFile, EmptyGroupNameRoundTrips) {
    AutoRoutine r;
    r.groups = {{"", 2}, {"B", 1}};
    r.imageSteps = {Step("Island", 1, tools::IslandParams{3, 9})};
    ExpectSame(r, Read(Written(r)));
}

// Writing the type's defaults for a Closing step that holds Island parameters keeps the following
// Island step's line in place, so its values survive.
TEST(RoutineFile, MismatchedParametersAreWrittenAsTheTypeDefaults) {
    AutoRoutine r;
    r.imageSteps = {Step("Closing", 0, tools::IslandParams{1, 2}), Step("Island", 0, tools::IslandParams{1, 2})};
    EXPECT_EQ(DescribeImageStep(r.imageSteps[0]), "Invalid Closing");
    const AutoRoutine back = Read(Written(r));
    ASSERT_EQ(back.imageSteps.size(), 2u);
    EXPECT_EQ(std::get<tools::IslandParams>(back.imageSteps[1].params), (tools::IslandParams{1, 2}));
}

// 2,000,000 groups would fit in 2.1 million bytes, so only the list limit stops this read. The
// file still opens, so the call returns true with empty lists.
TEST(RoutineFile, CountsBeyondTheListLimitStopTheRead) {
    testing_support::TempDir dir;
    // Two million groups would fit the file's size, but no routine holds such a list.
    std::ofstream(dir / "big.asd", std::ios::binary)
        << "AUTO_ROUTINE_FILE_V3\r\n2000000\r\n" << std::string(2100000, ' ') << "\r\n";
    AutoRoutine r;
    ASSERT_TRUE(ReadRoutineFile(dir / "big.asd", r));
    EXPECT_TRUE(r.groups.empty());
    EXPECT_TRUE(r.imageSteps.empty());
}

// A failed open leaves the routine untouched. Writing into a folder that does not exist fails
// rather than creating it.
TEST(RoutineFile, FilesThatCannotBeOpened) {
    testing_support::TempDir dir;
    AutoRoutine r = EveryKindOfStep();
    EXPECT_FALSE(ReadRoutineFile(dir / "missing.asd", r));
    EXPECT_EQ(r.imageSteps.size(), 8u);  // unchanged
    EXPECT_FALSE(WriteRoutineFile(dir / "no/such/folder.asd", r));
    ASSERT_TRUE(WriteRoutineFile(dir / "r.asd", r, kProgramDir));
    AutoRoutine back;
    ASSERT_TRUE(ReadRoutineFile(dir / "r.asd", back, kProgramDir));
    ExpectSame(r, back);
}

}  // namespace
