#include "tools/parallel_size.h"
#include "tools/run_labels.h"

#include <cstring>
#include <numeric>

namespace tools {
namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// Appends the runs of one row. Whole 8-byte words that are all in or all out are skipped at once.
void RowRuns(const uint8_t* row, int32_t width, int32_t z, int32_t y, uint8_t bit, bool member,
             std::vector<VoxelRun>& out) {
    const uint64_t bits = kEveryByte * bit;
    int32_t x = 0;
    int32_t start = -1;
    while (x < width) {
        if (x + 8 <= width) {
            uint64_t word;
            std::memcpy(&word, row + x, 8);
            const uint64_t set = word & bits;
            const bool allIn = member ? set == bits : set == 0;
            const bool allOut = member ? set == 0 : set == bits;
            if (allIn) {
                if (start < 0) start = x;
                x += 8;
                continue;
            }
            if (allOut) {
                if (start >= 0) out.push_back({z, y, start, x - 1});
                start = -1;
                x += 8;
                continue;
            }
        }
        const bool in = ((row[x] & bit) != 0) == member;
        if (in && start < 0) start = x;
        if (!in && start >= 0) {
            out.push_back({z, y, start, x - 1});
            start = -1;
        }
        ++x;
    }
    if (start >= 0) out.push_back({z, y, start, width - 1});
}

int32_t Find(std::vector<int32_t>& parent, int32_t a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

void Unite(std::vector<int32_t>& parent, int32_t a, int32_t b) {
    a = Find(parent, a);
    b = Find(parent, b);
    // The smaller index stays the root, so a component's root is its first run.
    if (a < b) parent[b] = a;
    else if (b < a) parent[a] = b;
}

// Joins the runs of two rows that touch; `reach` 1 lets runs meet diagonally across x.
void JoinRows(const std::vector<VoxelRun>& runs, int64_t a0, int64_t a1, int64_t b0, int64_t b1, int32_t reach,
              std::vector<int32_t>& parent) {
    int64_t i = a0, j = b0;
    while (i < a1 && j < b1) {
        const VoxelRun& a = runs[size_t(i)];
        const VoxelRun& b = runs[size_t(j)];
        if (b.x1 + reach < a.x0) { ++j; continue; }
        if (a.x1 + reach < b.x0) { ++i; continue; }
        Unite(parent, int32_t(i), int32_t(j));
        if (a.x1 < b.x1) ++i;
        else ++j;
    }
}

}  // namespace

RunLabels LabelRuns(const uint8_t* mask, int32_t width, int32_t height, int32_t depth, uint8_t bit, bool member,
                    int connectivity) {
    RunLabels result;
    if (width <= 0 || height <= 0 || depth <= 0) return result;
    const size_t slice = size_t(width) * size_t(height);

    // Runs of each slice in parallel, then concatenated in slice order.
    std::vector<std::vector<VoxelRun>> perSlice(static_cast<size_t>(depth));
#pragma omp parallel for schedule(dynamic, 4) if (slice * size_t(depth) >= kParallelMinVoxels)
    for (int32_t z = 0; z < depth; ++z)
        for (int32_t y = 0; y < height; ++y)
            RowRuns(mask + size_t(z) * slice + size_t(y) * size_t(width), width, z, y, bit, member, perSlice[size_t(z)]);
    size_t total = 0;
    for (const auto& s : perSlice) total += s.size();
    result.runs.reserve(total);
    for (auto& s : perSlice) {
        result.runs.insert(result.runs.end(), s.begin(), s.end());
        std::vector<VoxelRun>().swap(s);
    }

    // rowStart[r] .. rowStart[r + 1]: the runs of row r = z * height + y.
    const int64_t rows = int64_t(depth) * height;
    std::vector<int64_t> rowStart(size_t(rows) + 1, 0);
    for (const VoxelRun& r : result.runs) ++rowStart[size_t(int64_t(r.z) * height + r.y) + 1];
    for (int64_t r = 0; r < rows; ++r) rowStart[size_t(r) + 1] += rowStart[size_t(r)];

    std::vector<int32_t> parent(result.runs.size());
    std::iota(parent.begin(), parent.end(), 0);
    const bool six = connectivity == 6, eighteen = connectivity == 18;
    auto join = [&](int64_t row, int32_t z, int32_t y, int32_t reach) {
        if (z < 0 || y < 0 || y >= height) return;
        const int64_t other = int64_t(z) * height + y;
        JoinRows(result.runs, rowStart[size_t(row)], rowStart[size_t(row) + 1], rowStart[size_t(other)],
                 rowStart[size_t(other) + 1], reach, parent);
    };
    for (int32_t z = 0; z < depth; ++z)
        for (int32_t y = 0; y < height; ++y) {
            const int64_t row = int64_t(z) * height + y;
            if (rowStart[size_t(row)] == rowStart[size_t(row) + 1]) continue;
            // Earlier rows that can touch this one: same slice one row up, and three rows of the
            // previous slice. Rows meeting at an edge connect diagonally only when the
            // connectivity allows a step in a third axis.
            const int32_t faceReach = six ? 0 : 1;
            join(row, z, y - 1, faceReach);
            join(row, z - 1, y, faceReach);
            if (!six) {
                const int32_t edgeReach = eighteen ? 0 : 1;
                join(row, z - 1, y - 1, edgeReach);
                join(row, z - 1, y + 1, edgeReach);
            }
        }

    result.component.resize(result.runs.size());
    std::vector<int32_t> idOfRoot(result.runs.size(), -1);
    for (size_t i = 0; i < result.runs.size(); ++i) {
        const int32_t root = Find(parent, int32_t(i));
        if (idOfRoot[size_t(root)] < 0) {
            idOfRoot[size_t(root)] = int32_t(result.sizes.size());
            result.sizes.push_back(0);
        }
        const int32_t id = idOfRoot[size_t(root)];
        result.component[i] = id;
        result.sizes[size_t(id)] += result.runs[i].x1 - result.runs[i].x0 + 1;
    }
    return result;
}

}  // namespace tools
