#!/usr/bin/python3
"""scipy.ndimage on a 0/1 uint8 volume, for the peer checks of the mask tools.

  scipy_ops.py OP IN.raw OUT.raw W H D [ARG]

OP: label (26-connected labels, int32), fill2d (binary_fill_holes per slice, 4-connected),
fill3d ARG (binary_fill_holes with 6, 18 or 26 connectivity), ball ARG (four volumes one
after the other, with a ball of radius ARG: binary_dilation, binary_erosion with the outside as
0, binary_erosion with the outside as 1, and the closing: binary_dilation, then binary_erosion with
the outside as 1), smooth ARG (ARG rounds of: at least 13 of the 26 neighbours, outside 0).
"""
import sys

import numpy as np
from scipy import ndimage

op, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
w, h, d = (int(v) for v in sys.argv[4:7])
arg = int(sys.argv[7]) if len(sys.argv) > 7 else 0
m = np.fromfile(src, np.uint8).reshape(d, h, w).astype(bool)


def ball(r):
    z, y, x = np.mgrid[-r:r + 1, -r:r + 1, -r:r + 1]
    return x * x + y * y + z * z <= r * r


if op == "label":
    out, _ = ndimage.label(m, structure=np.ones((3, 3, 3)))
    out = out.astype(np.int32)
elif op == "fill2d":
    out = np.stack([ndimage.binary_fill_holes(s) for s in m])
elif op == "fill3d":
    rank = {6: 1, 18: 2, 26: 3}[arg]
    out = ndimage.binary_fill_holes(m, structure=ndimage.generate_binary_structure(3, rank))
elif op == "ball":
    b = ball(arg)
    out = np.concatenate([ndimage.binary_dilation(m, structure=b),
                          ndimage.binary_erosion(m, structure=b, border_value=0),
                          ndimage.binary_erosion(m, structure=b, border_value=1),
                          ndimage.binary_erosion(ndimage.binary_dilation(m, structure=b), structure=b,
                                                 border_value=1)])
elif op == "smooth":
    cur = m.astype(np.uint8)
    for _ in range(arg):
        count = ndimage.correlate(cur, np.ones((3, 3, 3), np.uint8), mode="constant", cval=0) - cur
        cur = (count >= 13).astype(np.uint8)
    out = cur
else:
    sys.exit("unknown op " + op)
(out.astype(np.int32) if op == "label" else out.astype(np.uint8)).tofile(dst)
