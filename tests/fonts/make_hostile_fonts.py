#!/usr/bin/env python3
"""Writes fonts whose glyphs cost the text builders unbounded work.

    make_hostile_fonts.py OUTPUT_DIR

vx_hostile_glyphs.ttf  TrueType, 16384 units per em (so that long outlines
                       keep distinct points); .notdef, M, A are the shapes of
                       make_test_fonts.py, every other glyph tests one bound
                       on a glyph's work, just within or just past it:
  S       a 1000-point star crossing itself half a million times
  R       40 contours of random points and curves (tens of thousands of
          crossings)
  X, x    stars of 66 and 60 points crossing 1056 and 960 times
  P, p    circles of 1700 and 1600 quadratic arcs (flattened: 17000 and
          16000 points)
  H, h    polygons of 16500 and 16000 points on a circle
  C, c    513 and 512 small squares
vx_hostile_notdef.ttf  One glyph: the 1000-point star as .notdef, so every
                       character (the capital M too) maps to it.

The random glyph is drawn from a fixed seed, so every run writes the same
font.
"""

import math
import os
import random
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.reverseContourPen import ReverseContourPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_test_fonts as base  # noqa: E402  (the ordinary shapes)

# Shapes are drawn in units of a 1000-unit em and scaled to the font's.
UPEM = 16384
SCALE = UPEM / 1000


def star(pen, n, step, cx=400, cy=350, r=340):
    """Star polygon {n/step}: n points on a circle joined every step-th;
    with n and step coprime it crosses itself n * (step - 1) times."""
    base.polygon(pen, [(cx + r * math.cos(2 * math.pi * i * step / n),
                        cy + r * math.sin(2 * math.pi * i * step / n)) for i in range(n)])


def random_contours(pen, contours=40, points=25, seed=13):
    rng = random.Random(seed)
    for _ in range(contours):
        pts = [(rng.uniform(0, 800), rng.uniform(0, 700)) for _ in range(points)]
        pen.moveTo(pts[0])
        i = 1
        while i < len(pts):
            if i + 1 < len(pts) and rng.random() < 0.5:
                pen.qCurveTo(pts[i], pts[i + 1])
                i += 2
            else:
                pen.lineTo(pts[i])
                i += 1
        pen.closePath()


def circle_of_arcs(pen, arcs, cx=400, cy=350, r=340):
    """A circle of `arcs` quadratic arcs, each one off-curve point between
    two on-curve ones: every arc flattens into ten points."""
    def at(t, radius):
        return (cx + radius * math.cos(t), cy + radius * math.sin(t))
    step = 2 * math.pi / arcs
    control = r / math.cos(step / 2)
    pen.moveTo(at(0, r))
    for k in range(arcs):
        pen.qCurveTo(at((k + 0.5) * step, control), at((k + 1) * step, r))
    pen.closePath()


def circle_polygon(pen, points, cx=400, cy=350, r=340):
    base.polygon(pen, [(cx + r * math.cos(2 * math.pi * i / points),
                        cy + r * math.sin(2 * math.pi * i / points)) for i in range(points)])


def squares(pen, count):
    per_row = 32
    for k in range(count):
        x, y = 10 + 24 * (k % per_row), 10 + 24 * (k // per_row)
        base.polygon(pen, [(x, y), (x + 16, y), (x + 16, y + 16), (x, y + 16)])


def build(path, family, glyphs):
    """glyphs: (name, code or None, advance, draw(pen)), outer contours
    drawn counter-clockwise; TrueType stores them the other way round."""
    fb = FontBuilder(UPEM, isTTF=True)
    fb.setupGlyphOrder([g[0] for g in glyphs])
    fb.setupCharacterMap({code: name for name, code, _, _ in glyphs if code is not None})
    outlines, metrics = {}, {}
    for name, _, advance, draw in glyphs:
        pen = TTGlyphPen(None)
        draw(TransformPen(ReverseContourPen(pen), (SCALE, 0, 0, SCALE, 0, 0)))
        outlines[name] = pen.glyph()
        metrics[name] = (round(advance * SCALE), 0)
    fb.setupGlyf(outlines)
    fb.setupHorizontalMetrics(metrics)
    ascent, descent = round(base.ASCENT * SCALE), round(base.DESCENT * SCALE)
    fb.setupHorizontalHeader(ascent=ascent, descent=descent)
    fb.setupNameTable({"familyName": family, "styleName": "Regular",
                       "psName": family.replace(" ", "") + "-Regular"})
    fb.setupOS2(sTypoAscender=ascent, sTypoDescender=descent, sTypoLineGap=0,
                usWinAscent=ascent, usWinDescent=-descent, sCapHeight=round(700 * SCALE))
    fb.setupPost()
    fb.save(path)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_hostile_fonts.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    plain = lambda draw: (lambda pen: draw(pen, False))  # noqa: E731
    build(os.path.join(out, "vx_hostile_glyphs.ttf"), "Vexel Hostile Glyphs", [
        (".notdef", None, 600, plain(base.draw_notdef)),
        ("M", ord("M"), 800, plain(base.draw_m)),
        ("A", ord("A"), 800, plain(base.draw_a)),
        ("star", ord("S"), 800, lambda pen: star(pen, 1000, 499)),
        ("random", ord("R"), 800, random_contours),
        ("star66", ord("X"), 800, lambda pen: star(pen, 66, 17)),
        ("star60", ord("x"), 800, lambda pen: star(pen, 60, 17)),
        ("arcs1700", ord("P"), 800, lambda pen: circle_of_arcs(pen, 1700)),
        ("arcs1600", ord("p"), 800, lambda pen: circle_of_arcs(pen, 1600)),
        ("polygon16500", ord("H"), 800, lambda pen: circle_polygon(pen, 16500)),
        ("polygon16000", ord("h"), 800, lambda pen: circle_polygon(pen, 16000)),
        ("squares513", ord("C"), 800, lambda pen: squares(pen, 513)),
        ("squares512", ord("c"), 800, lambda pen: squares(pen, 512)),
    ])
    build(os.path.join(out, "vx_hostile_notdef.ttf"), "Vexel Hostile Notdef", [
        (".notdef", None, 800, lambda pen: star(pen, 1000, 499)),
    ])


if __name__ == "__main__":
    main()
