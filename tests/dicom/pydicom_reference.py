#!/usr/bin/python3
"""Independent reader for the DICOM tests: groups and assembles series with pydicom, applying the
same rules as the program, so that the program's results can be compared exactly.

  pydicom_reference.py scan DIR          one line per series: label TAB file TAB file ...
  pydicom_reference.py load OUT FILE...  writes OUT.raw (float32 voxels) and prints the fields
                                          width height depth min max slope intercept sx sy sz orientation
                                          (a spacing is "-" where only the image reader's own rule applies)
"""
import math
import os
import re
import sys

import numpy as np
import pydicom

NUMBER = re.compile(rb"^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def raw(ds, tag):
    """The stored bytes of a tag, or None when absent."""
    if tag not in ds:
        return None
    elem = ds.get_item(tag)
    value = elem.value
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    return str(value).encode("latin-1")


def atoi(text):
    m = re.match(rb"^\s*([+-]?\d+)", text or b"")
    return int(m.group(1)) if m else 0


def leading_number(text):
    m = NUMBER.match(text or b"")
    return float(m.group(0)) if m else None


def backslash_numbers(text, count):
    numbers = []
    for part in (text or b"").split(b"\\")[:count]:
        value = leading_number(part)
        if value is None or NUMBER.match(part).group(0).strip() != part.strip():
            if value is not None:
                numbers.append(value)
            break
        numbers.append(value)
    return numbers


def classify(cosines):
    if len(cosines) < 6:
        return 0
    r0, r1, r2, c0, c1, c2 = cosines[:6]
    nx, ny, nz = abs(r1 * c2 - r2 * c1), abs(r2 * c0 - r0 * c2), abs(r0 * c1 - r1 * c0)
    if nx > ny and nx > nz:
        return 2
    if ny > nx and ny > nz:
        return 1
    return 0


NAMES = ["Axial", "Coronal", "Sagittal"]


def scan_series(folder):
    """(label, sorted file list) per series, in key order."""
    groups = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            try:
                ds = pydicom.dcmread(path, stop_before_pixels=True)
            except Exception:
                continue
            sn, orient = raw(ds, 0x00200011), raw(ds, 0x00200037)
            if sn is None or orient is None or "Rows" not in ds or "Columns" not in ds:
                continue
            orient = orient.rstrip(b" \0")
            modality = (raw(ds, 0x00080060) or b"").rstrip(b" \0")
            key = (atoi(sn), orient, modality, int(ds.Columns), int(ds.Rows))
            groups.setdefault(key, []).append(path)
    result = []
    for key in sorted(groups):
        number, orient, modality, columns, rows = key
        label = "#%d %s %dx%d %s %d" % (number, modality.decode("latin-1"), columns, rows,
                                        NAMES[classify(backslash_numbers(orient, 6))], len(groups[key]))
        result.append((label, sorted(groups[key])))
    return result


def assemble(files):
    """The volume's fields (a spacing is None where only the image reader's rule applies) and voxels."""
    slices = []
    for path in files:
        try:
            ds = pydicom.dcmread(path)
            if "PixelData" not in ds:
                continue
        except Exception:
            continue
        position = backslash_numbers(raw(ds, 0x00200032), 3)
        z = position[2] if len(position) == 3 else 0.0
        slices.append((z, path.encode("utf-16-be"), path, ds))
    slices.sort(key=lambda s: (s[0], s[1]))
    first = slices[0][3]
    width, height, depth = int(first.Columns), int(first.Rows), len(slices)
    slope, intercept = np.float32(1), np.float32(0)
    if raw(first, 0x00281053):
        slope = np.float32(leading_number(raw(first, 0x00281053)))
    if raw(first, 0x00281052):
        intercept = np.float32(leading_number(raw(first, 0x00281052)))
    low = high = 0
    center, wwidth = raw(first, 0x00281050), raw(first, 0x00281051)
    if center and wwidth and leading_number(center) is not None and leading_number(wwidth) is not None:
        c, w = np.float32(leading_number(center)), np.float32(leading_number(wwidth))
        low, high = math.trunc(float(np.float32(c - w))), math.trunc(float(np.float32(c + w)))
    cosines = backslash_numbers(raw(first, 0x00200037), 6)
    orientation = classify(cosines) if len(cosines) == 6 else 0
    sx = sy = None  # without Pixel Spacing only the image reader's own rule applies
    if "PixelSpacing" in first:
        spacing = [float(v) for v in first.PixelSpacing]
        sx, sy = float(np.float32(spacing[1])), float(np.float32(spacing[0]))
    sz = None
    if depth >= 2:
        a = backslash_numbers(raw(first, 0x00200032), 3)
        b = backslash_numbers(raw(slices[-1][3], 0x00200032), 3)
        if len(a) == 3 and len(b) == 3:
            distance = math.sqrt(sum((a[i] - b[i]) ** 2 for i in range(3))) / (depth - 1)
            if distance > 0:
                sz = float(np.float32(distance))
    voxels = np.zeros((depth, height * width), dtype=np.float32)
    for z, (_, _, _, ds) in enumerate(slices):
        pixels = ds.pixel_array
        if int(ds.get("SamplesPerPixel", 1)) > 1 and int(ds.get("PlanarConfiguration", 0)) == 1:
            pixels = np.moveaxis(pixels, -1, 0)  # the decoder hands planar colour out plane by plane
        values = pixels.reshape(-1)[: width * height]
        if values.dtype in (np.uint16, np.int16, np.uint8):
            voxels[z] = values.astype(np.float32) * slope + intercept
    if low == 0 and high == 0:
        low, high = int(math.floor(voxels.min())), int(math.ceil(voxels.max()))
    fields = dict(width=width, height=height, depth=depth, minValue=low, maxValue=high, slope=float(slope),
                  intercept=float(intercept), spacingX=sx, spacingY=sy, spacingZ=sz,
                  orientation=orientation)
    return fields, voxels


if __name__ == "__main__":
    if sys.argv[1] == "scan":
        for label, files in scan_series(sys.argv[2]):
            print("\t".join([label] + files))
    else:
        f, voxels = assemble(sys.argv[3:])
        voxels.tofile(sys.argv[2] + ".raw")
        optional = ["-" if f[k] is None else repr(f[k]) for k in ("spacingX", "spacingY", "spacingZ")]
        print(f["width"], f["height"], f["depth"], f["minValue"], f["maxValue"], repr(f["slope"]),
              repr(f["intercept"]), *optional, f["orientation"])
