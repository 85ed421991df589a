#!/usr/bin/env python3
"""Draws the control panel's logo strip, asio/panel/logo.bmp: 422 x 40 pixels, 24 bits.

The product name in large letters and the panel's title beside it, lettered with a small
built-in 5 x 7 font over a blue gradient. The output depends on nothing but this file, so the
committed bitmap can be made again byte for byte:

    scripts/make_logo.py [--bmp PATH] [--png PATH]

--png also writes a PNG, converted from the bitmap file as written, for looking at it.
"""

import argparse
import struct
import zlib

WIDTH, HEIGHT = 422, 40

# Each glyph is 7 rows of 5 columns, top row first; '#' is ink.
GLYPHS = {
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "t": ["..#..", "..#..", "#####", "..#..", "..#..", "..#.#", "...#."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    " ": ["....."] * 7,
}

PRODUCT = "KZX-8"
TITLE = "ASIO-USB Control Panel"

TOP = (0x0A, 0x1A, 0x33)
BOTTOM = (0x1E, 0x4A, 0x86)
INK = (0xFF, 0xFF, 0xFF)
TITLE_INK = (0xC8, 0xDA, 0xF2)
SHADOW = (0x03, 0x0A, 0x18)
ACCENT = (0xF0, 0x9A, 0x28)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def background():
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            colour = mix(TOP, BOTTOM, y / (HEIGHT - 1))
            # A little lighter towards the right, where the title stands.
            row.append(mix(colour, BOTTOM, 0.35 * x / (WIDTH - 1)))
        rows.append(row)
    return rows


def text_width(text, scale, spacing):
    return len(text) * (5 * scale + spacing) - spacing


def letter(picture, text, left, top, scale, spacing, colour):
    x = left
    for char in text:
        for gy, line in enumerate(GLYPHS[char]):
            for gx, cell in enumerate(line):
                if cell != "#":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        px, py = x + gx * scale + dx, top + gy * scale + dy
                        if 0 <= px < WIDTH and 0 <= py < HEIGHT:
                            picture[py][px] = colour
        x += 5 * scale + spacing


def draw():
    picture = background()
    big, small = 4, 2
    left, top = 12, (HEIGHT - 7 * big) // 2
    # Drawn twice a pixel apart, for heavier strokes.
    for offset, colour in ((1, SHADOW), (0, INK)):
        for bold in (0, 1):
            letter(picture, PRODUCT, left + offset + bold, top + offset, big, 4, colour)
    # The title stands on the product name's baseline, after an accent bar.
    bar = left + text_width(PRODUCT, big, 4) + 12
    for y in range(top, top + 7 * big):
        for x in range(bar, bar + 3):
            picture[y][x] = ACCENT
    title_left = bar + 3 + 10
    title_top = top + 7 * big - 7 * small
    for offset, colour in ((1, SHADOW), (0, TITLE_INK)):
        letter(picture, TITLE, title_left + offset, title_top + offset, small, 2, colour)
    assert title_left + text_width(TITLE, small, 2) < WIDTH - 4, "the title does not fit"
    return picture


def bmp(picture):
    stride = (WIDTH * 3 + 3) & ~3
    pixels = bytearray()
    for row in reversed(picture):  # bottom-up
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        pixels += line + bytes(stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


def read_bmp(data):
    (offset,) = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    assert bits == 24 and height > 0
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        line = data[offset + y * stride:offset + y * stride + width * 3]
        rows.append([(line[i + 2], line[i + 1], line[i]) for i in range(0, width * 3, 3)])
    return rows[::-1]


def png(picture):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in picture:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)
    head = struct.pack(">IIBBBBB", len(picture[0]), len(picture), 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bmp", default="asio/panel/logo.bmp")
    parser.add_argument("--png")
    args = parser.parse_args()
    with open(args.bmp, "wb") as out:
        out.write(bmp(draw()))
    if args.png:
        with open(args.bmp, "rb") as written, open(args.png, "wb") as out:
            out.write(png(read_bmp(written.read())))


if __name__ == "__main__":
    main()
