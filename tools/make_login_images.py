#!/usr/bin/python3
"""Draws the login window's pictures: resources/Title.png (banner) and resources/OptionIcon.png
(gear of the network options button). Both are RGBA PNGs drawn with numpy, no image library.

Usage: /usr/bin/python3 tools/make_login_images.py [OUTPUT_DIR]   (default: resources/)
"""
import os
import struct
import sys
import zlib

import numpy as np

# 5x7 pixel glyphs for the product name.
GLYPHS = {
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    " ": ["00000"] * 7,
}


def write_png(path, rgba):
    height, width, _ = rgba.shape
    raw = b"".join(b"\x00" + rgba[y].astype(np.uint8).tobytes() for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def coverage(distance):
    """Anti-aliased coverage of a shape edge from a signed distance (negative inside)."""
    return np.clip(0.5 - distance, 0.0, 1.0)


def blend(image, colour, alpha):
    alpha = alpha[..., None]
    rgb = image[..., :3] * (1 - alpha) + np.array(colour, float) * alpha
    a = image[..., 3:] + (255 - image[..., 3:]) * alpha
    image[..., :3], image[..., 3:] = rgb, a


def title_image():
    width, height = 544, 244
    image = np.zeros((height, width, 4), float)
    y, x = np.mgrid[0:height, 0:width] + 0.5
    # Rounded card with a vertical teal gradient.
    inset = np.maximum(np.maximum(12 - x, x - (width - 12)), np.maximum(12 - y, y - (height - 12)))
    card = coverage(inset)
    shade = (y / height)[..., None]
    top, bottom = np.array([28, 96, 120.0]), np.array([12, 48, 70.0])
    image[..., :3] = top * (1 - shade) + bottom * shade
    image[..., 3] = card * 255
    # Logo: a ring with a slice through it (a volume cut by a plane).
    cx, cy = 110, 122
    r = np.hypot(x - cx, y - cy)
    blend(image, (235, 245, 250), coverage(np.abs(r - 62) - 9) * card)
    blend(image, (120, 220, 200), coverage(np.abs((y - cy) + 0.35 * (x - cx)) - 5) * coverage(r - 72) * card)
    blend(image, (250, 170, 80), coverage(np.hypot(x - cx - 44, y - cy - 44) - 13) * card)
    # Product name in block letters.
    text, scale, left, base = "QUORVEL AI", 5, 200, 98
    for i, letter in enumerate(text):
        for row, bits in enumerate(GLYPHS[letter]):
            for col, bit in enumerate(bits):
                if bit == "1":
                    x0, y0 = left + i * 6 * scale + col * scale, base + row * scale
                    image[y0:y0 + scale, x0:x0 + scale, :3] = (240, 248, 252)
    # Underline.
    image[148:152, 200:500, :3] = (250, 170, 80)
    return image


def option_icon():
    size = 32
    image = np.zeros((size, size, 4), float)
    y, x = np.mgrid[0:size, 0:size] + 0.5
    dx, dy = x - size / 2, y - size / 2
    r, angle = np.hypot(dx, dy), np.arctan2(dy, dx)
    teeth = 11 + 3 * (np.cos(8 * angle) > 0.2)
    blend(image, (60, 70, 80), coverage(r - teeth))
    hole = coverage(r - 4.5)
    image[..., 3] *= 1 - hole
    return image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "Title.png"), title_image())
    write_png(os.path.join(out, "OptionIcon.png"), option_icon())


if __name__ == "__main__":
    main()
