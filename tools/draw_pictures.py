#!/usr/bin/env python3
"""Draws the application icon (16/32/48 px PNG) and the 150 x 57 8-bit logo
BMP into res/. Run again only when the pictures should change."""
import os, struct, zlib

RES = os.path.join(os.path.dirname(__file__), "..", "res")

def icon_pixel(x, y, n):
    # A teal tag with a white wave: the corvane mark.
    cx, cy, r = (n - 1) / 2, (n - 1) / 2, n * 0.46
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    u, v = x / n, y / n
    for k in (0.32, 0.5, 0.68):
        if abs(((u - 0.25) ** 2 + (v - 0.5) ** 2) ** 0.5 - k * 0.75) < 0.045 and u > 0.3:
            return (255, 255, 255, 255)
    if (u - 0.25) ** 2 + (v - 0.5) ** 2 < 0.006:
        return (255, 255, 255, 255)
    return (16, 124, 128, 255)

def png(path, n):
    rows = b"".join(b"\0" + bytes(c for x in range(n) for c in icon_pixel(x, y, n)) for y in range(n))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)

def bmp(path, w=150, h=57):
    palette = [(255, 255, 255), (16, 124, 128), (220, 238, 238), (40, 40, 40)] + [(0, 0, 0)] * 252
    def px(x, y):  # y from the top
        if 8 <= y <= 48 and 8 <= x <= 141:
            if y in (8, 48) or x in (8, 141):
                return 1
            # three bars suggesting badge lines
            for top, length in ((16, 110), (27, 80), (38, 96)):
                if top <= y <= top + 4 and 20 <= x <= 20 + length:
                    return 3 if top == 16 else 1
            return 2
        return 0
    stride = (w + 3) & ~3
    pixels = b"".join(bytes(px(x, y) for x in range(w)) + b"\0" * (stride - w)
                      for y in reversed(range(h)))
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    off = 14 + 40 + len(pal)
    head = b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    open(path, "wb").write(head + info + pal + pixels)

for n in (16, 32, 48):
    png(os.path.join(RES, f"icon{n}.png"), n)
bmp(os.path.join(RES, "logo.bmp"))
