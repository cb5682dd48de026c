"""Pillow reads what `quorvel export png` writes as 8-bit grey slices with the expected grey and
label values, and a "Current" export with its info file loads back with the same geometry."""
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_session import DEPTH, HEIGHT, WIDTH, WINDOW, Workspace, run  # noqa: E402

EXPORT_VALUES = ["--value", "Liver=1", "--value", "Tumor=0", "--value", "Odd=300"]


def read_stack(folder, count):
    slices = []
    for z in range(count):
        with Image.open(os.path.join(folder, f"{z:03d}.png")) as im:
            assert im.mode == "L", (folder, z, im.mode)
            slices.append(np.asarray(im))
    assert not os.path.exists(os.path.join(folder, f"{count:03d}.png"))
    return np.stack(slices)


def session_info(path):
    lines = run("session", "info", path).splitlines()
    return {k: v for k, v in (line.split("=", 1) for line in lines) if not k.startswith("group")}


def main():
    ws = Workspace()
    try:
        images, labels = ws.path("Images"), ws.path("Labels")
        run("export", "png", ws.path("case.kiv"), "--mode", "current", "--images", images, "--labels", labels,
            "--info", *EXPORT_VALUES)
        grey = read_stack(images, DEPTH)
        assert grey.shape == (DEPTH, HEIGHT, WIDTH)
        # Grey level of the display window, in 32-bit floats, truncated.
        f32 = np.float32
        scaled = (ws.voxels - f32(WINDOW[0])) / f32(WINDOW[1] - WINDOW[0]) * f32(255)
        assert np.array_equal(grey, np.clip(np.trunc(scaled), 0, 255).astype(np.uint8))
        assert np.abs(grey.astype(int) - ws.png).max() <= 1
        # Tumor exports 0 (left out); Odd exports 300, written as its low 8 bits.
        expected = np.vectorize({0: 0, 1: 1, 2: 0, 44: 44}.get)(ws.labels)
        assert np.array_equal(read_stack(labels, DEPTH), expected)

        # The folder loads back with the size, spacing, orientation and window of the session.
        run("import", "images", images, "--out", ws.path("reloaded.kiv"))
        before, after = session_info(ws.path("case.kiv")), session_info(ws.path("reloaded.kiv"))
        assert before == after, (before, after)
        assert after["orientation"] == "2" and after["minValue"] == "-1000"

        for mode, depth in (("2d128", DEPTH), ("3d128", 128)):
            out_images, out_labels = ws.path(mode, "Images"), ws.path(mode, "Labels")
            run("export", "png", ws.path("case.kiv"), "--mode", mode, "--images", out_images, "--labels", out_labels,
                *EXPORT_VALUES)
            stack = read_stack(out_images, depth)
            assert stack.shape == (depth, 128, 128), (mode, stack.shape)
            assert set(np.unique(read_stack(out_labels, depth))) <= {0, 1, 44}
            assert not os.path.exists(os.path.join(out_images, "volume_info.txt"))
        # 3D (128) spreads its own range: both ends are used.
        assert stack.min() == 0 and stack.max() == 255
    finally:
        ws.close()
    print("png peer: ok")


if __name__ == "__main__":
    main()
