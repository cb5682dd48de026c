#include "mesh/mask_mesher.h"

#include <vtkCellArray.h>
#include <vtkIdList.h>
#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkMergePoints.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace mesh {
namespace {

int WorkerCount(int jobs) {
    const unsigned hw = std::thread::hardware_concurrency();
    return std::max(1, std::min(jobs, hw == 0 ? 4 : int(hw)));
}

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
                int32_t first = 0, last = int32_t(w) - 1;
                while (!(row[first] >> bit & 1)) ++first;
                while (!(row[last] >> bit & 1)) --last;
                Extend(boxes[size_t(bit)], first, last, y, z);
            }
        }
    return boxes;
}

}  // namespace

std::array<VoxelBox, 8> GroupBoxes(const MaskGrid& grid) {
    const int threads = WorkerCount(grid.depth);
    std::vector<std::array<VoxelBox, 8>> parts(static_cast<size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            parts[size_t(t)] = SlabBoxes(grid, int32_t(int64_t(grid.depth) * t / threads),
                                         int32_t(int64_t(grid.depth) * (t + 1) / threads));
        });
    for (auto& w : workers) w.join();
    std::array<VoxelBox, 8> boxes;
    for (const auto& p : parts)
        for (size_t b = 0; b < 8; ++b) Merge(boxes[b], p[b]);
    return boxes;
}

namespace {

// Merges marching cubes' points by the grid edge they lie on instead of by their coordinates:
// a lookup in a small table per plane instead of a bucket search. The filter walks the cubes
// plane by plane upwards, so the tables of three planes suffice; points at grid vertices, and any
// the tables cannot place, go to the coordinate search.
class GridEdgeLocator : public vtkMergePoints {
public:
    static GridEdgeLocator* New();
    vtkTypeMacro(GridEdgeLocator, vtkMergePoints);

    void SetDimensions(const int dims[3]) {
        for (int c = 0; c < 3; ++c) dims_[c] = dims[c];
        for (auto& axis : edges_)
            for (auto& plane : axis) plane.assign(size_t(dims[0]) * size_t(dims[1]), Entry{});
    }

    // The filter hands over the bounds of the grid in the coordinates it gives its points in
    // (index or physical), which places the grid.
    using vtkMergePoints::InitPointInsertion;
    int InitPointInsertion(vtkPoints* points, const double bounds[6], vtkIdType estimatedSize) override {
        for (int c = 0; c < 3; ++c) {
            origin_[c] = bounds[2 * c];
            const double spacing = dims_[c] > 1 ? (bounds[2 * c + 1] - bounds[2 * c]) / (dims_[c] - 1) : 1.0;
            inverseSpacing_[c] = spacing > 0 ? 1.0 / spacing : 1.0;
        }
        return vtkMergePoints::InitPointInsertion(points, bounds, estimatedSize);
    }

    int InsertUniquePoint(const double x[3], vtkIdType& ptId) override {
        // Grid coordinates; an edge point is off the grid along one axis only. Points lie inside
        // the grid's bounds, so adding 0.5 and truncating rounds.
        double f[3];
        int64_t index[3];
        int axis = -1;
        for (int c = 0; c < 3; ++c) {
            f[c] = (x[c] - origin_[c]) * inverseSpacing_[c];
            if (!(f[c] > -0.5)) return vtkMergePoints::InsertUniquePoint(x, ptId);
            index[c] = int64_t(f[c] + 0.5);
            if (std::abs(f[c] - double(index[c])) > 1e-6) axis = axis < 0 ? c : 3;
        }
        if (axis < 0 || axis == 3) return vtkMergePoints::InsertUniquePoint(x, ptId);  // a vertex, or no edge
        index[axis] = int64_t(f[axis]);  // the edge's lower end
        for (int c = 0; c < 3; ++c)
            if (index[c] >= dims_[c]) return vtkMergePoints::InsertUniquePoint(x, ptId);
        const int64_t plane = index[2];
        Entry& e = edges_[size_t(axis)][size_t(plane % 3)][size_t(index[1] * dims_[0] + index[0])];
        if (e.plane == plane) {
            ptId = e.id;
            return 0;
        }
        ptId = this->Points->InsertNextPoint(x);
        if (ptId <= INT32_MAX) e = {int32_t(plane), int32_t(ptId)};
        return 1;
    }

private:
    struct Entry {
        int32_t plane = -1;
        int32_t id = 0;
    };
    int dims_[3] = {0, 0, 0};
    double origin_[3] = {0, 0, 0}, inverseSpacing_[3] = {1, 1, 1};
    std::vector<Entry> edges_[3][3];  // by edge axis, then plane modulo 3; x + y * dims[0]
};
vtkStandardNewMacro(GridEdgeLocator);

// The voxels marching cubes sees for a group: its bounds with two empty voxels around them, so
// that every gradient next to the surface is a central difference as in the whole volume, but
// never beyond the one empty voxel that closes the surface at the volume's faces.
struct PaddedRange {
    int32_t x0, y0, z0, x1, y1, z1;  // volume indices, inclusive; -1 and width/height/depth = border
};

PaddedRange PadBox(const MaskGrid& grid, const VoxelBox& box) {
    return {std::max(box.x0 - 2, -1), std::max(box.y0 - 2, -1), std::max(box.z0 - 2, -1),
            std::min(box.x1 + 2, grid.width), std::min(box.y1 + 2, grid.height), std::min(box.z1 + 2, grid.depth)};
}

// Marching cubes over slices z0..z1 of the padded range, the group's voxels 255, all else 0.
MeshPtr MeshSlab(const MaskGrid& grid, int bit, const VoxelBox& box, const PaddedRange& r, int32_t z0, int32_t z1) {
    const int32_t bw = r.x1 - r.x0 + 1, bh = r.y1 - r.y0 + 1;
    const size_t rowBytes = size_t(bw), sliceBytes = rowBytes * size_t(bh);
    auto scalars = vtkSmartPointer<vtkUnsignedCharArray>::New();
    scalars->SetNumberOfComponents(1);
    scalars->SetNumberOfTuples(vtkIdType(sliceBytes * size_t(z1 - z0 + 1)));
    uint8_t* padded = scalars->GetPointer(0);
    const size_t w = size_t(grid.width), h = size_t(grid.height);
    const int32_t n = box.x1 - box.x0 + 1, left = box.x0 - r.x0, right = r.x1 - box.x1;
    for (int32_t z = z0; z <= z1; ++z) {
        uint8_t* slice = padded + sliceBytes * size_t(z - z0);
        if (z < box.z0 || z > box.z1) {
            std::memset(slice, 0, sliceBytes);
            continue;
        }
        std::memset(slice, 0, rowBytes * size_t(box.y0 - r.y0));
        std::memset(slice + rowBytes * size_t(box.y1 - r.y0 + 1), 0, rowBytes * size_t(r.y1 - box.y1));
        for (int32_t y = box.y0; y <= box.y1; ++y) {
            uint8_t* dst = slice + rowBytes * size_t(y - r.y0);
            const uint8_t* src = grid.mask + (size_t(z) * h + size_t(y)) * w + size_t(box.x0);
            std::memset(dst, 0, size_t(left));
            std::memset(dst + left + n, 0, size_t(right));
            for (int32_t x = 0; x < n; ++x) dst[left + x] = uint8_t(-int((src[x] >> bit) & 1));
        }
    }
    // Placed by its extent in the whole padded volume (index 0 = the border before voxel 0), whose
    // origin it shares: the filter then computes every coordinate from the same numbers as over the
    // whole volume, bit for bit, however the volume was cropped or split.
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetExtent(r.x0 + 1, r.x1 + 1, r.y0 + 1, r.y1 + 1, z0 + 1, z1 + 1);
    image->SetSpacing(grid.spacing);
    image->SetOrigin(-grid.spacing[0], -grid.spacing[1], -grid.spacing[2]);
    image->GetPointData()->SetScalars(scalars);

    auto locator = vtkSmartPointer<GridEdgeLocator>::New();
    const int dims[3] = {bw, bh, z1 - z0 + 1};
    locator->SetDimensions(dims);
    auto cubes = vtkSmartPointer<vtkMarchingCubes>::New();
    cubes->SetLocator(locator);
    cubes->SetInputData(image);
    cubes->ComputeNormalsOn();
    cubes->ComputeScalarsOff();  // every point would carry the contour value; nothing reads it
    cubes->SetValue(0, 127.0);
    cubes->Update();
    auto out = MeshPtr::New();
    out->ShallowCopy(cubes->GetOutput());
    return out;
}

uint64_t PlaneKey(float x, float y) {
    const float xy[2] = {x, y};
    uint64_t key;
    std::memcpy(&key, xy, sizeof key);
    return key;
}

// One slab's mesh and the z range (physical) its own cells cover; beyond it lie the ghost cells
// it was given only so that its gradients match the whole volume's.
struct Slab {
    MeshPtr mesh;
    double zLow = 0, zHigh = 0;
};

// Joins slabs meshed in z order: triangles of ghost cells are dropped, and the surface points on
// a shared plane, which both neighbours made alike, are taken once.
MeshPtr JoinSlabs(const std::vector<Slab>& slabs, double tolerance) {
    vtkIdType totalPoints = 0, totalCells = 0, totalIds = 0;
    for (const Slab& s : slabs) {
        totalPoints += s.mesh->GetNumberOfPoints();
        totalCells += s.mesh->GetNumberOfPolys();
        s.mesh->GetPolys()->ConvertTo64BitStorage();
        totalIds += s.mesh->GetPolys()->GetNumberOfConnectivityIds();
    }
    auto out = MeshPtr::New();
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    out->SetPoints(points);
    out->GetPointData()->CopyAllocate(slabs.front().mesh->GetPointData(), totalPoints);
    // Sized for every cell; trimmed to the kept ones at the end.
    auto offsets = vtkSmartPointer<vtkTypeInt64Array>::New();
    auto connectivity = vtkSmartPointer<vtkTypeInt64Array>::New();
    offsets->SetNumberOfValues(totalCells + 1);
    connectivity->SetNumberOfValues(totalIds);
    vtkTypeInt64* offsetOut = offsets->GetPointer(0);
    vtkTypeInt64* idOut = connectivity->GetPointer(0);
    vtkTypeInt64 written = 0;
    *offsetOut++ = 0;
    vtkIdType keptCells = 0;

    auto source = vtkSmartPointer<vtkIdList>::New(), target = vtkSmartPointer<vtkIdList>::New();
    std::unordered_map<uint64_t, vtkIdType> previousSeam;  // x,y -> joined id, on the plane below
    vtkIdType nextId = 0;
    for (size_t k = 0; k < slabs.size(); ++k) {
        vtkPolyData* slab = slabs[k].mesh;
        vtkDataArray* xyz = slab->GetPoints()->GetData();
        const vtkIdType count = slab->GetNumberOfPoints();
        std::vector<double> z(static_cast<size_t>(count));
        for (vtkIdType i = 0; i < count; ++i) z[size_t(i)] = xyz->GetComponent(i, 2);
        vtkCellArray* polys = slab->GetPolys();
        const vtkTypeInt64* cellOffsets = polys->GetOffsetsArray64()->GetPointer(0);
        const vtkTypeInt64* cellIds = polys->GetConnectivityArray64()->GetPointer(0);
        const vtkIdType cells = polys->GetNumberOfCells();
        const double low = slabs[k].zLow - tolerance, high = slabs[k].zHigh + tolerance;
        std::vector<char> keep(static_cast<size_t>(cells), 1);
        std::vector<vtkIdType> ids(static_cast<size_t>(count), -1);
        for (vtkIdType c = 0; c < cells; ++c) {
            for (vtkTypeInt64 j = cellOffsets[c]; j < cellOffsets[c + 1]; ++j)
                if (z[size_t(cellIds[j])] < low || z[size_t(cellIds[j])] > high) keep[size_t(c)] = 0;
            if (keep[size_t(c)])
                for (vtkTypeInt64 j = cellOffsets[c]; j < cellOffsets[c + 1]; ++j) ids[size_t(cellIds[j])] = 0;
        }
        std::unordered_map<uint64_t, vtkIdType> nextSeam;
        source->Reset();
        target->Reset();
        for (vtkIdType i = 0; i < count; ++i) {
            if (ids[size_t(i)] < 0) continue;  // only in ghost cells
            const float x = float(xyz->GetComponent(i, 0)), y = float(xyz->GetComponent(i, 1));
            if (k > 0 && std::abs(z[size_t(i)] - slabs[k].zLow) <= tolerance) {
                const auto found = previousSeam.find(PlaneKey(x, y));
                if (found != previousSeam.end()) {
                    ids[size_t(i)] = found->second;
                    continue;
                }
            }
            ids[size_t(i)] = nextId;
            source->InsertNextId(i);
            target->InsertNextId(nextId);
            if (k + 1 < slabs.size() && std::abs(z[size_t(i)] - slabs[k].zHigh) <= tolerance)
                nextSeam.emplace(PlaneKey(x, y), nextId);
            ++nextId;
        }
        previousSeam = std::move(nextSeam);
        points->GetData()->InsertTuples(target, source, xyz);
        // The filter's arrays (normals, scalars) may be unnamed: they are matched by position, in
        // which CopyAllocate made them.
        vtkPointData* from = slab->GetPointData();
        vtkPointData* to = out->GetPointData();
        for (int a = 0; a < from->GetNumberOfArrays() && a < to->GetNumberOfArrays(); ++a)
            to->GetAbstractArray(a)->InsertTuples(target, source, from->GetAbstractArray(a));
        for (vtkIdType c = 0; c < cells; ++c) {
            if (!keep[size_t(c)]) continue;
            for (vtkTypeInt64 j = cellOffsets[c]; j < cellOffsets[c + 1]; ++j) idOut[written++] = ids[size_t(cellIds[j])];
            *offsetOut++ = written;
            ++keptCells;
        }
    }
    offsets->Resize(keptCells + 1);
    connectivity->Resize(written);
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity);
    out->SetPolys(polys);
    return out;
}

}  // namespace

namespace {

// The marching cubes runs of one group and how their results become its mesh.
struct GroupPlan {
    int bit = 0;
    VoxelBox box;
    PaddedRange range{};
    std::vector<int32_t> cuts;  // slab k owns the cells between slices cuts[k] and cuts[k + 1]
    std::vector<Slab> slabs;

    size_t SlabCount() const { return cuts.empty() ? 0 : cuts.size() - 1; }
    // Slab k, with one ghost slice beyond each inner boundary so that the boundary slice gets its
    // central gradient.
    void Mesh(const MaskGrid& grid, size_t k) {
        const int32_t z0 = k == 0 ? cuts[0] : cuts[k] - 1;
        const int32_t z1 = k + 1 == SlabCount() ? cuts[k + 1] : cuts[k + 1] + 1;
        slabs[k] = {MeshSlab(grid, bit, box, range, z0, z1), cuts[k] * grid.spacing[2], cuts[k + 1] * grid.spacing[2]};
    }
    MeshPtr Result(const MaskGrid& grid) const {
        if (slabs.empty()) return MeshPtr::New();
        return slabs.size() == 1 ? slabs[0].mesh : JoinSlabs(slabs, grid.spacing[2] * 1e-3);
    }
};

GroupPlan PlanGroup(const MaskGrid& grid, int bit, const VoxelBox& box, int slabs) {
    GroupPlan plan;
    plan.bit = bit;
    plan.box = box;
    if (box.Empty() || grid.mask == nullptr || bit < 0 || bit > 7) return plan;
    plan.range = PadBox(grid, box);
    // Slabs share their boundary slices and hold at least 2 cells each.
    const int32_t cells = plan.range.z1 - plan.range.z0;
    slabs = std::clamp(slabs, 1, std::max(1, cells / 2));
    for (int k = 0; k <= slabs; ++k) plan.cuts.push_back(plan.range.z0 + int32_t(int64_t(cells) * k / slabs));
    plan.slabs.resize(size_t(slabs));
    return plan;
}

// Slabs of at least 32 slices, one per hardware thread.
int DefaultSlabs(const VoxelBox& box) {
    const int32_t slices = box.Empty() ? 0 : box.z1 - box.z0 + 5;
    return std::min(WorkerCount(64), std::max(1, slices / 32));
}

// Runs every slab of every plan on the hardware threads, largest slabs first.
void MeshPlans(const MaskGrid& grid, std::vector<GroupPlan>& plans) {
    std::vector<std::pair<size_t, size_t>> tasks;  // plan, slab
    for (size_t p = 0; p < plans.size(); ++p)
        for (size_t k = 0; k < plans[p].SlabCount(); ++k) tasks.emplace_back(p, k);
    auto cellsOf = [&](const std::pair<size_t, size_t>& t) {
        const GroupPlan& plan = plans[t.first];
        return int64_t(plan.range.x1 - plan.range.x0 + 1) * (plan.range.y1 - plan.range.y0 + 1) *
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
    for (const GroupPlan& plan : plans) meshes.push_back(plan.Result(grid));
    return meshes;
}

}  // namespace mesh
