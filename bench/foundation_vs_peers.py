#!/usr/bin/python3
"""Times the volume core against its peers on the same data in one run and prints the ratios.

  bench/foundation_vs_peers.py [BUILD_BIN]   (default: build/bin)

Data (a 512x512x300 CT-like volume and a mask with a few blobs) is generated under
/tmp/quorvel-bench and reused.
"""
import os
import subprocess

import numpy as np

from peer_bench import D, H, W, BenchPaths, median_ms

paths = BenchPaths("bench_foundation", "quorvel-bench")
prog, work, vol_path, mask_path = paths.prog, paths.work, paths.vol, paths.mask


def make_data():
    rng = np.random.default_rng(11)
    z, y, x = np.ogrid[0:D, 0:H, 0:W]
    body = ((x - 256) ** 2 + (y - 256) ** 2 < 200 ** 2).astype(np.float32)
    vol = (-1000 + body * 1040).astype(np.float32) * np.ones((D, 1, 1), np.float32)
    vol += rng.normal(0, 30, size=(D, H, W)).astype(np.float32)
    mask = np.zeros((D, H, W), np.uint8)
    for bit, (cz, cy, cx, r) in enumerate([(150, 250, 250, 60), (160, 280, 270, 50), (100, 180, 320, 40)]):
        blob = (z - cz) ** 2 + (y - cy) ** 2 + (x - cx) ** 2 < r * r
        mask[blob] |= np.uint8(1 << bit)
        vol[blob] += 300
    vol.tofile(vol_path)
    mask.tofile(mask_path)


def run(*args):
    return subprocess.run([prog, *map(str, args)], check=True, capture_output=True, text=True).stdout.split()


if not paths.have_data():
    make_data()

vol = np.fromfile(vol_path, np.float32)
lo, hi = -100.0, 400.0

# Threshold, whole volume, Outside mode into group 0 with groups 0..2 visible.
def numpy_threshold():
    mask = np.zeros(vol.shape, np.uint8)
    passed = (vol >= lo) & (vol <= hi)
    sel = passed & ((mask & np.uint8(0b111)) == 0)
    mask[sel] |= np.uint8(1)

ours = float(run("threshold", vol_path, W, H, D, lo, hi)[0])
peer = median_ms(numpy_threshold, 7)
print(f"threshold 512x512x300: ours {ours:.1f} ms, numpy {peer:.1f} ms, ratio {ours / peer:.3f} (goal <= 0.5)")

ms = float(run("render", vol_path, mask_path, W, H, D)[0])
print(f"RenderSliceImage 512x512, 3 overlapping groups: {ms:.3f} ms (goal <= 1 ms)")

held, plain, push_ms = run("undo", mask_path, W, H, D)
print(f"undo: 10 snapshots hold {int(held)} bytes vs {int(plain)} for plain copies, "
      f"ratio {int(held) / int(plain):.5f} (goal <= 0.1); {float(push_ms):.1f} ms per push")

kiv = os.path.join(work, "session.kiv")
ours, peer, ratio = map(float, run("session", vol_path, mask_path, W, H, D, kiv))
print(f"session save+load 512x512x300 ({os.path.getsize(kiv) >> 20} MB): ours {ours:.0f} ms, "
      f"cp {peer:.0f} ms, paired ratio {ratio:.2f} (goal <= 1.5)")
os.remove(kiv)
