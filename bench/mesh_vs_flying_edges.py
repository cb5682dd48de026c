#!/usr/bin/python3
"""Times group meshing (marching cubes at 127 on the group's padded voxels) against VTK's
vtkDiscreteFlyingEdges3D on the same 512x512x300 mask in one run and prints the ratio, then the
time and peak memory of meshing all 8 groups.

  bench/mesh_vs_flying_edges.py [BUILD_BIN]   (default: build/bin)

The mask (8 organ-like groups: a liver-sized lobe, kidneys, spleen, vessels, a body outline
through every slice, a bone ring, nodules, lungs) is generated under /tmp/quorvel-bench-mesh and
reused. Our figure is the median in-process time of bench_mesh_generate (its time on one thread,
without the split into slabs, is shown beside it); the peer's is the median
time of its Update() on a ready 0/1 image of the same group (its preparation is not timed). Our
surfaces are closed where a group touches the volume's faces; for the body outline, which runs
through every slice, that adds two caps, so the peer is also timed on the mask with an empty
border, which gives it the same surface.
"""
import os
import subprocess

import numpy as np
from vtkmodules.util import numpy_support
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkFiltersGeneral import vtkDiscreteFlyingEdges3D

from peer_bench import D, H, W, BenchPaths, median_ms

paths = BenchPaths("bench_mesh_generate", "quorvel-bench-mesh")
SPACING = (0.7, 0.7, 1.5)


def ellipsoid(mask, bit, centre, radii, rng, wobble=0.08):
    cz, cy, cx = centre
    rz, ry, rx = radii
    z0, z1 = max(cz - rz - 2, 0), min(cz + rz + 3, D)
    y0, y1 = max(cy - ry - 2, 0), min(cy + ry + 3, H)
    x0, x1 = max(cx - rx - 2, 0), min(cx + rx + 3, W)
    z, y, x = np.ogrid[z0:z1, y0:y1, x0:x1]
    a, b = rng.uniform(0, 6.28, 2)
    bumps = 1 + wobble * np.sin(x / 9.0 + a) * np.cos(y / 11.0 + b) * np.sin(z / 7.0)
    inside = ((z - cz) / rz) ** 2 + ((y - cy) / ry) ** 2 + ((x - cx) / rx) ** 2 <= bumps
    mask[z0:z1, y0:y1, x0:x1] |= (inside * (1 << bit)).astype(np.uint8)


def make_mask():
    rng = np.random.default_rng(11)
    mask = np.zeros((D, H, W), np.uint8)
    ellipsoid(mask, 0, (150, 240, 180), (60, 75, 95), rng)                      # liver
    ellipsoid(mask, 1, (160, 300, 150), (35, 28, 22), rng)                      # kidneys
    ellipsoid(mask, 1, (160, 300, 360), (35, 28, 22), rng)
    ellipsoid(mask, 2, (140, 260, 350), (40, 40, 30), rng)                      # spleen
    for k in range(12):                                                         # vessels
        cy, cx = rng.integers(150, 360, 2)
        ellipsoid(mask, 3, (150, int(cy), int(cx)), (120, 4, 4), rng, 0.2)
    z, y, x = np.ogrid[0:D, 0:H, 0:W]                                            # body outline
    mask |= ((((y - 256) / 200.0) ** 2 + ((x - 256) / 230.0) ** 2 <= 1) * np.ones((D, 1, 1), bool) * 16).astype(np.uint8)
    ring = (((y - 330) ** 2 + (x - 256) ** 2) <= 40 ** 2) & (((y - 330) ** 2 + (x - 256) ** 2) >= 28 ** 2)
    mask |= (ring * np.ones((D, 1, 1), bool) * 32).astype(np.uint8)            # bone ring
    for k in range(200):                                                        # nodules
        c = (int(rng.integers(10, D - 10)), int(rng.integers(60, 450)), int(rng.integers(60, 450)))
        ellipsoid(mask, 6, c, (3, 4, 4), rng, 0.0)
    ellipsoid(mask, 7, (80, 220, 150), (70, 80, 60), rng)                       # lungs
    ellipsoid(mask, 7, (80, 220, 360), (70, 80, 60), rng)
    mask.tofile(paths.mask)


def ours(op, which, runs):
    out = subprocess.run([paths.prog, op, paths.mask, str(W), str(H), str(D), str(which), str(runs)],
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1]), float(out[2])


def peer_filter(mask, group, padded=False):
    """The peer on the group's 0/1 voxels; padded: with an empty border, so that, like ours, the
    surface is closed where the group touches the volume's faces."""
    bits = ((mask >> group) & 1).astype(np.uint8)
    if padded:
        bits = np.pad(bits, 1)
    image = vtkImageData()
    image.SetDimensions(bits.shape[2], bits.shape[1], bits.shape[0])
    image.SetSpacing(*SPACING)
    bits = np.ascontiguousarray(bits.ravel())
    image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(bits, deep=1))
    fe = vtkDiscreteFlyingEdges3D()
    fe.SetInputData(image)
    fe.SetValue(0, 1)
    fe.ComputeNormalsOn()
    fe.ComputeGradientsOff()
    fe.ComputeScalarsOff()
    return fe


if not (os.path.exists(paths.mask) and os.path.getsize(paths.mask) == W * H * D):
    make_mask()
mask = np.fromfile(paths.mask, np.uint8).reshape(D, H, W)

for group, title, padded in ((0, "liver-sized group", False), (4, "body outline through all slices", False),
                              (4, "body outline, peer also closed at the faces", True)):
    fe = peer_filter(mask, group, padded)

    def run():
        fe.Modified()
        fe.Update()

    b = median_ms(run, 5)
    a, tris, _ = ours("one", group, 5)
    single, _, _ = ours("slabs1", group, 5)
    print(f"mesh one group ({title}): ours {a:.0f} ms ({tris} triangles; one thread {single:.0f} ms), "
          f"vtkDiscreteFlyingEdges3D {b:.0f} ms ({fe.GetOutput().GetNumberOfPolys()} triangles), "
          f"ratio {a / b:.3f} (goal <= 1.5)", flush=True)

a, tris, peak = ours("all", 8, 3)
print(f"mesh all 8 groups: {a:.0f} ms, {tris} triangles, peak memory {peak:.0f} MB "
      f"(mask alone {W * H * D / 2**20:.0f} MB)", flush=True)
