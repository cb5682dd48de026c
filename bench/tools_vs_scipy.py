#!/usr/bin/python3
"""Times the mask tools against scipy.ndimage on the same data in one run and prints the ratios.

  bench/tools_vs_scipy.py [BUILD_BIN]   (default: build/bin)

Data (a 512x512x300 CT-like volume and a group of a few hundred solid and hollow balls) is
generated under /tmp/quorvel-bench-tools and reused. Our figure is the median of the in-process
time of bench_tools_ops; scipy's is the median time of the call in this process.
"""
import os
import subprocess

import numpy as np
from scipy import ndimage

from peer_bench import D, H, W, BenchPaths, median_ms

paths = BenchPaths("bench_tools_ops", "quorvel-bench-tools")
prog, work, vol_path, mask_path = paths.prog, paths.work, paths.vol, paths.mask


def make_data():
    rng = np.random.default_rng(5)
    z, y, x = np.ogrid[0:D, 0:H, 0:W]
    body = (x - 256) ** 2 + (y - 256) ** 2 < 200 ** 2
    vol = np.where(body, np.float32(40), np.float32(-1000)) * np.ones((D, 1, 1), np.float32)
    vol += rng.normal(0, 10, size=(D, H, W)).astype(np.float32)
    mask = np.zeros((D, H, W), np.uint8)
    # A few hundred solid balls of radius 2..12 and a few hollow ones with cavities to fill.
    for k in range(400):
        r = int(rng.integers(2, 13))
        cz, cy, cx = (int(rng.integers(r, n - r)) for n in (D, H, W))
        zs, ys, xs = slice(cz - r, cz + r + 1), slice(cy - r, cy + r + 1), slice(cx - r, cx + r + 1)
        dz, dy, dx = np.ogrid[-r:r + 1, -r:r + 1, -r:r + 1]
        dist2 = dz * dz + dy * dy + dx * dx
        shape = dist2 <= r * r
        if k % 50 == 0:
            shape &= dist2 >= (r - 2) ** 2
        mask[zs, ys, xs] |= shape.astype(np.uint8)
    vol[mask == 1] = 50
    vol.tofile(vol_path)
    mask.tofile(mask_path)


def ours(op, runs):
    out = subprocess.run([prog, op, vol_path, mask_path, str(W), str(H), str(D), str(runs)], check=True,
                         capture_output=True, text=True).stdout
    return float(out.split()[0])


if not paths.have_data():
    make_data()

group = np.fromfile(mask_path, np.uint8).reshape(D, H, W) & 1 == 1
zz, yy, xx = np.mgrid[-4:5, -4:5, -4:5]
ball4 = xx * xx + yy * yy + zz * zz <= 16
islands = ndimage.label(group, structure=np.ones((3, 3, 3)))[1]

volume_data = np.fromfile(vol_path, np.float32).reshape(D, H, W)


def grow_peer():
    """What the one-shot grow gives when its step and support rules do not bind: the components of
    the in-range voxels (0..100, face neighbours) that hold a seed, plus the seeds."""
    inside = (volume_data >= 0) & (volume_data <= 100)
    labels = ndimage.label(inside)[0]
    seeded = np.unique(labels[group])
    return np.isin(labels, seeded[seeded > 0]) | group


rows = [
    ("islands", f"ApplyIslands ({islands} islands) vs ndimage.label 3x3x3", 5,
     lambda: ndimage.label(group, structure=np.ones((3, 3, 3))), 3, 0.3),
    ("closing4", "3D closing r=4 vs ndimage.binary_closing (same ball)", 3,
     lambda: ndimage.binary_closing(group, structure=ball4), 1, 0.1),
    ("solidify6", "3D solidify 6-conn vs ndimage.binary_fill_holes", 3,
     lambda: ndimage.binary_fill_holes(group), 3, 0.5),
    ("grow", "one-shot region grow (body of ~37M voxels) vs ndimage.label, seeded components", 3,
     grow_peer, 3, 0.5),
]
for op, title, our_runs, peer, peer_runs, goal in rows:
    a = ours(op, our_runs)
    b = median_ms(peer, peer_runs)
    print(f"{title}: ours {a:.0f} ms, scipy {b:.0f} ms, ratio {a / b:.3f} (goal <= {goal})", flush=True)

print(f"3D smoothing Strong 512x512x300: {ours('smoothing', 3):.0f} ms", flush=True)
