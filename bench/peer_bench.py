"""What the peer benchmark scripts share: where the built programs and the generated data live,
the data-present check, and timing a Python call."""
import os
import sys
import time

W, H, D = 512, 512, 300
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class BenchPaths:
    """The timing program (from argv[1] or build/bin) and raw volume/mask files under /tmp/NAME."""

    def __init__(self, program, work_name):
        bin_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin")
        self.prog = os.path.join(bin_dir, program)
        self.work = os.path.join("/tmp", work_name)
        os.makedirs(self.work, exist_ok=True)
        self.vol = os.path.join(self.work, "volume.raw")
        self.mask = os.path.join(self.work, "mask.raw")

    def have_data(self):
        return os.path.exists(self.vol) and os.path.getsize(self.vol) == W * H * D * 4 and os.path.exists(self.mask)


def median_ms(fn, runs):
    """Median wall time of `runs` calls of fn(), in ms."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000)
    return sorted(times)[len(times) // 2]
