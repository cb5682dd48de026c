"""Builds a session through the command line from PNG folders written with Pillow, for the peer
checks of the dataset exports. Imported by the *_peer.py scripts."""
import os
import subprocess
import tempfile

import numpy as np
from PIL import Image

QUORVEL = os.path.join(os.environ["QUORVEL_BIN"], "quorvel")
WIDTH, HEIGHT, DEPTH = 37, 23, 11
SPACING = (0.7, 0.8, 2.5)
WINDOW = (-1000, 1000)
# PNG label value -> group name; 300 imports as 44 (its low 8 bits).
GROUPS = {1: "Liver", 2: "Tumor", 44: "Odd"}
IMPORT_VALUES = ["Liver=1", "Tumor=2", "Odd=300"]


def run(*args, expect=0):
    result = subprocess.run([QUORVEL, *args], capture_output=True, text=True)
    if result.returncode != expect:
        raise AssertionError(f"quorvel {' '.join(args)} -> {result.returncode}\n{result.stdout}\n{result.stderr}")
    return result.stdout


class Workspace:
    """A temporary folder holding the session `case.kiv` and the arrays it was made from:
    png[z, y, x] (the grey slices), labels[z, y, x] (PNG label values) and voxels (float32)."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.root = self._tmp.name
        rng = np.random.default_rng(7)
        self.png = rng.integers(0, 256, (DEPTH, HEIGHT, WIDTH), dtype=np.uint8)
        self.labels = rng.choice(np.array([0, 1, 2, 44], dtype=np.uint8), (DEPTH, HEIGHT, WIDTH))
        images, labels = self.path("src_images"), self.path("src_labels")
        os.makedirs(images)
        os.makedirs(labels)
        for z in range(DEPTH):
            Image.fromarray(self.png[z]).save(os.path.join(images, f"{z:03d}.png"))
            Image.fromarray(self.labels[z]).save(os.path.join(labels, f"{z:03d}.png"))
        with open(os.path.join(images, "volume_info.txt"), "w") as f:
            f.write(f"minValue={WINDOW[0]}\nmaxValue={WINDOW[1]}\norientation=2\n")
            f.write("".join(f"spacing{axis}={value}\n" for axis, value in zip("XYZ", SPACING)))
        # The import maps grey p to p / 255 * (max - min) + min in 32-bit floats.
        f32 = np.float32
        self.voxels = self.png.astype(f32) / f32(255) * f32(WINDOW[1] - WINDOW[0]) + f32(WINDOW[0])
        run("import", "images", images, "--out", self.path("plain.kiv"))
        values = sum((["--value", v] for v in IMPORT_VALUES), [])
        run("import", "labels", labels, self.path("plain.kiv"), "--out", self.path("case.kiv"), *values)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def close(self):
        self._tmp.cleanup()
