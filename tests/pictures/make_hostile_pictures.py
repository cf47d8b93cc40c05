#!/usr/bin/env python3
"""Writes pictures that claim far more pixels than their files hold, and
small pictures just past the host's picture cap (4096 pixels a side).

    make_hostile_pictures.py OUTPUT_DIR

vx_hostile_8192.png  An 18 KB PNG of 8192 x 8192 pixels: a two-colour
                     palette at one bit per pixel, every row alternating the
                     two colours pixel by pixel, compressed by zlib at its
                     best. Decoded it is 256 MB of packed pixels.
vx_hostile_8192.jpg  A baseline JPEG of 8192 x 8192 pixels, 4:4:4, in 8 x 8
                     blocks of the same red and blue as a checker board. Only
                     DC coefficients, one restart interval per block row:
                     about 2 MB, 256 MB decoded.
vx_wide_*.png/jpg    Pictures a few pixels past the cap on one side and only
                     a few pixels on the other, one per pixel layout (palette
                     with transparency, grey, grey + alpha, 16-bit, RGB, an
                     interlaced one), each with a pattern that differs from
                     pixel to pixel.
"""

import os
import struct
import sys
import zlib

SIDE = 8192
# Palette entries 0 and 1: a red and a blue of equal, moderate brightness.
RED = (200, 40, 40)
BLUE = (40, 40, 200)
PALETTE = bytes(RED + BLUE)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, rows, extra=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def striped_png(side):
    # Filter byte 0 (none), then one bit per pixel: 0101... alternates the
    # two palette entries.
    row = b"\x00" + b"\x55" * (side // 8)
    return png(side, side, 1, 3, row * side, chunk(b"PLTE", PALETTE))


def samples_png(width, height, depth, colour_type, channels, value, extra=b""):
    """A picture whose sample c of pixel (x, y) is value(x, y, c), packed at
    depth bits, not interlaced."""
    out = bytearray()
    for y in range(height):
        out.append(0)
        if depth == 16:
            for x in range(width):
                for c in range(channels):
                    out += struct.pack(">H", value(x, y, c))
        elif depth == 8:
            out += bytes(value(x, y, c) for x in range(width) for c in range(channels))
        else:
            per_byte = 8 // depth
            row = bytearray((width * depth + 7) // 8)
            for x in range(width):
                row[x // per_byte] |= value(x, y, 0) << (8 - depth * (x % per_byte + 1))
            out += row
    return png(width, height, depth, colour_type, bytes(out), extra)


def interlaced_rgb_png(width, height):
    # Adam7: seven passes, each a small picture of its own rows.
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    out = bytearray()
    for x0, y0, dx, dy in passes:
        xs = range(x0, width, dx)
        if not xs:
            continue
        for y in range(y0, height, dy):
            out.append(0)
            for x in xs:
                out += bytes(((x * 7) & 255, (y * 40) & 255, 128))
    return png(width, height, 8, 2, bytes(out), interlace=1)


# ---- JPEG: flat 8 x 8 blocks, DC coefficients only ---------------------------


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, code, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((code >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)  # byte stuffing
                self.acc = 0
                self.n = 0

    def flush(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)  # pad with ones
        return bytes(self.out)


def ycbcr(rgb):
    r, g, b = rgb
    y = 0.299 * r + 0.587 * g + 0.114 * b
    return (round(y), round(128 + (b - y) / 1.772), round(128 + (r - y) / 1.402))


def marker(code, body):
    return bytes([0xFF, code]) + struct.pack(">H", len(body) + 2) + body


def dc_jpeg(width, height, block_colour):
    """A 4:4:4 baseline JPEG whose 8 x 8 block (bx, by) is the flat colour
    block_colour(bx, by). Quantisation 1, so a block decodes to exactly its
    colour (in YCbCr); the DC table gives every size category a 4-bit code,
    the AC table holds only end-of-block, a 1-bit code. Every block row is one
    restart interval, so equal rows are equal bytes."""
    bw, bh = (width + 7) // 8, (height + 7) // 8
    quant = marker(0xDB, bytes([0]) + bytes([1] * 64))
    dc_table = bytes([0x00]) + bytes([0, 0, 0, 12] + [0] * 12) + bytes(range(12))
    ac_table = bytes([0x10]) + bytes([1] + [0] * 15) + bytes([0])
    huffman = marker(0xC4, dc_table + ac_table)
    frame = marker(0xC0, struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0]))
    restart = marker(0xDD, struct.pack(">H", bw))
    scan = marker(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0]))
    rows = {}
    body = bytearray()
    for by in range(bh):
        colours = tuple(ycbcr(block_colour(bx, by)) for bx in range(bw))
        if colours not in rows:
            bits = Bits()
            pred = [0, 0, 0]
            for colour in colours:
                for c in range(3):
                    dc = 8 * (colour[c] - 128)
                    diff = dc - pred[c]
                    pred[c] = dc
                    size = abs(diff).bit_length()
                    bits.put(size, 4)
                    if size:
                        bits.put(diff if diff > 0 else diff + (1 << size) - 1, size)
                    bits.put(0, 1)  # end of block
            rows[colours] = bits.flush()
        body += rows[colours]
        if by + 1 < bh:
            body += bytes([0xFF, 0xD0 + by % 8])
    return (b"\xFF\xD8" + quant + huffman + frame + restart + scan + bytes(body) + b"\xFF\xD9")


def checker(bx, by):
    return RED if (bx + by) % 2 == 0 else BLUE


def ramp(bx, by):
    return ((bx * 37) & 255, (by * 90 + bx * 11) & 255, 255 - ((bx * 5) & 255))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_hostile_pictures.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    trns = chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 250])) + chunk(b"tRNS", bytes([255, 128, 0]))
    pictures = {
        "vx_hostile_8192.png": striped_png(SIDE),
        "vx_hostile_8192.jpg": dc_jpeg(SIDE, SIDE, checker),
        # Palette with transparency, 2 bits: 8200 wide is a factor of 3 with
        # a partial last block on both sides.
        "vx_wide_palette.png": samples_png(8200, 7, 2, 3, 1, lambda x, y, c: (x + y // 2) % 4, trns),
        "vx_wide_grey.png": samples_png(4097, 9, 8, 0, 1, lambda x, y, c: (x * 3 + y * 50) & 255),
        "vx_wide_greyalpha.png": samples_png(9, 5000, 8, 4, 2, lambda x, y, c: (y * 5 + x) & 255 if c == 0 else (y * 3) & 255),
        "vx_wide_grey16.png": samples_png(4100, 4, 16, 0, 1, lambda x, y, c: (x * 977 + y * 8000) & 0xFFFF),
        "vx_wide_rgba16.png": samples_png(5, 12288, 16, 6, 4, lambda x, y, c: (y * 131 * (c + 1) + x * 4000) & 0xFFFF),
        "vx_wide_rgb.png": samples_png(16384, 3, 8, 2, 3, lambda x, y, c: (x * (c + 1) + y * 60) & 255),
        "vx_wide_interlaced.png": interlaced_rgb_png(4100, 4),
        # 2: DCT scaling alone; 3: block means alone; 4: DCT scaling alone.
        "vx_wide_2.jpg": dc_jpeg(8192, 24, ramp),
        "vx_wide_3.jpg": dc_jpeg(12280, 20, ramp),
        "vx_wide_4.jpg": dc_jpeg(40, 16384, ramp),
    }
    for name, data in pictures.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
