#include "mesh/mask_mesher.h"

#include <vtkImageData.h>
#include <vtkMarchingCubes.h>
#include <vtkPointData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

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
            uint8_t any = 0;
            for (size_t x = 0; x < w; ++x) any |= row[x];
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

MeshPtr MeshMaskGroup(const MaskGrid& grid, int bit, const VoxelBox& box) {
    auto out = MeshPtr::New();
    if (box.Empty() || grid.mask == nullptr || bit < 0 || bit > 7) return out;
    // The group's bounds plus one empty voxel on every side.
    const int32_t bw = box.x1 - box.x0 + 3, bh = box.y1 - box.y0 + 3, bd = box.z1 - box.z0 + 3;
    const size_t rowBytes = size_t(bw), sliceBytes = rowBytes * size_t(bh);
    auto scalars = vtkSmartPointer<vtkUnsignedCharArray>::New();
    scalars->SetNumberOfComponents(1);
    scalars->SetNumberOfTuples(vtkIdType(sliceBytes * size_t(bd)));
    uint8_t* padded = scalars->GetPointer(0);
    std::memset(padded, 0, sliceBytes);                            // first border slice
    std::memset(padded + sliceBytes * size_t(bd - 1), 0, sliceBytes);  // last border slice
    const size_t w = size_t(grid.width), h = size_t(grid.height);
    for (int32_t z = box.z0; z <= box.z1; ++z) {
        uint8_t* slice = padded + sliceBytes * size_t(z - box.z0 + 1);
        std::memset(slice, 0, rowBytes);
        std::memset(slice + rowBytes * size_t(bh - 1), 0, rowBytes);
        for (int32_t y = box.y0; y <= box.y1; ++y) {
            uint8_t* dst = slice + rowBytes * size_t(y - box.y0 + 1);
            const uint8_t* src = grid.mask + (size_t(z) * h + size_t(y)) * w + size_t(box.x0);
            dst[0] = 0;
            dst[bw - 1] = 0;
            const int32_t n = box.x1 - box.x0 + 1;
            for (int32_t x = 0; x < n; ++x) dst[x + 1] = uint8_t(-int((src[x] >> bit) & 1));
        }
    }
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(bw, bh, bd);
    image->SetSpacing(grid.spacing);
    image->SetOrigin((box.x0 - 1) * grid.spacing[0], (box.y0 - 1) * grid.spacing[1], (box.z0 - 1) * grid.spacing[2]);
    image->GetPointData()->SetScalars(scalars);

    auto cubes = vtkSmartPointer<vtkMarchingCubes>::New();
    cubes->SetInputData(image);
    cubes->ComputeNormalsOn();
    cubes->SetValue(0, 127.0);
    cubes->Update();
    out->ShallowCopy(cubes->GetOutput());
    return out;
}

MeshPtr MeshMaskGroup(const MaskGrid& grid, int bit) {
    if (grid.mask == nullptr || bit < 0 || bit > 7) return MeshPtr::New();
    return MeshMaskGroup(grid, bit, GroupBoxes(grid)[size_t(bit)]);
}

std::vector<MeshPtr> MeshMaskGroups(const MaskGrid& grid, int groupCount) {
    groupCount = std::clamp(groupCount, 0, 8);
    std::vector<MeshPtr> meshes(static_cast<size_t>(groupCount));
    if (groupCount == 0) return meshes;
    const std::array<VoxelBox, 8> boxes = grid.mask ? GroupBoxes(grid) : std::array<VoxelBox, 8>{};
    // Largest groups first, so the threads finish close together.
    std::vector<int> order(static_cast<size_t>(groupCount));
    for (int g = 0; g < groupCount; ++g) order[size_t(g)] = g;
    auto volumeOf = [&](int g) {
        const VoxelBox& b = boxes[size_t(g)];
        return b.Empty() ? 0.0 : double(b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1) * (b.z1 - b.z0 + 1);
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return volumeOf(a) > volumeOf(b); });
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < order.size(); i = next++)
            meshes[size_t(order[i])] = MeshMaskGroup(grid, order[i], boxes[size_t(order[i])]);
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < WorkerCount(groupCount); ++t) workers.emplace_back(work);
    work();
    for (auto& t : workers) t.join();
    return meshes;
}

}  // namespace mesh
