#!/usr/bin/env python3
"""Writes badge_icon.png, the badge's built-in icon: 80 x 31 pixels, 8-bit RGBA.

A shaded sphere lit by a ray, and the engine's name in a 5 x 7 pixel font, on black. Run it from
this folder when the picture should change; the PNG it writes is committed beside it.
"""
import math
import struct
import zlib

W, H = 80, 31

FONT = {  # 5 x 7 glyphs, one string per row, '#' set
    'T': ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'V': ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    'R': ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    'O': [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    'S': [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
}


def clamp(v):
    return max(0, min(255, int(round(v))))


def picture():
    px = [[(0, 0, 0, 255) for _ in range(W)] for _ in range(H)]
    # The sphere, lit from the upper left, with a soft rim so its edge is anti-aliased.
    cx, cy, r = 15.0, 15.0, 12.5
    lx, ly, lz = -0.5, -0.6, 0.62
    for y in range(H):
        for x in range(W):
            dx, dy = (x + 0.5 - cx) / r, (y + 0.5 - cy) / r
            d2 = dx * dx + dy * dy
            if d2 >= 1.0:
                continue
            dz = math.sqrt(1.0 - d2)
            diffuse = max(0.0, dx * lx + dy * ly + dz * lz)
            spec = max(0.0, diffuse) ** 24
            edge = min(1.0, (1.0 - math.sqrt(d2)) * r)
            red = (40 + 200 * diffuse + 255 * spec) * edge
            green = (20 + 110 * diffuse + 255 * spec) * edge
            blue = (10 + 30 * diffuse + 255 * spec) * edge
            px[y][x] = (clamp(red), clamp(green), clamp(blue), 255)
    # The ray: a thin white line from the top right down to the sphere's lit side.
    for i in range(40):
        t = i / 39.0
        x = int(round(31 - 20 * t))
        y = int(round(1 + 7 * t))
        if 0 <= x < W and 0 <= y < H and px[y][x][:3] == (0, 0, 0):
            grey = clamp(120 + 135 * t)
            px[y][x] = (grey, grey, grey, 255)
    # The name.
    x0, y0 = 34, 12
    for n, ch in enumerate("TAVROSA"):
        glyph = FONT[ch]
        for row, bits in enumerate(glyph):
            for col, bit in enumerate(bits):
                if bit == '#':
                    px[y0 + row][x0 + n * 6 + col] = (235, 235, 235, 255)
    return px


def png(px):
    raw = b"".join(b"\x00" + b"".join(struct.pack("4B", *p) for p in row) for row in px)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    ihdr = struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


if __name__ == "__main__":
    with open("badge_icon.png", "wb") as f:
        f.write(png(picture()))
