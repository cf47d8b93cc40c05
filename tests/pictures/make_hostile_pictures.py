#!/usr/bin/env python3
"""Writes pictures that claim far more pixels than their files hold.

    make_hostile_pictures.py OUTPUT_DIR

vx_hostile_8192.png  An 18 KB PNG of 8192 x 8192 pixels: a two-colour
                     palette at one bit per pixel, every row alternating the
                     two colours pixel by pixel, compressed by zlib at its
                     best. Decoded it is 256 MB of packed pixels.
"""

import os
import struct
import sys
import zlib

SIDE = 8192
# Palette entries 0 and 1: a red and a blue of equal, moderate brightness.
PALETTE = bytes([200, 40, 40, 40, 40, 200])


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def striped_png(side):
    # Filter byte 0 (none), then one bit per pixel: 0101... alternates the
    # two palette entries.
    row = b"\x00" + b"\x55" * (side // 8)
    pixels = zlib.compress(row * side, 9)
    header = struct.pack(">IIBBBBB", side, side, 1, 3, 0, 0, 0)  # 1 bit, palette
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", PALETTE) +
            chunk(b"IDAT", pixels) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_hostile_pictures.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "vx_hostile_8192.png"), "wb") as f:
        f.write(striped_png(SIDE))


if __name__ == "__main__":
    main()
