// The mesh store: generation per group, the operations and their undo, import/export through
// the session file, and the routine's mesh steps.

#include <gtest/gtest.h>

#include <vtkCellArray.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/volume_builders.h"
#include "mesh/group_mesh_data.h"
#include "mesh/mesh_file.h"
#include "mesh/mesh_filters.h"
#include "mesh/mesh_steps.h"
#include "mesh_test_support.h"
#include "session/session_file.h"
#include "volume/document.h"

using namespace mesh;
using mesh_testing::FillBox;

namespace {

// Adds to the shared mesh fixture a sample volume with three groups and a shortcut for a group's
// triangle count; tests that need groups call InstallSample first.
class MeshStoreTest : public mesh_testing::MeshFixture {
protected:
    // 20 x 16 x 12, spacing 0.5 x 0.5 x 2: "Liver" a box, "Bone" a smaller box, "Empty" none.
    void InstallSample() {
        // The spacing is set before SetVolume, so the generated meshes come out in these units
        // rather than the ramp's defaults.
        volume::VolumeData d = testing_support::RampVolume(20, 16, 12);
        d.spacingX = 0.5f;
        d.spacingY = 0.5f;
        d.spacingZ = 2.0f;
        d.groups = {{"Liver", 0, true}, {"Bone", 1, true}, {"Empty", 2, true}};
        // A fatal assertion inside this helper only returns from the helper, so a test calling it
        // carries on after a failed install.
        ASSERT_TRUE(volume::SetVolume(std::move(d)));
        // The Bone box spans x 5..8 and z 4..6, which is where the bounds checked in the
        // generation test come from.
        FillBox(2, 2, 2, 14, 12, 9, 1);
        FillBox(5, 5, 4, 8, 8, 6, 2);
    }
    // Indexes groupMeshes without a check, so meshes must be generated or imported first and g
    // must be a valid group.
    int32_t Triangles(int g) { return int32_t(Meshes().groupMeshes[size_t(g)]->GetNumberOfPolys()); }
};

// Records every progress bar value and status line in call order, so a test can compare the whole
// sequence.
class ProgressLog : public platform::ProgressSink {
public:
    void SetBar(int p) override { bars.push_back(p); }
    void SetStatus(const std::string& s) override { statuses.push_back(s); }
    std::vector<int> bars;
    std::vector<std::string> statuses;
};

}  // namespace

TEST_F(MeshStoreTest, GenerationGivesOneMeshPerGroupAndLabelsCounts) {
    InstallSample();
    int rebuilt = 0, labelled = 0;
    // The hooks only count calls: the view must be rebuilt exactly once per generation, while
    // labels may be refreshed more than once.
    ViewHooks().rebuildActors = [&] { ++rebuilt; };
    ViewHooks().labelsChanged = [&] { ++labelled; };
    GenerateGroupMeshes();
    ASSERT_EQ(Meshes().groupMeshes.size(), 3u);
    // The Liver box is larger than Bone's, so it gets more triangles; Empty has no voxels and gets
    // none.
    EXPECT_GT(Triangles(0), Triangles(1));
    EXPECT_GT(Triangles(1), 0);
    EXPECT_EQ(Triangles(2), 0);
    EXPECT_EQ(Meshes().triangleCounts, std::vector<int32_t>({Triangles(0), Triangles(1), 0}));
    EXPECT_EQ(TriangleLabelText("Empty", Meshes().triangleCounts[2]), "Empty: 0 tris");
    EXPECT_EQ(TriangleLabelText("Liver", 10234), "Liver: 10234 tris");
    EXPECT_EQ(rebuilt, 1);
    EXPECT_GE(labelled, 1);
    double b[6];
    Meshes().groupMeshes[1]->GetBounds(b);
    // Worked bounds: Bone starts at x = 5, the surface lies half a voxel out at 4.5, and 4.5 × 0.5
    // = 2.25; its top slice is z = 6, so 6.5 × 2.0 = 13.
    EXPECT_NEAR(b[0], 4.5 * 0.5, 0.01);
    EXPECT_NEAR(b[5], 6.5 * 2.0, 0.01);

    // Without a volume nothing is generated and nothing crashes.
    volume::ResetVolumeState();
    // Both states are cleared, so generation runs with no volume at all.
    ResetMeshState();
    GenerateGroupMeshes();
    EXPECT_TRUE(Meshes().groupMeshes.empty());
}

TEST_F(MeshStoreTest, OperationsChangeTheMeshAndSaveACopy) {
    InstallSample();
    GenerateGroupMeshes();
    const int32_t before = Triangles(0);
    int refreshed = -1;
    ViewHooks().refreshActor = [&](int32_t g) { refreshed = g; };

    // A reduction of 0.5 must leave fewer than 60% of the triangles, which allows some slack above
    // an exact half.
    ASSERT_TRUE(SimplifyGroupByPercent(0, 0.5));
    EXPECT_LT(Triangles(0), before * 0.6);
    EXPECT_EQ(refreshed, 0);
    EXPECT_EQ(Meshes().triangleCounts[0], Triangles(0));
    // The operation saves a copy of every group's mesh, not only the one it changed.
    ASSERT_EQ(Meshes().savedMeshes.size(), 3u);
    EXPECT_EQ(Meshes().savedMeshes[0]->GetNumberOfPolys(), Triangles(0));
    EXPECT_NE(Meshes().savedMeshes[0].Get(), Meshes().groupMeshes[0].Get()) << "the saved copy is a deep copy";

    ASSERT_TRUE(SmoothGroupMesh(1, 20));
    // Only the smoothing has shown a message so far. Its text is checked by prefix and by its "
    // ms" ending, because the elapsed time varies from run to run.
    ASSERT_EQ(messages->entries.size(), 1u);
    EXPECT_EQ(messages->entries[0].caption, "Smoothing");
    const std::string prefix = "Smoothed group Bone with 20 iterations\nTriangles: " + std::to_string(Triangles(1)) + "\nTime: ";
    // rfind with a start of 0 returns 0 only when the text begins with prefix.
    EXPECT_EQ(messages->entries[0].text.rfind(prefix, 0), 0u) << messages->entries[0].text;
    EXPECT_EQ(messages->entries[0].text.substr(messages->entries[0].text.size() - 3), " ms");

    // Out-of-range values and bad groups: refused, nothing pushed.
    const size_t undoDepth = Meshes().undo.size();
    // Each call runs while the array is initialised, in order, and only its result is kept. The
    // later entries read Triangles(0), so they depend on the earlier calls having left group 0
    // unchanged.
    struct Refused {
        const char* what;
        bool ran;
    } refusals[] = {
        {"simplify 0%", SimplifyGroupByPercent(0, 0.0)},
        {"simplify negative", SimplifyGroupByPercent(0, -0.3)},
        {"simplify NaN", SimplifyGroupByPercent(0, std::nan(""))},
        {"simplify group -1", SimplifyGroupByPercent(-1, 0.5)},
        {"simplify group 3", SimplifyGroupByPercent(3, 0.5)},
        {"smooth 0 iterations", SmoothGroupMesh(0, 0)},
        {"smooth group 7", SmoothGroupMesh(7, 10)},
        {"fill holes size 0", FillGroupMeshHoles(0, 0.0)},
        {"fill holes size NaN", FillGroupMeshHoles(0, std::nan(""))},
        {"max triangles 0", SimplifyGroupToTriangles(0, 0)},
        {"max triangles = count", SimplifyGroupToTriangles(0, Triangles(0))},
        {"max triangles above count", SimplifyGroupToTriangles(0, Triangles(0) + 5)},
        {"max triangles on the empty group", SimplifyGroupToTriangles(2, 10)},
    };
    for (const Refused& r : refusals) EXPECT_FALSE(r.ran) << r.what;
    EXPECT_EQ(Meshes().undo.size(), undoDepth) << "refused operations push no undo step";

    // A reduction above 0.99 is clamped, not an error.
    ASSERT_TRUE(SimplifyGroupByPercent(1, 5.0));
    // The clamped reduction still has to leave Bone with triangles.
    EXPECT_GT(Triangles(1), 0);

    const int32_t liver = Triangles(0);
    ASSERT_TRUE(SimplifyGroupToTriangles(0, liver / 2));
    // Allows 5% of the starting count above the limit; for example, 1000 triangles with a limit of
    // 500 passes at up to 550.
    EXPECT_LE(Triangles(0), liver / 2 + liver / 20);
}

TEST(MeshFilters, ReductionForATriangleLimit) {
    struct Case {
        int64_t current, limit;
        double reduction;
    } cases[] = {{1000, 900, 0.105}, {1000, 10, 0.99}, {1000, 999, 0.05}, {1000, 500, 0.525}};
    for (const Case& c : cases)
        EXPECT_NEAR(ReductionForTriangleLimit(c.current, c.limit), c.reduction, 1e-12) << c.limit;
}

TEST_F(MeshStoreTest, FillHolesClosesAHoleWithTriangles) {
    InstallSample();
    GenerateGroupMeshes();
    // Cut a hole: drop a few neighbouring triangles of the Bone mesh.
    MeshPtr bone = Meshes().groupMeshes[1];
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    bone->GetPolys()->InitTraversal();
    vtkIdType n;
    const vtkIdType* ids;
    // Skipping cell 0 copies every triangle except the first, which opens a hole in the surface.
    for (vtkIdType c = 0; bone->GetPolys()->GetNextCell(n, ids); ++c)
        if (c != 0) polys->InsertNextCell(n, ids);
    bone->SetPolys(polys);
    // Cell links are rebuilt after the polys are replaced, so later lookups see the new cell
    // array.
    bone->BuildCells();
    const int32_t holed = Triangles(1);
    ASSERT_TRUE(FillGroupMeshHoles(1, 10.0));
    EXPECT_GT(Triangles(1), holed);
    const std::vector<GroupMeshData> data = ExportGroupMeshes();
    // The export holds three indices per triangle, so a count that matches Triangles(1) × 3 shows
    // the filled mesh has only triangles.
    EXPECT_EQ(data[1].indices.size(), size_t(Triangles(1)) * 3) << "every cell of the result is a triangle";
}

TEST_F(MeshStoreTest, UndoKeepsThirtyTwoStepsAndRestoresMeshes) {
    InstallSample();
    GenerateGroupMeshes();
    std::vector<bool> undoStates;
    ViewHooks().undoAvailable = [&](bool on) { undoStates.push_back(on); };
    const int32_t original = Triangles(1);
    ASSERT_TRUE(SimplifyGroupByPercent(1, 0.2));
    const int32_t afterFirst = Triangles(1);
    // One push from the simplify plus 32 here makes 33, and the cap of 32 drops the oldest, which
    // is Bone's state before the simplify.
    for (int i = 0; i < 32; ++i) PushGroupUndo(0);
    EXPECT_EQ(Meshes().undo.size(), MeshUndoDepth) << "33 pushes leave 32 steps";
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(UndoMeshEdit());
    EXPECT_EQ(Triangles(1), afterFirst) << "the oldest step (before the simplify) was dropped";
    EXPECT_NE(afterFirst, original);
    // The stack is empty now, so Undo reports false.
    EXPECT_FALSE(UndoMeshEdit());
    ASSERT_FALSE(undoStates.empty());
    EXPECT_FALSE(undoStates.back()) << "Undo is disabled after the last step";

    ASSERT_TRUE(SmoothGroupMesh(1, 10));
    // The smooth pushed one step, and undoing it returns Bone to its simplified count.
    ASSERT_TRUE(UndoMeshEdit());
    EXPECT_EQ(Triangles(1), afterFirst);
    EXPECT_EQ(Meshes().savedMeshes[1]->GetNumberOfPolys(), afterFirst) << "undo leaves the saved meshes alone";

    // A full snapshot brings the mask back too.
    const std::vector<uint8_t> mask = volume::CurrentVolume().editMask;
    // The full snapshot includes the edit mask, so filling the whole volume afterwards can be
    // undone.
    PushFullUndo();
    FillBox(0, 0, 0, 19, 15, 11, 4);
    ASSERT_TRUE(UndoMeshEdit());
    EXPECT_EQ(volume::CurrentVolume().editMask, mask);
}

TEST_F(MeshStoreTest, ImportExportRoundTripThroughTheSessionFile) {
    InstallSample();
    GenerateGroupMeshes();
    // The result is not checked; only the exported data matters here.
    SimplifyGroupByPercent(0, 0.4);
    const std::vector<GroupMeshData> exported = ExportGroupMeshes();
    ASSERT_EQ(exported.size(), 3u);
    EXPECT_EQ(exported[0].indices.size(), size_t(Triangles(0)) * 3);
    EXPECT_TRUE(exported[2].points.empty() && exported[2].indices.empty());

    testing_support::TempDir dir;
    ASSERT_TRUE(session::SaveSession(dir / "meshes.kiv").ok);
    volume::ResetVolumeState();
    ResetMeshState();
    // Both states were reset, so the meshes can only come back from the file.
    ASSERT_TRUE(session::LoadSession(dir / "meshes.kiv").ok);
    EXPECT_EQ(ExportGroupMeshes(), exported);
    ASSERT_EQ(Meshes().savedMeshes.size(), 3u) << "import saves the mesh copy";
    EXPECT_EQ(Meshes().triangleCounts[0], Triangles(0));
    EXPECT_TRUE(SavedMeshesMatchGroups());

    // A damaged mesh field is refused by the loader and the meshes stay.
    session::SessionContents contents;
    ASSERT_TRUE(session::ReadSessionFile(dir / "meshes.kiv", contents).ok);
    // points holds three floats per point, so its size is past every valid point index.
    contents.meshes[1].indices[4] = int32_t(contents.meshes[1].points.size());  // one past the last point
    ASSERT_TRUE(session::WriteSessionFile(dir / "bad.kiv", volume::CurrentVolume(), contents.meshes).ok);
    EXPECT_FALSE(session::LoadSession(dir / "bad.kiv").ok);
    // The failed load must leave the meshes from the good load in place.
    EXPECT_EQ(ExportGroupMeshes(), exported);
}

TEST_F(MeshStoreTest, ImportTakesOnlyWholeTriplesAndMatchingCounts) {
    InstallSample();
    // Ten floats make three points plus one extra, and four indices make one triangle plus one
    // extra.
    const GroupMeshData triangle{{0, 0, 0, 1, 0, 0, 0, 1, 0, 7}, {0, 1, 2, 1}};
    // The second entry has two floats (no whole point) and the third has two indices (no whole
    // triangle).
    ImportGroupMeshes({triangle, {{0, 0}, {0, 1, 2}}, {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1}}});
    ASSERT_EQ(Meshes().groupMeshes.size(), 3u);
    EXPECT_EQ(Triangles(0), 1) << "trailing values that make no whole triple are ignored";
    EXPECT_EQ(Meshes().groupMeshes[0]->GetNumberOfPoints(), 3);
    EXPECT_EQ(Triangles(1), 0) << "two floats give an empty mesh";
    EXPECT_EQ(Triangles(2), 0) << "two indices give an empty mesh";

    // Index 9 names a point beyond the three given.
    ImportGroupMeshes({{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 9}}, {}, {}});
    EXPECT_EQ(Triangles(0), 0) << "a triangle naming a missing point is dropped";

    // Two meshes for three groups do not match, so the whole import yields no meshes.
    ImportGroupMeshes({triangle, triangle});
    EXPECT_TRUE(Meshes().groupMeshes.empty()) << "a list that does not match the groups leaves no meshes";
}

TEST_F(MeshStoreTest, SavedMeshesMustMatchTheGroups) {
    InstallSample();
    EXPECT_FALSE(SavedMeshesMatchGroups());
    GenerateGroupMeshes();
    SaveMeshCopy();
    EXPECT_TRUE(SavedMeshesMatchGroups());
    volume::CreateMaskGroup("Fourth", 3);
    // Adding a fourth group makes the three saved copies a mismatch.
    EXPECT_FALSE(SavedMeshesMatchGroups()) << "saved meshes for 3 groups after a fourth was added";
}

TEST_F(MeshStoreTest, MeshStepsRunOnTheMappedGroups) {
    InstallSample();
    ProgressLog progress;
    // Routine groups: 0 -> Bone, 1 -> Liver, 2 -> nowhere.
    const std::vector<int32_t> map = {1, 0, -1};
    // The last field is 0 on the percent steps and 1 on the later max-triangles steps.
    const std::vector<MeshStepRequest> steps = {
        {"Simplify", 0, 30.0f, 0},  // Bone by 30%
        {"Smooth", 1, 5.0f, 0},     // Liver, 5 iterations
        {"Simplify", 2, 50.0f, 0},  // maps nowhere: skipped
        {"Explode", 0, 1.0f, 0},    // unknown: nothing
        {"Simplify", 5, 50.0f, 1},  // out of the map: skipped
    };
    GenerateGroupMeshes();
    const MeshPtr bone = Meshes().groupMeshes[1];
    // The expected count is taken by decimating the freshly generated Bone mesh by the same 30%.
    // This relies on the steps regenerating an identical mesh before they run.
    const vtkIdType expectedBone = DecimateMesh(bone, 0.30)->GetNumberOfPolys();
    double liverPoint[3];
    Meshes().groupMeshes[0]->GetPoint(0, liverPoint);
    RunMeshSteps(steps, map, &progress);
    EXPECT_EQ(Triangles(1), expectedBone) << "a percent step decimates by value x 0.01";
    double smoothedPoint[3];
    Meshes().groupMeshes[0]->GetPoint(0, smoothedPoint);
    EXPECT_NE(std::vector<double>(liverPoint, liverPoint + 3), std::vector<double>(smoothedPoint, smoothedPoint + 3))
        << "the smooth step moved the liver's points";
    EXPECT_TRUE(messages->entries.empty()) << "a routine's steps run without message boxes";
    EXPECT_EQ(progress.statuses.front(), "Generating mesh...");
    EXPECT_EQ(progress.statuses[1], "Mesh Step 1: Simplify");
    EXPECT_EQ(progress.statuses.back(), "Tasks done");
    // 50 after generation, then one value per listed step from 60 in steps of 8 (five steps: 60 to
    // 92), then 100 when done.
    EXPECT_EQ(progress.bars, std::vector<int>({50, 60, 68, 76, 84, 92, 100}));
    EXPECT_EQ(Meshes().savedMeshes[1]->GetNumberOfPolys(), expectedBone);

    // Max triangles on a group beyond the meshes warns.
    messages->entries.clear();
    volume::CreateMaskGroup("Late", 4);
    // Routine group 0 maps to the new fourth group, which had no mesh before this call.
    RunMeshSteps({{"Simplify", 0, 10.0f, 1}}, {3}, nullptr);
    EXPECT_EQ(Meshes().groupMeshes.size(), 4u) << "the steps start from freshly generated meshes";
    EXPECT_TRUE(messages->entries.empty());
    // Drops the fourth mesh, checks that an empty step list with no progress sink runs through,
    // then clears the mesh state and removes the added group.
    Meshes().groupMeshes.pop_back();
    RunMeshSteps({}, {}, nullptr);
    ResetMeshState();
    volume::RemoveMaskGroup(3);
}

TEST_F(MeshStoreTest, ExportWritesTheShownMeshInTheFormatOfItsName) {
    InstallSample();
    GenerateGroupMeshes();
    ASSERT_TRUE(SimplifyGroupByPercent(1, 0.5));
    testing_support::TempDir dir;
    struct Case {
        int32_t group;
        std::string name;
        bool ok;
        size_t size;  // expected file size, 0: not checked
    } cases[] = {
        {1, "bone.STL", true, 84 + 50 * size_t(Triangles(1))},  // binary STL: header, count, 50 bytes a triangle
        {1, "bone.ply", true, 0},
        {1, "bone.obj", true, 0},
        {2, "empty.stl", true, 84},
        {1, "bone.3mf", false, 0},
        {1, "bone", false, 0},
        {3, "none.stl", false, 0},
        {-1, "none.stl", false, 0},
    };
    for (const Case& c : cases) {
        const MeshFileResult r = ExportGroupMeshFile(c.group, dir / c.name);
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.message;
        // Exports that fail leave no file behind in the fresh directory.
        EXPECT_EQ(std::filesystem::exists(dir / c.name), c.ok) << c.name;
        if (c.size) {
            EXPECT_EQ(std::filesystem::file_size(dir / c.name), c.size) << c.name;
        }
        if (!c.ok) {
            EXPECT_FALSE(r.message.empty()) << c.name;
        }
    }
    // The export does not create a missing directory, and its message says the file cannot be
    // written.
    const MeshFileResult blocked = ExportGroupMeshFile(1, dir / "missing/bone.stl");
    EXPECT_FALSE(blocked.ok);
    EXPECT_NE(blocked.message.find("Cannot write"), std::string::npos) << blocked.message;
}
