#!/usr/bin/env python3
"""Writes a fontconfig configuration of many small faces for the fallback tests.

    make_fallback_fonts.py OUTPUT_DIR

OUTPUT_DIR/fonts.conf      names OUTPUT_DIR/faces as its only font folder (and
                           a cache folder beside it): point FONTCONFIG_FILE at
                           it and fontconfig knows these faces and no others.
OUTPUT_DIR/faces/vx_fallback_NNN.ttf   FACES faces, NNN from 000: face k maps
                           the four private-use characters FIRST + 4k ... + 3
                           (squares of four sizes) and M, O, A (the shapes of
                           make_test_fonts.py), so every face adds characters
                           of its own.
OUTPUT_DIR/faces/vx_fallback_bitmap.ttf   bitmap strike only (no outlines),
                           the only face with BITMAP_ONLY: the way a colour
                           emoji face has characters but nothing to extrude.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_test_fonts as base  # noqa: E402

from fontTools.fontBuilder import FontBuilder  # noqa: E402
from fontTools.pens.reverseContourPen import ReverseContourPen  # noqa: E402
from fontTools.pens.ttGlyphPen import TTGlyphPen  # noqa: E402

FACES = 300
FIRST = 0xE100  # private use, after the text builders' line break (U+E00E)
BITMAP_ONLY = 0xE0F0


def square(size):
    def draw(pen, cubic):
        base.polygon(pen, [(100, 0), (100 + size, 0), (100 + size, size), (100, size)])
    return draw


def build_face(path, k):
    glyphs = [g for g in base.GLYPHS if g[0] in (".notdef", "space", "M", "O", "A")]
    glyphs += [(f"sq{j}", FIRST + 4 * k + j, 800, square(300 + 100 * j)) for j in range(4)]
    fb = FontBuilder(base.UPEM, isTTF=True)
    fb.setupGlyphOrder([g[0] for g in glyphs])
    fb.setupCharacterMap({code: name for name, code, _, _ in glyphs if code is not None})
    outlines, metrics = {}, {}
    for name, _, advance, draw in glyphs:
        pen = TTGlyphPen(None)
        draw(ReverseContourPen(pen), False)
        outlines[name] = pen.glyph()
        metrics[name] = (advance, base.bounds_lsb(draw, False))
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics(metrics)
    base.finish_font(fb, f"Vexel Fallback {k:03d}", f"VexelFallback{k:03d}-Regular")
    fb.save(path)


def build_bitmap_only(path):
    glyphs, rows = base.GLYPHS, dict(base.BITMAP_ROWS)
    base.GLYPHS = glyphs + [("emoji", BITMAP_ONLY, 800, base.draw_square)]
    base.BITMAP_ROWS["emoji"] = [0x3C, 0x42, 0xA5, 0x81, 0xA5, 0x99, 0x42, 0x3C]
    try:
        base.build_sbit(path)
    finally:
        base.GLYPHS, base.BITMAP_ROWS = glyphs, rows


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_fallback_fonts.py OUTPUT_DIR")
    out = os.path.abspath(sys.argv[1])
    faces = os.path.join(out, "faces")
    os.makedirs(faces, exist_ok=True)
    for k in range(FACES):
        build_face(os.path.join(faces, f"vx_fallback_{k:03d}.ttf"), k)
    build_bitmap_only(os.path.join(faces, "vx_fallback_bitmap.ttf"))
    with open(os.path.join(out, "fonts.conf"), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n'
                f"<fontconfig>\n  <dir>{faces}</dir>\n  <cachedir>{os.path.join(out, 'cache')}</cachedir>\n"
                "</fontconfig>\n")


if __name__ == "__main__":
    main()
