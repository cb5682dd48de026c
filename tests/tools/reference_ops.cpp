/*
 * Provides slow, direct versions of the island search, closing, solidify, slice fill and
 * smoothing, each reading one bit t of a per-voxel byte mask laid out by Grid. Apart from Islands,
 * each returns a 0/1 vector of g.Count() entries and leaves the input mask as it is. Write then
 * merges such a result into a mask by apply mode, slice range and optional disc. Neighbour walks
 * go through ForEachNeighbour, and floods use a deque as a first-in, first-out queue. The tests
 * compare the fast tools against these results bit for bit.
 */
#include "reference_ops.h"

#include <deque>

namespace reference {
namespace {

// True when the voxel has any of the bits in t set.
bool In(const std::vector<uint8_t>& mask, size_t i, uint8_t t) { return (mask[i] & t) != 0; }

// Calls visit(n) for the in-volume neighbours of voxel i in the 3x3x3 cube, z outer and x inner,
// keeping those with at most `maxAxes` non-zero offsets (1: faces, 2: and edges, 3: all).
template <typename Visit>
void ForEachNeighbour(Grid g, size_t i, int maxAxes, Visit visit) {
    // x varies fastest, then y, then z. With w = 6 and h = 5, index 37 gives x = 37 % 6 = 1, y = 6
    // % 5 = 1 and z = 37 / 30 = 1.
    const int x = int(i % g.w), y = int(i / g.w % g.h), z = int(i / (size_t(g.w) * g.h));
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // axes is 1 for a face, 2 for an edge and 3 for a corner. maxAxes 1, 2 and 3
                // therefore yield 6, 18 or 26 neighbours. The Inside test stops a step off the end
                // of a row or slice from wrapping to the next one.
                const int axes = (dx != 0) + (dy != 0) + (dz != 0);
                if (axes == 0 || axes > maxAxes || !g.Inside(x + dx, y + dy, z + dz)) continue;
                visit(g.Index(x + dx, y + dy, z + dz));
            }
}

}  // namespace

// Finds 26-connected components of bit t in the order their first voxel appears in index order.
// Each island lists its voxels in breadth-first order, which is why the test sorts them.
std::vector<std::vector<int32_t>> Islands(const std::vector<uint8_t>& mask, Grid g, uint8_t t) {
    std::vector<std::vector<int32_t>> islands;
    std::vector<bool> visited(g.Count(), false);
    // Voxels are marked visited when queued, so each member joins exactly one island once.
    for (size_t start = 0; start < g.Count(); ++start) {
        if (visited[start] || !In(mask, start, t)) continue;
        std::vector<int32_t> island{int32_t(start)};
        std::deque<size_t> queue{start};
        visited[start] = true;
        while (!queue.empty()) {
            const size_t i = queue.front();
            queue.pop_front();
            ForEachNeighbour(g, i, 3, [&](size_t n) {
                if (visited[n] || !In(mask, n, t)) return;
                visited[n] = true;
                island.push_back(int32_t(n));
                queue.push_back(n);
            });
        }
        islands.push_back(island);
    }
    return islands;
}

// Dilates by a Euclidean ball of radius r, then erodes by the same ball. In slice scope rz is 0,
// so the ball is a disc and both passes stay in slice z. With r = 1 the ball has 7 offsets,
// because the edge offsets have squared length 2, which exceeds 1.
std::vector<uint8_t> Closing(const std::vector<uint8_t>& mask, Grid g, uint8_t t, int r, bool sliceOnly, int z) {
    const int z0 = sliceOnly ? z : 0, z1 = sliceOnly ? z + 1 : g.d;
    const int rz = sliceOnly ? 0 : r;
    // D holds the dilation and E the result. Slices outside z0 to z1 stay 0 in E.
    std::vector<uint8_t> D(g.Count(), 0), E(g.Count(), 0);
    for (int zz = z0; zz < z1; ++zz)
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                if (!In(mask, g.Index(x, y, zz), t)) continue;
                for (int dz = -rz; dz <= rz; ++dz)
                    for (int dy = -r; dy <= r; ++dy)
                        for (int dx = -r; dx <= r; ++dx)
                            if (dx * dx + dy * dy + dz * dz <= r * r && g.Inside(x + dx, y + dy, zz + dz))
                                D[g.Index(x + dx, y + dy, zz + dz)] = 1;
            }
    for (int zz = z0; zz < z1; ++zz)
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                // Offsets outside the volume count as covered, so a face of the volume never
                // erodes a voxel next to it. The loops stop at the first uncovered offset.
                bool all = true;
                for (int dz = -rz; dz <= rz && all; ++dz)
                    for (int dy = -r; dy <= r && all; ++dy)
                        for (int dx = -r; dx <= r && all; ++dx)
                            if (dx * dx + dy * dy + dz * dz <= r * r)
                                all = !g.Inside(x + dx, y + dy, zz + dz) || D[g.Index(x + dx, y + dy, zz + dz)];
                E[g.Index(x, y, zz)] = all;
            }
    return E;
}

// Every non-member on any of the six faces seeds the outside, which then floods through
// non-members. c of 6 or 18 limits the steps to faces or to faces and edges, and any other c uses
// all 26. The result is every member plus every non-member the flood never reached.
std::vector<uint8_t> Solidify3d(const std::vector<uint8_t>& mask, Grid g, uint8_t t, int c) {
    std::vector<uint8_t> outside(g.Count(), 0);
    std::deque<size_t> queue;
    auto reach = [&](size_t i) {
        if (!In(mask, i, t) && !outside[i]) {
            outside[i] = 1;
            queue.push_back(i);
        }
    };
    auto seed = [&](int x, int y, int z) { reach(g.Index(x, y, z)); };
    for (int z = 0; z < g.d; ++z)
        for (int y = 0; y < g.h; ++y) seed(0, y, z), seed(g.w - 1, y, z);
    for (int z = 0; z < g.d; ++z)
        for (int x = 0; x < g.w; ++x) seed(x, 0, z), seed(x, g.h - 1, z);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) seed(x, y, 0), seed(x, y, g.d - 1);
    while (!queue.empty()) {
        const size_t i = queue.front();
        queue.pop_front();
        ForEachNeighbour(g, i, c == 6 ? 1 : c == 18 ? 2 : 3, reach);
    }
    std::vector<uint8_t> R(g.Count());
    for (size_t i = 0; i < R.size(); ++i) R[i] = In(mask, i, t) || !outside[i];
    return R;
}

// Works on slice z in 2D with 4-connected steps. Non-members reached from the border are marked
// outside. Each remaining region of zeros is a hole, filled when limit is negative or the hole has
// at most limit cells. R also sets the slice's members and stays 0 on every other slice.
std::vector<uint8_t> SliceFill(const std::vector<uint8_t>& mask, Grid g, uint8_t t, int z, int limit) {
    std::vector<uint8_t> R(g.Count(), 0);
    std::vector<uint8_t> state(size_t(g.w) * g.h, 0);  // 1 member, 2 outside, 3 seen hole
    auto at = [&](int x, int y) -> uint8_t& { return state[size_t(y) * g.w + x]; };
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) at(x, y) = In(mask, g.Index(x, y, z), t) ? 1 : 0;
    // Takes its queue by value and returns the start cells plus every cell it marked. Cells are
    // marked when queued, so none is counted twice.
    auto flood = [&](std::deque<std::pair<int, int>> queue, uint8_t mark) {
        std::vector<std::pair<int, int>> reached(queue.begin(), queue.end());
        while (!queue.empty()) {
            auto [x, y] = queue.front();
            queue.pop_front();
            const int steps[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
            for (auto& s : steps) {
                const int nx = x + s[0], ny = y + s[1];
                if (nx < 0 || ny < 0 || nx >= g.w || ny >= g.h || at(nx, ny) != 0) continue;
                at(nx, ny) = mark;
                queue.push_back({nx, ny});
                reached.push_back({nx, ny});
            }
        }
        return reached;
    };
    std::deque<std::pair<int, int>> border;
    auto seed = [&](int x, int y) {
        if (at(x, y) == 0) {
            at(x, y) = 2;
            border.push_back({x, y});
        }
    };
    for (int x = 0; x < g.w; ++x) seed(x, 0), seed(x, g.h - 1);
    for (int y = 0; y < g.h; ++y) seed(0, y), seed(g.w - 1, y);
    flood(border, 2);
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            if (at(x, y) == 1) R[g.Index(x, y, z)] = 1;
            if (at(x, y) != 0) continue;
            // The start cell is marked before the flood, which only marks neighbours. Without this
            // the flood would step back into the start cell and count it twice.
            at(x, y) = 3;
            const auto hole = flood({{x, y}}, 3);
            if (limit < 0 || int(hole.size()) <= limit)
                for (auto [hx, hy] : hole) R[g.Index(hx, hy, z)] = 1;
        }
    return R;
}

// Each pass counts set neighbours in the 3x3 square (slice) or 3x3x3 cube (volume) and sets the
// voxel when the count reaches 5 or 13. Neighbours outside the volume count as unset. Every pass
// reads only cur and writes next, so updates within a pass do not affect each other. Slices
// outside z0 to z1 keep their original bit.
std::vector<uint8_t> Smoothing(const std::vector<uint8_t>& mask, Grid g, uint8_t t, int iterations, bool sliceOnly,
                               int z) {
    std::vector<uint8_t> cur(g.Count());
    for (size_t i = 0; i < cur.size(); ++i) cur[i] = In(mask, i, t);
    const int z0 = sliceOnly ? z : 0, z1 = sliceOnly ? z + 1 : g.d;
    const int rz = sliceOnly ? 0 : 1, threshold = sliceOnly ? 5 : 13;
    for (int k = 0; k < iterations; ++k) {
        std::vector<uint8_t> next = cur;
        for (int zz = z0; zz < z1; ++zz)
            for (int y = 0; y < g.h; ++y)
                for (int x = 0; x < g.w; ++x) {
                    int count = 0;
                    for (int dz = -rz; dz <= rz; ++dz)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                if ((dx || dy || dz) && g.Inside(x + dx, y + dy, zz + dz))
                                    count += cur[g.Index(x + dx, y + dy, zz + dz)];
                    next[g.Index(x, y, zz)] = count >= threshold;
                }
        cur = next;
    }
    return cur;
}

// Merges result r into bit t for slices z0 to z1. When discRadius is at least 1, only voxels
// within that distance of (cx, cy) change, and a centre of -1 means the middle of that axis.
void Write(std::vector<uint8_t>& mask, Grid g, uint8_t t, uint8_t V, int mode, const std::vector<uint8_t>& r, int z0,
           int z1, int cx, int cy, int discRadius) {
    if (cx == -1) cx = g.w / 2;
    if (cy == -1) cy = g.h / 2;
    for (int z = z0; z < z1; ++z)
        for (int y = 0; y < g.h; ++y)
            for (int x = 0; x < g.w; ++x) {
                if (discRadius >= 1 && (x - cx) * (x - cx) + (y - cy) * (y - cy) > discRadius * discRadius) continue;
                uint8_t& m = mask[g.Index(x, y, z)];
                const bool one = r[g.Index(x, y, z)];
                // Modes: 0 sets t where r is set and no V bit is present; 1 sets t wherever r is
                // set; 2 replaces (for example m = 0x6, V = 0x3, t = 0x1 with r set gives 0x5) and
                // clears t where r is unset; 3 adds t only where a V bit exists; 4 swaps V bits
                // for t. Any other mode leaves the mask unchanged.
                switch (mode) {
                case 0: if (one && !(m & V)) m |= t; break;
                case 1: if (one) m |= t; break;
                case 2: m = one ? uint8_t((m & ~V) | t) : uint8_t(m & ~t); break;
                case 3: if (one && (m & V)) m |= t; break;
                case 4: if (one && (m & V)) m = uint8_t((m & ~V) | t); break;
                }
            }
}

}  // namespace reference
