#!/usr/bin/python3
"""NIfTI export of a 512x512x300 volume and its label against nibabel writing the same two
arrays to .nii, in turns on the same data; prints the median times and their ratio (goal <= 1.0).
Our export is durable (synced to disk before it replaces the old files), so nibabel is timed
twice: as it is, and followed by a sync of its two files and their folder, which is the same work.

  bench/dataset_nifti_vs_nibabel.py [BUILD_BIN] [PAIRS]   (default: build/bin, 9 pairs)

Only the writes are timed: our program loads the raw data before its clock starts, and nibabel
gets arrays already in file order (rows reversed, Fortran layout), so both write the same bytes.
Data is generated under /tmp/quorvel-bench-dataset and reused.
"""
import os
import subprocess
import sys
import time

import nibabel as nib
import numpy as np

from peer_bench import D, H, W, BenchPaths

paths = BenchPaths("bench_dataset_nifti", "quorvel-bench-dataset")
pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
prog, work, vol_path, mask_path = paths.prog, paths.work, paths.vol, paths.mask


def make_data():
    """Air around an elliptic body with noise; three nested label regions (bits 0, 1, 2)."""
    rng = np.random.default_rng(5)
    yy, xx = np.mgrid[0:H, 0:W].astype(np.float32)
    inside = ((xx - W / 2) / 220) ** 2 + ((yy - H / 2) / 170) ** 2 < 1
    base = np.where(inside, np.float32(40), np.float32(-1000))
    with open(vol_path, "wb") as vf, open(mask_path, "wb") as mf:
        for z in range(D):
            (base + rng.normal(0, 25, (H, W)).astype(np.float32)).tofile(vf)
            r = np.hypot(xx - 300, yy - 240) / (1 + abs(z - D / 2) / 40)
            bits = (r < 90).astype(np.uint8) | ((r < 60) << 1).astype(np.uint8) | ((r < 30) << 2).astype(np.uint8)
            bits.tofile(mf)


if not paths.have_data():
    make_data()
vol = np.fromfile(vol_path, np.float32).reshape(D, H, W)
mask = np.fromfile(mask_path, np.uint8).reshape(D, H, W)
labels = np.zeros(256, np.uint8)
for m in range(1, 256):
    labels[m] = min(m.bit_length(), 3)  # highest set bit's group exports 1, 2 or 3
image_array = np.asfortranarray(vol[:, ::-1, :].transpose(2, 1, 0))
label_array = np.asfortranarray(labels[mask][:, ::-1, :].transpose(2, 1, 0))
affine = np.array([[-0.7, 0, 0, (W - 1) * 0.7], [0, 0.7, 0, 0], [0, 0, 1.5, 0], [0, 0, 0, 1]])


def remove_outputs(*names):
    """Both sides write new files: truncating the previous ones would be timed otherwise."""
    for name in names:
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))


def sync(path, flags=os.O_RDONLY):
    fd = os.open(path, flags)
    os.fsync(fd)
    os.close(fd)


def nibabel_write(durable=False):
    remove_outputs("nib_0000.nii", "nib.nii")
    start = time.perf_counter()
    names = [os.path.join(work, "nib_0000.nii"), os.path.join(work, "nib.nii")]
    nib.Nifti1Image(image_array, affine).to_filename(names[0])
    nib.Nifti1Image(label_array, affine).to_filename(names[1])
    if durable:
        for name in names:
            sync(name)
        sync(work, os.O_RDONLY | os.O_DIRECTORY)
    return (time.perf_counter() - start) * 1000


def ours():
    remove_outputs("bench_0000.nii", "bench.nii")
    out = subprocess.run([prog, vol_path, mask_path, str(W), str(H), str(D), work],
                         check=True, capture_output=True, text=True).stdout
    return float(out.split()[0])


ratios, durable_ratios, our_times, peer_times, durable_times = [], [], [], [], []
for _ in range(pairs):
    a, b, c = ours(), nibabel_write(), nibabel_write(durable=True)
    our_times.append(a)
    peer_times.append(b)
    durable_times.append(c)
    ratios.append(a / b)
    durable_ratios.append(a / c)
median = lambda v: sorted(v)[len(v) // 2]
# Our files hold the same voxels as nibabel's.
ours_img, peer_img = nib.load(os.path.join(work, "bench_0000.nii")), nib.load(os.path.join(work, "nib_0000.nii"))
assert np.array_equal(np.asarray(ours_img.dataobj), np.asarray(peer_img.dataobj))
assert np.array_equal(np.asarray(nib.load(os.path.join(work, "bench.nii")).dataobj),
                      np.asarray(nib.load(os.path.join(work, "nib.nii")).dataobj))
print(f"NIfTI export {W}x{H}x{D} image+label: quorvel {median(our_times):.0f} ms; "
      f"nibabel {median(peer_times):.0f} ms, ratio {median(ratios):.2f}; "
      f"nibabel + sync {median(durable_times):.0f} ms, ratio {median(durable_ratios):.2f} (goal <= 1.0)")
