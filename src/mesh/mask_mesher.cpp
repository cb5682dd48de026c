#include "mesh/mask_mesher.h"

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkImageTransform.h>
#include <vtkMarchingCubesTriangleCases.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "mesh/slab_threads.h"

namespace mesh {
namespace {

void Extend(VoxelBox& b, int32_t x0, int32_t x1, int32_t y, int32_t z) {
    if (b.Empty()) {
        b = {x0, y, z, x1, y, z};
        return;
    }
    b.x0 = std::min(b.x0, x0);
    b.x1 = std::max(b.x1, x1);
    b.y0 = std::min(b.y0, y);
    b.y1 = std::max(b.y1, y);
    b.z0 = std::min(b.z0, z);
    b.z1 = std::max(b.z1, z);
}

void Merge(VoxelBox& into, const VoxelBox& b) {
    if (b.Empty()) return;
    Extend(into, b.x0, b.x1, b.y0, b.z0);
    Extend(into, b.x0, b.x1, b.y1, b.z1);
}

// Bounds of slices [z0, z1).
std::array<VoxelBox, 8> SlabBoxes(const MaskGrid& grid, int32_t z0, int32_t z1) {
    std::array<VoxelBox, 8> boxes;
    const size_t w = size_t(grid.width);
    for (int32_t z = z0; z < z1; ++z)
        for (int32_t y = 0; y < grid.height; ++y) {
            const uint8_t* row = grid.mask + (size_t(z) * size_t(grid.height) + size_t(y)) * w;
            uint64_t words = 0;
            size_t x = 0;
            for (; x + 8 <= w; x += 8) {
                uint64_t word;
                std::memcpy(&word, row + x, 8);
                words |= word;
            }
            for (; x < w; ++x) words |= row[x];
            uint8_t any = 0;
            for (int b = 0; b < 8; ++b) any |= uint8_t(words >> (8 * b));
            if (any == 0) continue;
            for (int bit = 0; bit < 8; ++bit) {
                if (!(any >> bit & 1)) continue;
                // Eight bytes at a time to the first and last word holding the bit, then bytewise.
                const uint64_t lanes = 0x0101010101010101ull << bit;
                uint64_t word;
                size_t first = 0, end = w;
                for (; first + 8 <= w; first += 8) {
                    std::memcpy(&word, row + first, 8);
                    if (word & lanes) break;
                }
                while (!(row[first] >> bit & 1)) ++first;
                for (; end >= 8; end -= 8) {
                    std::memcpy(&word, row + end - 8, 8);
                    if (word & lanes) break;
                }
                size_t last = end - 1;
                while (!(row[last] >> bit & 1)) --last;
                Extend(boxes[size_t(bit)], int32_t(first), int32_t(last), y, z);
            }
        }
    return boxes;
}

}  // namespace

std::array<VoxelBox, 8> GroupBoxes(const MaskGrid& grid) {
    const int threads = WorkerCount(grid.depth);
    std::vector<std::array<VoxelBox, 8>> parts(static_cast<size_t>(threads));
    RunOnSlabs(grid.depth, threads, [&](int t, int32_t z0, int32_t z1) { parts[size_t(t)] = SlabBoxes(grid, z0, z1); });
    std::array<VoxelBox, 8> boxes;
    for (const auto& p : parts)
        for (size_t b = 0; b < 8; ++b) Merge(boxes[b], p[b]);
    return boxes;
}

namespace {

// Marching cubes at 127 over the group's voxels as 0/255 in the volume with a one-voxel empty border
// ("padded volume", index 0 = the border before voxel 0), computed exactly as vtkMarchingCubes does
// over that whole volume: its case table, cells in z, y, x order, a point per crossed grid edge made
// by the first cell that uses it, the same interpolation of positions and central-difference
// gradients, and VTK's own index-to-physical transform at the end. Only the cells that touch the
// group are visited, each slice is read from the mask once into a window of four, and runs of empty
// or full cells are skipped eight at a time.

constexpr double Level = 127.0;

// Cube corners as in the case table: bit c of a case is corner c.
constexpr int CornerX[8] = {0, 1, 1, 0, 0, 1, 1, 0};
constexpr int CornerY[8] = {0, 0, 1, 1, 0, 0, 1, 1};
constexpr int CornerZ[8] = {0, 0, 0, 0, 1, 1, 1, 1};
// Edge e runs from corner EdgeFrom[e] up along axis EdgeAxis[e] (the table's edges all run upwards).
constexpr int EdgeFrom[12] = {0, 1, 3, 0, 4, 5, 7, 4, 0, 1, 3, 2};
constexpr int EdgeAxis[12] = {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2};

// The cells a group's surface can cross, by their lower corner in volume indices (inclusive).
struct CellRange {
    int32_t x0, y0, z0, x1, y1, z1;
};

CellRange CellsOf(const MaskGrid& grid, const VoxelBox& box) {
    return {std::max(box.x0 - 1, -1), std::max(box.y0 - 1, -1), std::max(box.z0 - 1, -1),
            std::min(box.x1, grid.width - 1), std::min(box.y1, grid.height - 1), std::min(box.z1, grid.depth - 1)};
}

// Slices z-1..z+2 around cell layer z, as 0/1 bytes of the group's bit over the corners of the
// cell range: a layer's corners and the neighbours their gradients need. Everything outside the
// corners is empty (it lies beyond the group's bounds or in the border around the volume).
class SliceWindow {
public:
    SliceWindow(const MaskGrid& grid, int bit, const CellRange& cells)
        : grid_(grid), bit_(bit), x0_(cells.x0), y0_(cells.y0), columns_(cells.x1 - cells.x0 + 2),
          rows_(cells.y1 - cells.y0 + 2), stride_(size_t(columns_) + 8) {
        for (auto& slice : slices_) slice.assign(stride_ * size_t(rows_), 0);  // zero tails for 8-byte reads
    }

    int32_t Columns() const { return columns_; }
    int32_t Rows() const { return rows_; }

    // Makes slices z-1..z+2 available.
    void MoveTo(int32_t z) {
        for (int32_t s = z - 1; s <= z + 2; ++s)
            if (held_[Ring(s)] != s) {
                Read(s, slices_[Ring(s)].data());
                held_[Ring(s)] = s;
            }
    }
    // Row r (from the range's first row) of slice z; readable 8 bytes past the last column.
    const uint8_t* Row(int32_t z, int32_t r) const { return slices_[Ring(z)].data() + size_t(r) * stride_; }

    double Value(int32_t x, int32_t y, int32_t z) const {
        const int32_t c = x - x0_, r = y - y0_;
        if (c < 0 || r < 0 || c >= columns_ || r >= rows_) return 0.0;
        return Row(z, r)[c] ? 255.0 : 0.0;
    }

    // The filter's gradient at a vertex: central differences, one-sided at the padded volume's faces.
    void Gradient(int32_t x, int32_t y, int32_t z, double g[3]) const {
        const int32_t v[3] = {x, y, z};
        const int32_t last[3] = {grid_.width, grid_.height, grid_.depth};
        for (int c = 0; c < 3; ++c) {
            int32_t lo[3] = {x, y, z}, hi[3] = {x, y, z};
            if (v[c] == -1) {
                hi[c] += 1;
                g[c] = Value(lo[0], lo[1], lo[2]) - Value(hi[0], hi[1], hi[2]);
            } else if (v[c] == last[c]) {
                lo[c] -= 1;
                g[c] = Value(lo[0], lo[1], lo[2]) - Value(hi[0], hi[1], hi[2]);
            } else {
                lo[c] -= 1;
                hi[c] += 1;
                g[c] = 0.5 * (Value(lo[0], lo[1], lo[2]) - Value(hi[0], hi[1], hi[2]));
            }
        }
    }

private:
    static size_t Ring(int32_t z) { return size_t(z & 3); }

    void Read(int32_t z, uint8_t* out) const {
        for (int32_t r = 0; r < rows_; ++r) {
            uint8_t* dst = out + size_t(r) * stride_;
            std::memset(dst, 0, size_t(columns_));
            const int32_t y = y0_ + r;
            if (z < 0 || z >= grid_.depth || y < 0 || y >= grid_.height) continue;
            const uint8_t* row = grid_.mask + (size_t(z) * size_t(grid_.height) + size_t(y)) * size_t(grid_.width);
            const int32_t first = std::max(0, -x0_), end = std::min(columns_, grid_.width - x0_);
            for (int32_t c = first; c < end; ++c) dst[c] = uint8_t((row[x0_ + c] >> bit_) & 1);
        }
    }

    const MaskGrid& grid_;
    int bit_;
    int32_t x0_, y0_, columns_, rows_;
    size_t stride_;
    std::vector<uint8_t> slices_[4];
    int32_t held_[4] = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
};

// The surface of the cell layers z0..z1-1 of `cells`: points in padded-volume indices, ids local to
// the slab. The ids of the points on x and y edges of its bottom and top planes let the slabs be
// joined: slot (axis * rows + y) * columns + x, -1 where no point is.
struct SlabSurface {
    std::vector<float> points, normals;
    std::vector<int32_t> triangles;
    std::vector<int32_t> bottom, top;
};

SlabSurface MeshCells(const MaskGrid& grid, int bit, const CellRange& cells, int32_t z0, int32_t z1) {
    SlabSurface out;
    SliceWindow voxels(grid, bit, cells);
    const int32_t columns = voxels.Columns(), rows = voxels.Rows();
    const size_t plane = size_t(rows) * size_t(columns);

    // Point ids of grid edges: x and y edges of the two planes of a layer (by plane parity, stamped
    // with their plane), z edges of the layer (stamped with it).
    struct Entry {
        int32_t stamp = INT32_MIN;
        int32_t id = -1;
    };
    std::vector<Entry> planeEdges[2][2] = {{std::vector<Entry>(plane), std::vector<Entry>(plane)},
                                           {std::vector<Entry>(plane), std::vector<Entry>(plane)}};
    std::vector<Entry> zEdges(plane);
    const vtkMarchingCubesTriangleCases* cases = vtkMarchingCubesTriangleCases::GetCases();
    constexpr uint64_t AllOnes = 0x0101010101010101ull;

    auto savePlane = [&](int32_t z, std::vector<int32_t>& ids) {
        ids.assign(2 * plane, -1);
        for (int axis = 0; axis < 2; ++axis)
            for (size_t s = 0; s < plane; ++s) {
                const Entry& e = planeEdges[size_t(z & 1)][size_t(axis)][s];
                if (e.stamp == z) ids[size_t(axis) * plane + s] = e.id;
            }
    };

    for (int32_t z = z0; z < z1; ++z) {
        voxels.MoveTo(z);
        for (int32_t r = 0; r + 1 < rows; ++r) {
            const uint8_t* rowsOf[4] = {voxels.Row(z, r), voxels.Row(z, r + 1), voxels.Row(z + 1, r), voxels.Row(z + 1, r + 1)};
            for (int32_t c = 0; c + 1 < columns;) {
                uint64_t w[4];
                for (int k = 0; k < 4; ++k) std::memcpy(&w[k], rowsOf[k] + c, 8);
                if (c + 8 <= columns && w[0] == w[1] && w[0] == w[2] && w[0] == w[3] && (w[0] == 0 || w[0] == AllOnes)) {
                    c += 7;  // cells c..c+6 have eight equal corners
                    continue;
                }
                const int index = rowsOf[0][c] | rowsOf[0][c + 1] << 1 | rowsOf[1][c + 1] << 2 | rowsOf[1][c] << 3 |
                                  rowsOf[2][c] << 4 | rowsOf[2][c + 1] << 5 | rowsOf[3][c + 1] << 6 | rowsOf[3][c] << 7;
                if (index == 0 || index == 255) {
                    ++c;
                    continue;
                }
                const int32_t x = cells.x0 + c, y = cells.y0 + r;
                const int* edge = cases[index].edges;
                for (; edge[0] > -1; edge += 3) {
                    int32_t ids[3];
                    for (int k = 0; k < 3; ++k) {
                        const int e = edge[k], from = EdgeFrom[e], axis = EdgeAxis[e];
                        const int32_t cx = c + CornerX[from], cy = r + CornerY[from], cz = z + CornerZ[from];
                        const size_t slot = size_t(cy) * size_t(columns) + size_t(cx);
                        Entry& entry = axis == 2 ? zEdges[slot] : planeEdges[size_t(cz & 1)][size_t(axis)][slot];
                        if (entry.stamp == cz) {
                            ids[k] = entry.id;
                            continue;
                        }
                        // A new point, as the filter makes it: the lower vertex plus t along the edge.
                        const int32_t lo[3] = {x + CornerX[from], y + CornerY[from], cz};
                        int32_t hi[3] = {lo[0], lo[1], lo[2]};
                        hi[axis] += 1;
                        const double sLo = voxels.Value(lo[0], lo[1], lo[2]), sHi = voxels.Value(hi[0], hi[1], hi[2]);
                        const double t = (Level - sLo) / (sHi - sLo);
                        double p[3] = {double(lo[0] + 1), double(lo[1] + 1), double(lo[2] + 1)};
                        p[axis] = p[axis] + t * 1.0;
                        double gLo[3], gHi[3], n[3];
                        voxels.Gradient(lo[0], lo[1], lo[2], gLo);
                        voxels.Gradient(hi[0], hi[1], hi[2], gHi);
                        for (int a = 0; a < 3; ++a) n[a] = gLo[a] + t * (gHi[a] - gLo[a]);
                        vtkMath::Normalize(n);
                        entry = {cz, int32_t(out.points.size() / 3)};
                        ids[k] = entry.id;
                        out.points.insert(out.points.end(), {float(p[0]), float(p[1]), float(p[2])});
                        out.normals.insert(out.normals.end(), {float(n[0]), float(n[1]), float(n[2])});
                    }
                    if (ids[0] != ids[1] && ids[0] != ids[2] && ids[1] != ids[2])
                        out.triangles.insert(out.triangles.end(), {ids[0], ids[1], ids[2]});
                }
                ++c;
            }
        }
        if (z == z0) savePlane(z0, out.bottom);
    }
    savePlane(z1, out.top);
    return out;
}

// Joins the slabs of one group in z order: a point on a shared plane that the slab below made is
// taken from it, so ids follow the order in which one pass over all cells would make the points.
// Returns the mesh in physical coordinates.
MeshPtr JoinSlabs(const MaskGrid& grid, std::vector<SlabSurface>& slabs) {
    size_t pointCount = 0, triangleCount = 0;
    for (const SlabSurface& s : slabs) {
        pointCount += s.points.size() / 3;
        triangleCount += s.triangles.size() / 3;
    }
    auto points = vtkSmartPointer<vtkFloatArray>::New();
    points->SetNumberOfComponents(3);
    points->SetNumberOfTuples(vtkIdType(pointCount));
    auto normals = vtkSmartPointer<vtkFloatArray>::New();
    normals->SetNumberOfComponents(3);
    normals->SetNumberOfTuples(vtkIdType(pointCount));
    auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
    offsets->SetNumberOfValues(vtkIdType(triangleCount + 1));
    connectivity->SetNumberOfValues(vtkIdType(triangleCount * 3));
    float* xyz = points->GetPointer(0);
    float* nxyz = normals->GetPointer(0);
    vtkTypeInt64* offsetOut = offsets->GetPointer(0);
    vtkTypeInt64* idOut = connectivity->GetPointer(0);

    vtkIdType next = 0;
    size_t triangles = 0;
    std::vector<vtkIdType> previous;  // joined ids of the slab below, by its local id
    for (size_t k = 0; k < slabs.size(); ++k) {
        SlabSurface& s = slabs[k];
        const size_t count = s.points.size() / 3;
        std::vector<vtkIdType> ids(count, -1);
        if (k > 0)
            for (size_t slot = 0; slot < s.bottom.size(); ++slot)
                if (s.bottom[slot] >= 0 && slabs[k - 1].top[slot] >= 0)
                    ids[size_t(s.bottom[slot])] = previous[size_t(slabs[k - 1].top[slot])];
        for (size_t i = 0; i < count; ++i) {
            if (ids[i] >= 0) continue;
            ids[i] = next;
            std::memcpy(xyz + 3 * next, s.points.data() + 3 * i, 3 * sizeof(float));
            std::memcpy(nxyz + 3 * next, s.normals.data() + 3 * i, 3 * sizeof(float));
            ++next;
        }
        for (size_t t = 0; t < s.triangles.size(); t += 3, ++triangles) {
            offsetOut[triangles] = vtkTypeInt64(3 * triangles);
            for (size_t j = 0; j < 3; ++j) idOut[3 * triangles + j] = ids[size_t(s.triangles[t + j])];
        }
        if (k > 0) {  // the slab below is no longer needed
            slabs[k - 1] = {};
        }
        previous = std::move(ids);
    }
    offsetOut[triangles] = vtkTypeInt64(3 * triangles);
    points->SetNumberOfTuples(next);
    normals->SetNumberOfTuples(next);

    auto out = MeshPtr::New();
    auto pts = vtkSmartPointer<vtkPoints>::New();
    pts->SetData(points);
    out->SetPoints(pts);
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity);
    out->SetPolys(polys);
    out->GetPointData()->SetNormals(normals);
    // From padded-volume indices to millimetres, by the same transform the filter applies.
    auto padded = vtkSmartPointer<vtkImageData>::New();
    padded->SetExtent(0, grid.width + 1, 0, grid.height + 1, 0, grid.depth + 1);
    padded->SetSpacing(grid.spacing);
    padded->SetOrigin(-grid.spacing[0], -grid.spacing[1], -grid.spacing[2]);
    vtkImageTransform::TransformPointSet(padded, out);
    return out;
}

// The slabs of one group and how their surfaces become its mesh.
struct GroupPlan {
    int bit = 0;
    CellRange cells{};
    std::vector<int32_t> cuts;  // slab k owns the cell layers cuts[k] .. cuts[k + 1] - 1
    std::vector<SlabSurface> slabs;

    size_t SlabCount() const { return cuts.empty() ? 0 : cuts.size() - 1; }
    void Mesh(const MaskGrid& grid, size_t k) { slabs[k] = MeshCells(grid, bit, cells, cuts[k], cuts[k + 1]); }
    MeshPtr Result(const MaskGrid& grid) {
        if (slabs.empty()) return MeshPtr::New();
        return JoinSlabs(grid, slabs);
    }
};

GroupPlan PlanGroup(const MaskGrid& grid, int bit, const VoxelBox& box, int slabs) {
    GroupPlan plan;
    plan.bit = bit;
    if (box.Empty() || grid.mask == nullptr || bit < 0 || bit > 7) return plan;
    plan.cells = CellsOf(grid, box);
    const int32_t layers = plan.cells.z1 - plan.cells.z0 + 1;
    slabs = std::clamp(slabs, 1, layers);
    for (int k = 0; k <= slabs; ++k) plan.cuts.push_back(plan.cells.z0 + int32_t(int64_t(layers) * k / slabs));
    plan.slabs.resize(size_t(slabs));
    return plan;
}

// Slabs of at least 32 cell layers, one per hardware thread. The result does not depend on it.
int DefaultSlabs(const VoxelBox& box) {
    const int32_t layers = box.Empty() ? 0 : box.z1 - box.z0 + 2;
    return std::min(WorkerCount(64), std::max(1, layers / 32));
}

// Runs every slab of every plan on the hardware threads, largest slabs first.
void MeshPlans(const MaskGrid& grid, std::vector<GroupPlan>& plans) {
    std::vector<std::pair<size_t, size_t>> tasks;  // plan, slab
    for (size_t p = 0; p < plans.size(); ++p)
        for (size_t k = 0; k < plans[p].SlabCount(); ++k) tasks.emplace_back(p, k);
    auto cellsOf = [&](const std::pair<size_t, size_t>& t) {
        const GroupPlan& plan = plans[t.first];
        return int64_t(plan.cells.x1 - plan.cells.x0 + 1) * (plan.cells.y1 - plan.cells.y0 + 1) *
               (plan.cuts[t.second + 1] - plan.cuts[t.second]);
    };
    std::stable_sort(tasks.begin(), tasks.end(), [&](const auto& a, const auto& b) { return cellsOf(a) > cellsOf(b); });
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < tasks.size(); i = next++) plans[tasks[i].first].Mesh(grid, tasks[i].second);
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < WorkerCount(int(tasks.size())); ++t) workers.emplace_back(work);
    work();
    for (auto& t : workers) t.join();
}

}  // namespace

MeshPtr MeshMaskGroup(const MaskGrid& grid, int bit, const VoxelBox& box, int slabs) {
    std::vector<GroupPlan> plans{PlanGroup(grid, bit, box, slabs)};
    MeshPlans(grid, plans);
    return plans[0].Result(grid);
}

MeshPtr MeshMaskGroup(const MaskGrid& grid, int bit, const VoxelBox& box) {
    return MeshMaskGroup(grid, bit, box, DefaultSlabs(box));
}

MeshPtr MeshMaskGroup(const MaskGrid& grid, int bit) {
    if (grid.mask == nullptr || bit < 0 || bit > 7) return MeshPtr::New();
    return MeshMaskGroup(grid, bit, GroupBoxes(grid)[size_t(bit)]);
}

std::vector<MeshPtr> MeshMaskGroups(const MaskGrid& grid, int groupCount) {
    groupCount = std::clamp(groupCount, 0, 8);
    const std::array<VoxelBox, 8> boxes = grid.mask && groupCount > 0 ? GroupBoxes(grid) : std::array<VoxelBox, 8>{};
    // The slabs of all groups share the threads, so small groups mesh side by side and a large
    // one is split; each thread holds the padded voxels of one slab at a time.
    std::vector<GroupPlan> plans;
    for (int g = 0; g < groupCount; ++g) plans.push_back(PlanGroup(grid, g, boxes[size_t(g)], DefaultSlabs(boxes[size_t(g)])));
    MeshPlans(grid, plans);
    std::vector<MeshPtr> meshes;
    for (GroupPlan& plan : plans) meshes.push_back(plan.Result(grid));
    return meshes;
}

}  // namespace mesh
