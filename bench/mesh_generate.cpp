// Timing program for group meshing, driven by bench/mesh_vs_flying_edges.py, which times VTK's
// vtkDiscreteFlyingEdges3D on the same mask and prints the ratio.
//   bench_mesh_generate one MASK.raw W H D GROUP RUNS -> median ms of meshing one group, triangles
//   bench_mesh_generate slabsN MASK.raw W H D GROUP RUNS -> the same with N slabs (1: no split)
//   bench_mesh_generate all MASK.raw W H D 8 RUNS     -> median ms of meshing groups 0..7, triangles,
//                                                        peak resident memory (MB) of the process
// Spacing is 0.7 x 0.7 x 1.5 mm.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_support.h"
#include "mesh/mask_mesher.h"

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: bench_mesh_generate one|slabsN|all MASK.raw W H D GROUP|COUNT RUNS\n");
        return 2;
    }
    const std::string op = argv[1];
    const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), d = std::atoi(argv[5]);
    const int which = std::atoi(argv[6]), runs = std::atoi(argv[7]);
    const std::vector<uint8_t> mask = bench::ReadRaw<uint8_t>(argv[2], size_t(w) * size_t(h) * size_t(d));
    const mesh::MaskGrid grid{mask.data(), w, h, d, {0.7, 0.7, 1.5}};
    vtkIdType triangles = 0;
    const auto ms = bench::TimeRuns(runs, [&](int) {
        triangles = 0;
        if (op == "one") {
            triangles = mesh::MeshMaskGroup(grid, which)->GetNumberOfPolys();
        } else if (op.rfind("slabs", 0) == 0) {
            const auto box = mesh::GroupBoxes(grid)[size_t(which)];
            triangles = mesh::MeshMaskGroup(grid, which, box, std::atoi(op.c_str() + 5))->GetNumberOfPolys();
        } else {
            for (const mesh::MeshPtr& m : mesh::MeshMaskGroups(grid, which)) triangles += m->GetNumberOfPolys();
        }
    });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.1f %lld %.0f\n", bench::Median(ms), static_cast<long long>(triangles), usage.ru_maxrss / 1024.0);
    return 0;
}
