#!/usr/bin/python3
"""Session files of a 512x512x300 volume against the plain file system, in turns in one run:

  - load (read and check the whole file, install it) against `cat FILE > /dev/null` from the page
    cache (goal <= 3.0)
  - save (durable: synced before it replaces the old file) against `dd bs=16M conv=fsync` writing
    the same bytes (goal <= 1.3)

  bench/session_vs_cat.py [BUILD_BIN] [PAIRS]   (default: build/bin, 9 pairs)

Prints the median times and the median of the per-pair ratios. Files live under /tmp/quorvel-bench-session.
"""
import os
import subprocess
import sys
import time

from peer_bench import D, H, W, BenchPaths

paths = BenchPaths("bench_session_file", "quorvel-bench-session")
pairs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
session = os.path.join(paths.work, "bench.kiv")
copy = os.path.join(paths.work, "dd.kiv")


def ours(*args):
    out = subprocess.run([paths.prog, *args], check=True, capture_output=True, text=True).stdout
    return float(out.split()[0])


def timed(command):
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def remove(path):
    if os.path.exists(path):
        os.remove(path)


median = lambda v: sorted(v)[len(v) // 2]
rows = {"load": ([], [], []), "save": ([], [], [])}
for _ in range(pairs):
    remove(session)
    save = ours("save", session, str(W), str(H), str(D))
    remove(copy)
    dd = timed(f"dd if={session} of={copy} bs=16M conv=fsync")
    load = ours("load", session)
    cat = timed(f"cat {session} > /dev/null")
    for name, a, b in (("save", save, dd), ("load", load, cat)):
        rows[name][0].append(a)
        rows[name][1].append(b)
        rows[name][2].append(a / b)
remove(copy)
size = os.path.getsize(session) / 1e6
for name, peer, goal in (("load", "cat", 3.0), ("save", "dd conv=fsync", 1.3)):
    a, b, r = rows[name]
    print(f"session {name} {W}x{H}x{D} ({size:.0f} MB): quorvel {median(a):.0f} ms, {peer} {median(b):.0f} ms, "
          f"ratio {median(r):.2f} (goal <= {goal})", flush=True)
