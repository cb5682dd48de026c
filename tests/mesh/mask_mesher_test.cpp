// Surfaces from the mask: closed, physical coordinates; cropping to the group's bounds and splitting
// into slabs give the same points, triangles and normals as meshing the whole padded volume.

#include <gtest/gtest.h>

#include <vtkFeatureEdges.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>

#include "mesh/mask_mesher.h"

using namespace mesh;

namespace {

// The whole volume with a one-voxel empty border, meshed directly: what cropping must match.
MeshPtr MeshWholePadded(const MaskGrid& g, int bit) {
    const int W = g.width + 2, H = g.height + 2, D = g.depth + 2;
    auto scalars = vtkSmartPointer<vtkUnsignedCharArray>::New();
    scalars->SetNumberOfTuples(vtkIdType(W) * H * D);
    scalars->FillValue(0);
    for (int z = 0; z < g.depth; ++z)
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (g.mask[(size_t(z) * g.height + y) * g.width + x] >> bit & 1)
                    scalars->SetValue((vtkIdType(z + 1) * H + y + 1) * W + x + 1, 255);
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(W, H, D);
    image->SetSpacing(g.spacing);
    image->SetOrigin(-g.spacing[0], -g.spacing[1], -g.spacing[2]);
    image->GetPointData()->SetScalars(scalars);
    auto mc = vtkSmartPointer<vtkMarchingCubes>::New();
    mc->SetInputData(image);
    mc->SetValue(0, 127.0);
    mc->Update();
    return mc->GetOutput();
}

vtkIdType OpenEdges(vtkPolyData* mesh) {
    auto edges = vtkSmartPointer<vtkFeatureEdges>::New();
    edges->SetInputData(mesh);
    edges->BoundaryEdgesOn();
    edges->NonManifoldEdgesOn();
    edges->FeatureEdgesOff();
    edges->ManifoldEdgesOff();
    edges->Update();
    return edges->GetOutput()->GetNumberOfCells();
}

// The largest distance between the unit normals of `mesh` and those of `reference` at the same
// points (matched by position).
double WorstNormalDifference(vtkPolyData* mesh, vtkPolyData* reference) {
    std::map<std::array<float, 3>, std::array<double, 3>> byPosition;
    vtkDataArray* refNormals = reference->GetPointData()->GetNormals();
    for (vtkIdType i = 0; i < reference->GetNumberOfPoints(); ++i) {
        double p[3], n[3];
        reference->GetPoint(i, p);
        refNormals->GetTuple(i, n);
        byPosition[{float(p[0]), float(p[1]), float(p[2])}] = {n[0], n[1], n[2]};
    }
    vtkDataArray* normals = mesh->GetPointData()->GetNormals();
    double worst = 0;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        double p[3], n[3];
        mesh->GetPoint(i, p);
        normals->GetTuple(i, n);
        const auto found = byPosition.find({float(p[0]), float(p[1]), float(p[2])});
        if (found == byPosition.end()) return 2.0;
        const auto& r = found->second;
        worst = std::max(worst, std::sqrt((n[0] - r[0]) * (n[0] - r[0]) + (n[1] - r[1]) * (n[1] - r[1]) + (n[2] - r[2]) * (n[2] - r[2])));
    }
    return worst;
}

// Equal components; a zero gradient gives a normal of NaNs, which count as equal here.
bool SameNormal(const double* n, const double* m) {
    for (int c = 0; c < 3; ++c)
        if (!(n[c] == m[c] || (std::isnan(n[c]) && std::isnan(m[c])))) return false;
    return true;
}

// Fails unless `mesh` has exactly the points (bit for bit), triangles and normals of `reference`,
// in the same order.
void ExpectSameMesh(vtkPolyData* mesh, vtkPolyData* reference, const std::string& what) {
    ASSERT_EQ(mesh->GetNumberOfPoints(), reference->GetNumberOfPoints()) << what;
    ASSERT_EQ(mesh->GetNumberOfPolys(), reference->GetNumberOfPolys()) << what;
    if (reference->GetNumberOfPoints() == 0) return;
    vtkIdType differentPoints = 0, differentNormals = 0, differentTriangles = 0;
    vtkDataArray* normals = mesh->GetPointData()->GetNormals();
    vtkDataArray* refNormals = reference->GetPointData()->GetNormals();
    ASSERT_TRUE(normals && refNormals) << what;
    for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i) {
        double p[3], q[3], n[3], m[3];
        mesh->GetPoint(i, p);
        reference->GetPoint(i, q);
        normals->GetTuple(i, n);
        refNormals->GetTuple(i, m);
        if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++differentPoints;
        if (!SameNormal(n, m)) ++differentNormals;
    }
    auto ids = vtkSmartPointer<vtkIdList>::New(), refIds = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < mesh->GetNumberOfPolys(); ++c) {
        mesh->GetPolys()->GetCellAtId(c, ids);
        reference->GetPolys()->GetCellAtId(c, refIds);
        bool same = ids->GetNumberOfIds() == refIds->GetNumberOfIds();
        for (vtkIdType j = 0; same && j < ids->GetNumberOfIds(); ++j) same = ids->GetId(j) == refIds->GetId(j);
        if (!same) ++differentTriangles;
    }
    EXPECT_EQ(differentPoints, 0) << what;
    EXPECT_EQ(differentNormals, 0) << what;
    EXPECT_EQ(differentTriangles, 0) << what;
}

}  // namespace

TEST(MaskMesher, EveryWayOfSplittingGivesTheWholeVolumesMeshExactly) {
    // Deep enough for several slabs of default size; groups touch the faces, span every slice, sit
    // in a few slices or in two corners, and random noise gives every cube case at the slab
    // boundaries.
    const int w = 37, h = 29, d = 131;
    std::vector<uint8_t> mask(size_t(w) * h * d);
    std::mt19937 rng(3);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t m = 0;
                if (rng() % 2) m |= 1;                                                  // noise everywhere
                if ((x - 18) * (x - 18) + (y - 14) * (y - 14) < 120 + int(rng() % 40)) m |= 2;  // a rough tube
                if (z > 40 && z < 47 && x > 3 && y > 2 && rng() % 5) m |= 4;             // a thin plate
                mask[(size_t(z) * h + y) * w + x] = m;
            }
    mask.front() |= 8;  // two single voxels in opposite corners of the volume
    mask.back() |= 8;
    const MaskGrid grid{mask.data(), w, h, d, {0.7, 0.9, 1.3}};
    std::vector<MeshPtr> references;
    for (int bit = 0; bit < 4; ++bit) references.push_back(MeshWholePadded(grid, bit));
    const auto boxes = GroupBoxes(grid);
    for (int bit = 0; bit < 4; ++bit) {
        const std::string group = "group " + std::to_string(bit);
        ExpectSameMesh(MeshMaskGroup(grid, bit), references[size_t(bit)], group + ", default slabs");
        for (int slabs : {1, 2, 3, 4, 7, 40})
            ExpectSameMesh(MeshMaskGroup(grid, bit, boxes[size_t(bit)], slabs), references[size_t(bit)],
                           group + ", " + std::to_string(slabs) + " slabs");
    }
    // All groups at once, their slabs sharing the threads; twice, as scheduling varies.
    for (int run = 0; run < 2; ++run) {
        const std::vector<MeshPtr> all = MeshMaskGroups(grid, 4);
        for (int bit = 0; bit < 4; ++bit)
            ExpectSameMesh(all[size_t(bit)], references[size_t(bit)], "all groups, group " + std::to_string(bit));
    }
}

TEST(MaskMesher, SurfaceIsClosedAtTheFacesAndInMillimetres) {
    // A 6 x 5 x 4 volume; group 0 fills x 2..5 (touching the +x face), all y and z (touching four
    // faces); group 1 is empty.
    const int w = 6, h = 5, d = 4;
    std::vector<uint8_t> mask(size_t(w) * h * d, 0);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 2; x < w; ++x) mask[(size_t(z) * h + y) * w + x] = 1;
    const MaskGrid grid{mask.data(), w, h, d, {0.5, 0.75, 2.0}};

    const MeshPtr surface = MeshMaskGroup(grid, 0);
    ASSERT_GT(surface->GetNumberOfPolys(), 0);
    EXPECT_EQ(OpenEdges(surface), 0) << "the empty border closes the surface at the volume's faces";
    double b[6];
    surface->GetBounds(b);
    // The 127 level lies halfway between a set voxel and its empty neighbour.
    const double expected[6] = {1.5 * 0.5, 5.5 * 0.5, -0.5 * 0.75, 4.5 * 0.75, -0.5 * 2.0, 3.5 * 2.0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(b[i], expected[i], 0.01) << "bound " << i;  // 127 of 255 is just short of halfway

    EXPECT_EQ(MeshMaskGroup(grid, 1)->GetNumberOfPolys(), 0) << "an empty group gives an empty mesh";
    EXPECT_EQ(MeshMaskGroup(MaskGrid{}, 0)->GetNumberOfPolys(), 0) << "no mask at all";
}

TEST(MaskMesher, CroppedAndParallelMeshingMatchTheWholePaddedVolume) {
    const int w = 23, h = 19, d = 11;
    std::vector<uint8_t> mask(size_t(w) * h * d);
    std::mt19937 rng(7);
    // Random blobs: bits 0..2 dense in different corners, bit 3 a single voxel, bit 4 empty.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t m = 0;
                if (x < 12 && rng() % 3) m |= 1;
                if (y > 6 && z > 3 && rng() % 2) m |= 2;
                if (x > 15 && y < 8 && rng() % 4 == 0) m |= 4;
                mask[(size_t(z) * h + y) * w + x] = m;
            }
    mask[(size_t(5) * h + 9) * w + 20] |= 8;
    const MaskGrid grid{mask.data(), w, h, d, {0.8, 0.6, 1.7}};

    const std::vector<MeshPtr> all = MeshMaskGroups(grid, 5);
    ASSERT_EQ(all.size(), 5u);
    for (int bit = 0; bit < 5; ++bit) {
        const MeshPtr reference = MeshWholePadded(grid, bit);
        const MeshPtr cropped = MeshMaskGroup(grid, bit);
        EXPECT_EQ(cropped->GetNumberOfPolys(), reference->GetNumberOfPolys()) << "group " << bit;
        EXPECT_EQ(cropped->GetNumberOfPoints(), reference->GetNumberOfPoints()) << "group " << bit;
        EXPECT_EQ(all[size_t(bit)]->GetNumberOfPolys(), reference->GetNumberOfPolys()) << "group " << bit;
        const VoxelBox box = GroupBoxes(grid)[size_t(bit)];
        for (int slabs : {1, 2, 3, 5}) {
            const MeshPtr joined = MeshMaskGroup(grid, bit, box, slabs);
            EXPECT_EQ(joined->GetNumberOfPolys(), reference->GetNumberOfPolys()) << "group " << bit << ", " << slabs << " slabs";
            EXPECT_EQ(joined->GetNumberOfPoints(), reference->GetNumberOfPoints())
                << "group " << bit << ", " << slabs << " slabs: seam points are shared";
            EXPECT_EQ(OpenEdges(joined), OpenEdges(reference)) << "group " << bit << ", " << slabs << " slabs";
            EXPECT_LT(WorstNormalDifference(joined, reference), 1e-6) << "group " << bit << ", " << slabs << " slabs";
        }
        if (reference->GetNumberOfPoints() == 0) continue;
        double a[6], b[6];
        reference->GetBounds(a);
        all[size_t(bit)]->GetBounds(b);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i], b[i], 1e-5) << "group " << bit << " bound " << i;
    }
    EXPECT_EQ(all[4]->GetNumberOfPolys(), 0);
    EXPECT_TRUE(MeshMaskGroups(grid, 0).empty());
}

TEST(MaskMesher, GroupBoxesFindEveryBitsBounds) {
    const int w = 9, h = 7, d = 5;
    std::vector<uint8_t> mask(size_t(w) * h * d, 0);
    auto set = [&](int x, int y, int z, uint8_t bits) { mask[(size_t(z) * h + y) * w + x] |= bits; };
    set(0, 0, 0, 1);
    set(8, 6, 4, 1);
    set(3, 2, 1, 0x80);
    set(4, 5, 3, 0x80);
    const auto boxes = GroupBoxes(MaskGrid{mask.data(), w, h, d, {1, 1, 1}});
    EXPECT_EQ(std::vector<int>({boxes[0].x0, boxes[0].y0, boxes[0].z0, boxes[0].x1, boxes[0].y1, boxes[0].z1}),
              std::vector<int>({0, 0, 0, 8, 6, 4}));
    EXPECT_EQ(std::vector<int>({boxes[7].x0, boxes[7].y0, boxes[7].z0, boxes[7].x1, boxes[7].y1, boxes[7].z1}),
              std::vector<int>({3, 2, 1, 4, 5, 3}));
    for (int b = 1; b < 7; ++b) EXPECT_TRUE(boxes[size_t(b)].Empty()) << b;

    // Rows longer than a few words: bounds in the middle of a word, in the first and last column,
    // and in a tail shorter than a word.
    const int wide = 53;
    std::vector<uint8_t> rows(size_t(wide) * 2, 0);
    rows[17] |= 4;
    rows[size_t(wide) + 44] |= 4;
    rows[size_t(wide) - 1] |= 8;
    rows[size_t(wide)] |= 16;
    rows[size_t(wide) + 8] |= 16;
    rows[size_t(wide) + 49] |= 16;
    const auto found = GroupBoxes(MaskGrid{rows.data(), wide, 2, 1, {1, 1, 1}});
    const struct {
        int bit, x0, x1, y0, y1;
    } expected[] = {{2, 17, 44, 0, 1}, {3, 52, 52, 0, 0}, {4, 0, 49, 1, 1}};
    for (const auto& e : expected)
        EXPECT_EQ(std::vector<int>({found[size_t(e.bit)].x0, found[size_t(e.bit)].x1, found[size_t(e.bit)].y0, found[size_t(e.bit)].y1}),
                  std::vector<int>({e.x0, e.x1, e.y0, e.y1}))
            << "bit " << e.bit;
}

TEST(MaskMesher, VolumesOneVoxelThickMatchTheWholePaddedVolume) {
    // Every voxel set, in volumes that are a single voxel, row, column or slice: the border is
    // right next to every voxel, where the gradients are one-sided.
    const struct {
        int w, h, d, slabs;
    } shapes[] = {{1, 1, 1, 1}, {7, 1, 1, 1}, {1, 1, 9, 4}, {5, 4, 1, 2}, {1, 6, 5, 3}};
    for (const auto& s : shapes) {
        std::vector<uint8_t> mask(size_t(s.w) * s.h * s.d, 1);
        const MaskGrid grid{mask.data(), s.w, s.h, s.d, {0.5, 1.5, 2.5}};
        const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.d);
        const MeshPtr reference = MeshWholePadded(grid, 0);
        ASSERT_GT(reference->GetNumberOfPolys(), 0) << what;
        ExpectSameMesh(MeshMaskGroup(grid, 0), reference, what);
        ExpectSameMesh(MeshMaskGroup(grid, 0, GroupBoxes(grid)[0], s.slabs), reference, what + " in slabs");
    }
}
