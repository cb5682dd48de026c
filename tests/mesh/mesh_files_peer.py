#!/usr/bin/python3
"""VTK's own readers read what `quorvel mesh export` writes: binary STL, OBJ and binary PLY with
the triangle count and the bounds (millimetres) of marching cubes at 127 on the group's padded
mask, made here with VTK from the same session; plus the command's errors and exit codes."""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from vtkmodules.util import numpy_support
from vtkmodules.vtkCommonDataModel import vtkImageData
from vtkmodules.vtkFiltersCore import vtkMarchingCubes
from vtkmodules.vtkIOGeometry import vtkOBJReader, vtkSTLReader
from vtkmodules.vtkIOPLY import vtkPLYReader

QUORVEL = os.path.join(os.environ.get("QUORVEL_BIN", "build/bin"), "quorvel")
W, H, D = 16, 14, 10
SPACING = (0.7, 0.8, 2.5)


def make_mask():
    mask = np.zeros((D, H, W), np.uint8)
    mask[1:7, 2:10, 3:11] |= 1   # "Liver": a block inside the volume
    mask[4, 5, 12] |= 1          # and a single voxel apart from it
    mask[:, :, 0:5] |= 2         # "Bone": touches five faces of the volume
    return mask                  # "Empty": no voxel


def write_session(path, mask):
    out = bytearray(b"Save file made by Kiv\0")
    out += struct.pack("<5i3fi", W, H, D, -100, 100, *SPACING, 0)
    out += struct.pack("<i", W * H * D)
    out += np.arange(W * H * D, dtype="<f4").tobytes()
    out += mask.tobytes()
    groups = [("Liver", 0), ("Bone \u00fc", 1), ("Empty", 2)]
    out += struct.pack("<i", len(groups))
    for name, colour in groups:
        units = name.encode("utf-16-le")
        out += struct.pack("<i", len(units) // 2) + units + struct.pack("<BB", colour, 1)
    # Stored meshes older than the mask (one triangle for Liver): the export must not use them.
    out += struct.pack("<i", 3)
    out += struct.pack("<i", 9) + struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack("<i3i", 3, 0, 1, 2)
    out += struct.pack("<ii", 0, 0) * 2
    with open(path, "wb") as f:
        f.write(out)


def reference(mask, bit):
    """Marching cubes at 127 on the group as 0/255 with an empty border, voxel (0,0,0) at 0."""
    padded = np.zeros((D + 2, H + 2, W + 2), np.uint8)
    padded[1:-1, 1:-1, 1:-1] = ((mask >> bit) & 1) * 255
    image = vtkImageData()
    image.SetDimensions(W + 2, H + 2, D + 2)
    image.SetSpacing(*SPACING)
    image.SetOrigin(*(-s for s in SPACING))
    image.GetPointData().SetScalars(numpy_support.numpy_to_vtk(padded.ravel(), deep=1))
    mc = vtkMarchingCubes()
    mc.SetInputData(image)
    mc.SetValue(0, 127.0)
    mc.Update()
    return mc.GetOutput()


def read(path, fmt):
    reader = {"stl": vtkSTLReader, "obj": vtkOBJReader, "ply": vtkPLYReader}[fmt]()
    reader.SetFileName(path)
    reader.Update()
    return reader.GetOutput()


def export(session, *args):
    return subprocess.run([QUORVEL, "mesh", "export", session, *args], capture_output=True, text=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def main():
    mask = make_mask()
    with tempfile.TemporaryDirectory() as tmp:
        session = os.path.join(tmp, "case.kiv")
        write_session(session, mask)

        for group, bit in (("Liver", 0), ("Bone \u00fc", 1)):
            expected = reference(mask, bit)
            for fmt in ("stl", "obj", "ply"):
                out = os.path.join(tmp, f"g{bit}.{fmt}")
                r = export(session, "--group", group, "--format", fmt, "--out", out)
                check(r.returncode == 0, f"{group} {fmt}: exit {r.returncode}: {r.stderr}")
                got = read(out, fmt)
                check(got.GetNumberOfPolys() == expected.GetNumberOfPolys(),
                      f"{group} {fmt}: {got.GetNumberOfPolys()} triangles, expected {expected.GetNumberOfPolys()}")
                for a, b in zip(got.GetBounds(), expected.GetBounds()):
                    check(abs(a - b) < 1e-4, f"{group} {fmt}: bounds {got.GetBounds()} vs {expected.GetBounds()}")

        # Simplify by half, then smooth: about half the triangles, the shape where it was.
        full = reference(mask, 0)
        out = os.path.join(tmp, "simple.ply")
        r = export(session, "--group", "Liver", "--format", "ply", "--out", out, "--simplify", "50", "--smooth", "10")
        check(r.returncode == 0, r.stderr)
        got = read(out, "ply")
        ratio = got.GetNumberOfPolys() / full.GetNumberOfPolys()
        check(0.45 <= ratio <= 0.55, f"simplify 50% kept {ratio:.2f} of the triangles")
        for a, b in zip(got.GetBounds(), full.GetBounds()):
            check(abs(a - b) < 2.5, f"simplified bounds {got.GetBounds()} vs {full.GetBounds()}")

        # An empty group writes valid files without triangles.
        for fmt in ("stl", "obj", "ply"):
            out = os.path.join(tmp, f"empty.{fmt}")
            r = export(session, "--group", "Empty", "--format", fmt, "--out", out)
            check(r.returncode == 0, f"empty {fmt}: {r.stderr}")
            check(os.path.exists(out) and read(out, fmt).GetNumberOfPolys() == 0, f"empty {fmt}")
        with open(os.path.join(tmp, "empty.stl"), "rb") as f:
            data = f.read()
        check(len(data) == 84 and struct.unpack_from("<I", data, 80)[0] == 0, "empty STL: header and count 0")

        damaged = os.path.join(tmp, "damaged.kiv")
        with open(session, "rb") as f:
            data = f.read()
        with open(damaged, "wb") as f:
            f.write(data[: len(data) // 2])
        ok = ["--group", "Liver", "--format", "stl", "--out", os.path.join(tmp, "x.stl")]
        cases = [
            ("unknown group", [session, "--group", "Lung", "--format", "stl", "--out", os.path.join(tmp, "l.stl")], 1),
            ("folder missing", [session, "--group", "Liver", "--format", "stl", "--out", os.path.join(tmp, "no", "l.stl")], 1),
            ("damaged session", [damaged, *ok], 1),
            ("missing session", [os.path.join(tmp, "none.kiv"), *ok], 1),
            ("no --out", [session, "--group", "Liver", "--format", "stl"], 2),
            ("bad format", [session, "--group", "Liver", "--format", "3mf", "--out", "x"], 2),
            ("simplify 0", [session, *ok, "--simplify", "0"], 2),
            ("simplify 100", [session, *ok, "--simplify", "100"], 2),
            ("simplify text", [session, *ok, "--simplify", "half"], 2),
            ("smooth 0", [session, *ok, "--smooth", "0"], 2),
            ("smooth 101", [session, *ok, "--smooth", "101"], 2),
            ("stray word", [session, *ok, "now"], 2),
        ]
        for why, args, code in cases:
            r = subprocess.run([QUORVEL, "mesh", "export", *args], capture_output=True, text=True)
            check(r.returncode == code, f"{why}: exit {r.returncode}, expected {code}: {r.stderr}")
            check(r.stderr.startswith("quorvel: "), f"{why}: message {r.stderr!r}")
        r = subprocess.run([QUORVEL, "mesh", "import"], capture_output=True, text=True)
        check(r.returncode == 2, "unknown mesh subcommand")
        check(not os.path.exists(os.path.join(tmp, "l.stl")) and not os.path.exists(os.path.join(tmp, "x.stl")),
              "failed exports leave no file")
        check(not [n for n in os.listdir(tmp) if n.startswith(".")], "no temporary file is left behind")
    print("mesh files: STL, OBJ and PLY read back by VTK with the expected triangles and bounds")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print("FAIL:", e)
        sys.exit(1)
