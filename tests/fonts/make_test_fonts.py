#!/usr/bin/env python3
"""Writes the small fonts the tests load with FreeType.

    make_test_fonts.py OUTPUT_DIR

vx_test_glyf.ttf    TrueType outlines (quadratic curves), outer contours
                    clockwise as TrueType stores them.
vx_test_cff.otf     The same shapes as PostScript outlines (cubic curves),
                    outer contours counter-clockwise.
vx_test_bitmap.ttf  An sfnt with one 16 ppem embedded bitmap strike (EBLC/EBDT)
                    and no outlines at all: FreeType refuses any other size.
vx_test_bitmap.bdf  A BDF bitmap font whose pixel size is the one the text
                    builders request (100 pt at 300 dpi = 417 px), so setting
                    the size succeeds and glyphs load, but as bitmaps.

Glyphs (1000 units per em, baseline at 0, cap height 700):
  .notdef  a box with a rectangular hole
  space    no outline, advance 250
  M        one polygon, 13 corners
  O        a ring: outer ellipse and elliptic hole, four curves each
  A        outer polygon and a triangular hole
  U+25A0   a 600 x 600 square, 4 corners
"""

import io
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPEM = 1000
ASCENT = 800
DESCENT = -200
SQUARE_CODE = 0x25A0

# Quarter-ellipse control factor for a cubic approximation.
KAPPA = 0.5522847498


def polygon(pen, points):
    pen.moveTo(points[0])
    for p in points[1:]:
        pen.lineTo(p)
    pen.closePath()


def ellipse(pen, cx, cy, rx, ry, cubic):
    """Counter-clockwise ellipse starting at its rightmost point."""
    right, top, left, bottom = (cx + rx, cy), (cx, cy + ry), (cx - rx, cy), (cx, cy - ry)
    pen.moveTo(right)
    if cubic:
        kx, ky = round(rx * KAPPA), round(ry * KAPPA)
        pen.curveTo((cx + rx, cy + ky), (cx + kx, cy + ry), top)
        pen.curveTo((cx - kx, cy + ry), (cx - rx, cy + ky), left)
        pen.curveTo((cx - rx, cy - ky), (cx - kx, cy - ry), bottom)
        pen.curveTo((cx + kx, cy - ry), (cx + rx, cy - ky), right)
    else:
        pen.qCurveTo((cx + rx, cy + ry), top)
        pen.qCurveTo((cx - rx, cy + ry), left)
        pen.qCurveTo((cx - rx, cy - ry), bottom)
        pen.qCurveTo((cx + rx, cy - ry), right)
    pen.closePath()


# Each shape draws with the outer contour counter-clockwise and holes
# clockwise; the TrueType face reverses everything.
def draw_notdef(pen, cubic):
    polygon(pen, [(50, 0), (550, 0), (550, 700), (50, 700)])
    polygon(ReverseContourPen(pen), [(120, 70), (480, 70), (480, 630), (120, 630)])


def draw_m(pen, cubic):
    polygon(pen, [(100, 0), (220, 0), (220, 480), (350, 120), (450, 120), (580, 480), (580, 0),
                  (700, 0), (700, 700), (550, 700), (400, 300), (250, 700), (100, 700)])


def draw_o(pen, cubic):
    ellipse(pen, 400, 350, 300, 350, cubic)
    ellipse(ReverseContourPen(pen), 400, 350, 170, 220, cubic)


def draw_a(pen, cubic):
    polygon(pen, [(50, 0), (190, 0), (260, 200), (540, 200), (610, 0), (750, 0), (470, 700),
                  (330, 700)])
    polygon(ReverseContourPen(pen), [(300, 320), (500, 320), (400, 580)])


def draw_square(pen, cubic):
    polygon(pen, [(100, 0), (700, 0), (700, 600), (100, 600)])


def draw_space(pen, cubic):
    pass


GLYPHS = [
    # name, code, advance, drawing
    (".notdef", None, 600, draw_notdef),
    ("space", 0x20, 250, draw_space),
    ("M", ord("M"), 800, draw_m),
    ("O", ord("O"), 800, draw_o),
    ("A", ord("A"), 800, draw_a),
    ("square", SQUARE_CODE, 800, draw_square),
]


def bounds_lsb(draw, cubic):
    from fontTools.pens.boundsPen import BoundsPen
    bp = BoundsPen(None)
    draw(bp, cubic)
    return 0 if bp.bounds is None else bp.bounds[0]


def start_font(fb):
    fb.setupGlyphOrder([g[0] for g in GLYPHS])
    fb.setupCharacterMap({code: name for name, code, _, _ in GLYPHS if code is not None})


def finish_font(fb, family, ps_name):
    """The tables that need the horizontal metrics in place."""
    fb.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    fb.setupNameTable({"familyName": family, "styleName": "Regular", "psName": ps_name})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, sTypoLineGap=0, usWinAscent=ASCENT,
                usWinDescent=-DESCENT, sxHeight=500, sCapHeight=700)
    fb.setupPost()


def build_glyf(path):
    fb = FontBuilder(UPEM, isTTF=True)
    start_font(fb)
    glyphs, metrics = {}, {}
    for name, _, advance, draw in GLYPHS:
        pen = TTGlyphPen(None)
        # TrueType stores outer contours clockwise.
        draw(ReverseContourPen(pen), False)
        glyphs[name] = pen.glyph()
        metrics[name] = (advance, bounds_lsb(draw, False))
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics(metrics)
    finish_font(fb, "Vexel Test Glyf", "VexelTestGlyf-Regular")
    fb.save(path)


def build_cff(path):
    fb = FontBuilder(UPEM, isTTF=False)
    start_font(fb)
    charstrings, metrics = {}, {}
    for name, _, advance, draw in GLYPHS:
        pen = T2CharStringPen(advance, None)
        draw(pen, True)
        charstrings[name] = pen.getCharString()
        metrics[name] = (advance, bounds_lsb(draw, True))
    fb.setupCFF("VexelTestCFF-Regular", {"FullName": "Vexel Test CFF"}, charstrings, {})
    fb.setupHorizontalMetrics(metrics)
    finish_font(fb, "Vexel Test CFF", "VexelTestCFF-Regular")
    fb.save(path)


# --- bitmap faces -----------------------------------------------------------

STRIKE_PPEM = 16
# 8 x 8 one-bit images, one byte per row.
BITMAP_ROWS = {
    ".notdef": [0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF],
    "space": [0] * 8,
    "M": [0xC3, 0xE7, 0xFF, 0xDB, 0xC3, 0xC3, 0xC3, 0xC3],
    "O": [0x3C, 0x66, 0xC3, 0xC3, 0xC3, 0xC3, 0x66, 0x3C],
    "A": [0x18, 0x3C, 0x66, 0xC3, 0xFF, 0xC3, 0xC3, 0xC3],
    "square": [0xFF] * 8,
}


def build_sbit(path):
    names = [g[0] for g in GLYPHS]
    fb = FontBuilder(UPEM, isTTF=True)
    start_font(fb)
    fb.setupHorizontalMetrics({name: (advance, 0) for name, _, advance, _ in GLYPHS})
    finish_font(fb, "Vexel Test Bitmap", "VexelTestBitmap-Regular")
    fb.setupMaxp()
    fb.font["maxp"].numGlyphs = len(names)

    line = lambda: "".join(
        f'<{n} value="{v}"/>' for n, v in [
            ("ascender", 13), ("descender", -3), ("widthMax", 9), ("caretSlopeNumerator", 0),
            ("caretSlopeDenominator", 0), ("caretOffset", 0), ("minOriginSB", 0),
            ("minAdvanceSB", 0), ("maxBeforeBL", 0), ("minAfterBL", 0), ("pad1", 0), ("pad2", 0)])
    glyph_locs = "".join(f'<glyphLoc name="{n}"/>' for n in names)
    eblc = (
        '<EBLC><header version="2.0"/><strike index="0"><bitmapSizeTable>'
        f'<sbitLineMetrics direction="hori">{line()}</sbitLineMetrics>'
        f'<sbitLineMetrics direction="vert">{line()}</sbitLineMetrics>'
        f'<colorRef value="0"/><startGlyphIndex value="0"/><endGlyphIndex value="{len(names) - 1}"/>'
        f'<ppemX value="{STRIKE_PPEM}"/><ppemY value="{STRIKE_PPEM}"/><bitDepth value="1"/>'
        '<flags value="1"/></bitmapSizeTable>'
        f'<eblc_index_sub_table_1 imageFormat="1" firstGlyphIndex="0" lastGlyphIndex="{len(names) - 1}">'
        f'{glyph_locs}</eblc_index_sub_table_1></strike></EBLC>')
    bitmaps = "".join(
        f'<ebdt_bitmap_format_1 name="{n}"><SmallGlyphMetrics><height value="8"/><width value="8"/>'
        '<BearingX value="0"/><BearingY value="8"/><Advance value="9"/></SmallGlyphMetrics>'
        f'<rawimagedata>{bytes(BITMAP_ROWS[n]).hex()}</rawimagedata></ebdt_bitmap_format_1>'
        for n in names)
    ebdt = f'<EBDT><header version="2.0"/><strikedata index="0">{bitmaps}</strikedata></EBDT>'
    xml = f'<?xml version="1.0" encoding="UTF-8"?><ttFont sfntVersion="\\x00\\x01\\x00\\x00">{eblc}{ebdt}</ttFont>'
    fb.font.importXML(io.StringIO(xml))
    fb.save(path)


BDF_PIXEL_SIZE = 417  # FreeType's nominal height for 6400 / 64 pt at 300 dpi


def build_bdf(path):
    out = [
        "STARTFONT 2.1",
        "FONT -vexel-test-medium-r-normal--417-1000-300-300-c-90-iso10646-1",
        "SIZE 100 300 300",
        "FONTBOUNDINGBOX 8 8 0 0",
        "STARTPROPERTIES 5",
        "FAMILY_NAME \"Vexel Test BDF\"",
        f"PIXEL_SIZE {BDF_PIXEL_SIZE}",
        "FONT_ASCENT 8",
        "FONT_DESCENT 0",
        "DEFAULT_CHAR 32",
        "ENDPROPERTIES",
    ]
    chars = [(name, code) for name, code, _, _ in GLYPHS if code is not None]
    out.append(f"CHARS {len(chars)}")
    for name, code in chars:
        out += [f"STARTCHAR {name}", f"ENCODING {code}", "SWIDTH 1000 0", "DWIDTH 9 0",
                "BBX 8 8 0 0", "BITMAP"]
        out += [f"{row:02X}" for row in BITMAP_ROWS[name]]
        out.append("ENDCHAR")
    out.append("ENDFONT")
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_test_fonts.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    build_glyf(os.path.join(out, "vx_test_glyf.ttf"))
    build_cff(os.path.join(out, "vx_test_cff.otf"))
    build_sbit(os.path.join(out, "vx_test_bitmap.ttf"))
    build_bdf(os.path.join(out, "vx_test_bitmap.bdf"))


if __name__ == "__main__":
    main()
