#!/usr/bin/python3
"""Reference computations in numpy for the AI tests: the same preprocessing, convolutions,
tiling and labels as the C++ inference, written independently from the rules.

usage: numpy_reference.py MODE FOLDER
FOLDER holds params.json and volume.f32 (float32, z-major like the volume); results are written
there: prepared.f32 (MODE prepare), or labels.u16 and margin.f32 (MODE patch3d, batch2d, patch2d).
The margin is the gap between the two best averaged class scores; near-ties may differ.
"""

import json
import os
import sys

import numpy as np
import onnx
from onnx import numpy_helper


def load_conv(model_path):
    inits = {i.name: numpy_helper.to_array(i) for i in onnx.load(model_path).graph.initializer}
    return inits["conv0_w"].astype(np.float64), inits["conv0_b"].astype(np.float64)


def conv(x, w, b):
    """ONNX Conv (cross-correlation, zero padding k//2) of one single-channel image/volume."""
    k = w.shape[2:]
    pad = [(s // 2, s // 2) for s in k]
    xp = np.pad(x.astype(np.float64), pad)
    out = np.zeros((w.shape[0],) + x.shape)
    for c in range(w.shape[0]):
        out[c] = b[c]
        for off in np.ndindex(*k):
            sl = tuple(slice(o, o + n) for o, n in zip(off, x.shape))
            out[c] += w[(c, 0) + off] * xp[sl]
    return out


def patch_overlap(sizes, patch, base=0.5):
    vol = int(np.prod(patch))
    if vol < 1:
        return base
    r = int(np.prod(sizes)) // vol
    ov = base
    if r >= 400:
        t = 0.36 if r < 900 else 0.30 if r < 2000 else 0.24 if r < 4000 else 0.18 if r < 8000 else 0.14
        ov = min(base, t)
    m = 0.02
    for n, p in zip(sizes, patch):
        if n > p:
            m = max(m, 4.0 / p)
    return max(ov, min(0.45, m))


def starts(n, p, ov):
    if n <= p:
        return [0]
    step = max(1, int(np.floor((1 - ov) * p + 0.5)))
    s = list(range(0, n - p + 1, step))
    if s[-1] != n - p:
        s.append(n - p)
    return sorted(set(s))


def tent(p):
    if p == 1:
        return np.ones(1)
    i = np.arange(p)
    return np.maximum(0.001, 1 - np.abs(2 * i / (p - 1) - 1))


def labels_and_margin(scores, weight):
    """scores: (C, ...) sums, weight: (...) sums. Unreached voxels get label 0."""
    reached = weight > 0
    avg = scores / np.where(reached, weight, 1)
    if avg.shape[0] == 1:
        labels = (avg[0] > 0.5).astype(np.uint16)
        margin = np.abs(avg[0] - 0.5)
    else:
        labels = np.argmax(avg, axis=0).astype(np.uint16)
        top = np.sort(avg, axis=0)
        margin = top[-1] - top[-2]
    labels[~reached] = 0
    margin[~reached] = np.inf
    return labels, margin


def eight_bit(v, lo, hi):
    r = np.float32(hi - lo)
    if not r > 1e-6:
        return np.zeros_like(v)
    t = (v - np.float32(lo)) / r * np.float32(255)
    k = np.clip(np.trunc(np.nan_to_num(t, nan=0)), 0, 255)
    return (k / np.float32(255)).astype(np.float32)


def body_box(v):
    mn, mx = float(v.min()), float(v.max())
    if mn < -100 or mx > 400:
        t = -500
    elif mx - mn > 0.001:
        t = np.float32(mn) + np.float32(0.02) * np.float32(mx - mn)
    else:
        t = 0
    idx = np.argwhere(v > t)
    if len(idx) == 0:
        return [0, 0, 0], [n - 1 for n in v.shape]
    return list(idx.min(axis=0)), list(idx.max(axis=0))


def patch3d(p, v):
    w, b = load_conv(p["model"])
    patch = p["patch"]  # d, h, w
    grid = eight_bit(v, p["minValue"], p["maxValue"])
    lo, hi = body_box(v)
    sl = tuple(slice(a, c + 1) for a, c in zip(lo, hi))
    g = grid[sl]
    ov = patch_overlap(g.shape[::-1], patch[::-1])
    tz, ty, tx = (tent(n) for n in patch)
    window = tz[:, None, None] * ty[None, :, None] * tx[None, None, :]
    scores = np.zeros((w.shape[0],) + g.shape)
    weight = np.zeros(g.shape)
    for z in starts(g.shape[0], patch[0], ov):
        for y in starts(g.shape[1], patch[1], ov):
            for x in starts(g.shape[2], patch[2], ov):
                piece = np.zeros(patch, dtype=np.float32)
                src = g[z:z + patch[0], y:y + patch[1], x:x + patch[2]]
                piece[:src.shape[0], :src.shape[1], :src.shape[2]] = src
                out = conv(piece, w, b)
                vd, vh, vw = src.shape
                wv = window[:vd, :vh, :vw]
                scores[:, z:z + vd, y:y + vh, x:x + vw] += out[:, :vd, :vh, :vw] * wv
                weight[z:z + vd, y:y + vh, x:x + vw] += wv
    cl, cm = labels_and_margin(scores, weight)
    labels = np.zeros(v.shape, dtype=np.uint16)
    margin = np.full(v.shape, np.inf)
    labels[sl] = cl
    margin[sl] = cm
    return labels, margin


def slice_normalize(s, lo, hi):
    s = np.minimum(np.maximum(s, np.float32(lo)), np.float32(hi))
    s = (s - s.min()) / np.float32(max(s.max() - s.min(), 1e-6))
    x = s.astype(np.float64)
    mean = np.float32(x.mean())
    var = (x * x).mean() - float(mean) ** 2
    return ((s - mean) / np.float32(np.sqrt(max(var, 1e-8)))).astype(np.float32)


def bilinear(img, dh, dw):
    sh, sw = img.shape
    ys = np.arange(dh, dtype=np.float32) * np.float32(sh) / np.float32(dh)
    xs = np.arange(dw, dtype=np.float32) * np.float32(sw) / np.float32(dw)
    y0 = np.minimum(np.floor(ys).astype(int), sh - 1)
    x0 = np.minimum(np.floor(xs).astype(int), sw - 1)
    y1, x1 = np.minimum(y0 + 1, sh - 1), np.minimum(x0 + 1, sw - 1)
    fy, fx = (ys - y0)[:, None], (xs - x0)[None, :]
    a = img[y0][:, x0] + (img[y0][:, x1] - img[y0][:, x0]) * fx
    c = img[y1][:, x0] + (img[y1][:, x1] - img[y1][:, x0]) * fx
    return a + (c - a) * fy


def softmax(out):
    e = np.exp(np.clip(out - out.max(axis=0), -30, 30))
    return e / np.maximum(e.sum(axis=0), 1e-12)


def slices2d(p, v, patched):
    w, b = load_conv(p["model"])
    mh, mw = p["patch"]
    D, H, W = v.shape
    H2, W2 = max(H, mh), max(W, mw)
    labels = np.zeros(v.shape, dtype=np.uint16)
    margin = np.full(v.shape, np.inf)
    ty, tx = tent(mh), tent(mw)
    ov = patch_overlap((W, H, 1), (mw, mh, 1))
    for z in range(D):
        img = slice_normalize(v[z], p["low"], p["high"])
        if (H2, W2) != (H, W):
            img = bilinear(img, H2, W2)
        if not patched:
            cl, cm = labels_and_margin(conv(img, w, b), np.ones(img.shape))
        else:
            scores = np.zeros((w.shape[0], H2, W2))
            weight = np.zeros((H2, W2))
            for y in starts(H2, mh, ov):
                for x in starts(W2, mw, ov):
                    piece = np.zeros((mh, mw), dtype=np.float32)
                    src = img[y:y + mh, x:x + mw]
                    piece[:src.shape[0], :src.shape[1]] = src
                    out = conv(piece, w, b)
                    if out.shape[0] > 1:
                        out = softmax(out)
                    vh, vw = src.shape
                    wv = ty[:vh, None] * tx[None, :vw]
                    scores[:, y:y + vh, x:x + vw] += out[:, :vh, :vw] * wv
                    weight[y:y + vh, x:x + vw] += wv
            cl, cm = labels_and_margin(scores, weight)
        yi = np.minimum((np.arange(H) * H2) // H, H2 - 1)
        xi = np.minimum((np.arange(W) * W2) // W, W2 - 1)
        labels[z] = cl[yi][:, xi]
        margin[z] = cm[yi][:, xi]
    return labels, margin


def prepare(p, v):
    t = p["transpose"]
    spacing = [s if np.isfinite(s) and s > 0 else 1.0 for s in p["spacing"]]  # x, y, z
    g = np.transpose(v, (2, 1, 0))  # -> [x, y, z]
    g = np.transpose(g, t)           # new axis i takes old axis t[i]
    sp = [spacing[a] for a in t]
    x = g.astype(np.float64)
    if p["normalization"] == "ZScore":
        mask = (g != 0) if p["use_mask"] and np.any(g != 0) else np.ones(g.shape, bool)
        mean = np.float32(x[mask].mean())
        var = (x[mask] ** 2).mean() - float(mean) ** 2
        std = np.float32(np.sqrt(max(var, 1e-8)))
        out = np.where(mask, (g - mean) / std, 0).astype(np.float32)
    elif p["normalization"] == "RescaleTo01":
        out = ((g - g.min()) / np.float32(max(g.max() - g.min(), 1e-8))).astype(np.float32)
    else:
        out = g.astype(np.float32)
    target = p["target"]
    n = out.shape
    new = [max(1, int(np.floor(s / tt * nn + 0.5))) for s, tt, nn in zip(sp, target, n)]
    for axis in range(3):
        m, k = out.shape[axis], new[axis]
        pos = (np.arange(k, dtype=np.float32) * np.float32(m - 1) / np.float32(k - 1)) if k >= 2 else np.zeros(1, np.float32)
        pos = np.clip(pos, 0, m - 1)
        f = np.minimum(np.floor(pos).astype(int), m - 1)
        u = np.minimum(f + 1, m - 1)
        frac = (pos - f).astype(np.float32)
        shape = [1, 1, 1]
        shape[axis] = k
        a, c = np.take(out, f, axis=axis), np.take(out, u, axis=axis)
        out = (a + (c - a) * frac.reshape(shape)).astype(np.float32)
    out = out[::-1, ::-1, :]                # mirror x and y
    return np.ascontiguousarray(np.transpose(out, (2, 1, 0)))  # back to z-major storage


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    with open(os.path.join(folder, "params.json")) as f:
        p = json.load(f)
    d, h, w = p["depth"], p["height"], p["width"]
    v = np.fromfile(os.path.join(folder, "volume.f32"), dtype=np.float32).reshape(d, h, w)
    if mode == "prepare":
        prepare(p, v).astype(np.float32).tofile(os.path.join(folder, "prepared.f32"))
        return
    labels, margin = {"patch3d": lambda: patch3d(p, v), "batch2d": lambda: slices2d(p, v, False),
                      "patch2d": lambda: slices2d(p, v, True)}[mode]()
    labels.astype(np.uint16).tofile(os.path.join(folder, "labels.u16"))
    np.minimum(margin, 1e30).astype(np.float32).tofile(os.path.join(folder, "margin.f32"))


if __name__ == "__main__":
    main()
