#!/usr/bin/env python3
"""Writes seed inputs for settings_fuzz into a directory.

Each seed is a 2524-byte title settings record followed by the target's
control bytes (effect length, font choice, flags, three field numbers; see
fuzz/settings_fuzz.cpp). The seeds are the plug-in's defaults, records a
user makes with the panel or the command-line host, and records with the
hostile values that once made the plug-in slow or lose the title.

Usage: make_settings_seeds.py OUTPUT_DIRECTORY
"""
import math
import os
import struct
import sys

RECORD_SIZE = 2524
LINE_BREAK = "\ue00e"


def texture_reference(word1, word2, path):
    ref = bytearray(112)
    ref[0:2] = b"XT"
    struct.pack_into("<III", ref, 2, 112, word1, word2)
    encoded = path.encode()
    ref[48:48 + len(encoded)] = encoded[:64]
    return bytes(ref)


def utf16_field(text, chars, terminate=True):
    data = text.encode("utf-16-le")[: 2 * chars]
    if terminate and len(data) == 2 * chars:
        data = data[:-2]
    return data + bytes(2 * chars - len(data))


class Record:
    """The record's fields, defaults as the plug-in writes them."""

    def __init__(self):
        self.title = "Solvane" + LINE_BREAK + "Quillon"
        self.title_raw = None
        self.font = "Standard"
        self.font_raw = None
        self.text_size = 130
        self.face = texture_reference(0xDDFF00FF, 78208, "/imagepool/color/sys/colorful_plasma_smooth_w.jpg")
        self.side = texture_reference(0x80FF00FF, 125824, "/imagepool/grey/sys/gold_smooth.jpg")
        self.depth = 7
        self.alignment = 1
        self.line_spacing = 80
        self.position = (0.0, 0.0, -15.0)
        self.rotation = (0.0, 0.0, 0.0)
        # fly-in direction, depth, fields; fly-out direction, depth, fields;
        # spin axes, speed; fade-in, fade-out; spin reverse
        self.motion = [0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0]
        self.shadow = 0
        self.reserved = struct.pack("<iii3fii4I", 0, 0, 0, -1.0, -1.0, 0.0, 1, 0,
                                    0x7F7F7F, 0x323232, 0x7F7F7F, 0xFFFFFF)

    def pack(self):
        out = bytearray()
        out += self.title_raw if self.title_raw is not None else utf16_field(self.title, 1002)
        out += self.font_raw if self.font_raw is not None else utf16_field(self.font, 82)
        out += struct.pack("<H", self.text_size)
        out += self.face + self.side + bytes(2)
        out += struct.pack("<IiI", self.depth & 0xFFFFFFFF, self.alignment, self.line_spacing & 0xFFFFFFFF)
        out += struct.pack("<3f3f", *self.position, *self.rotation)
        out += struct.pack("<11i", *self.motion)
        reserved = bytearray(self.reserved)  # from shadowMode on
        struct.pack_into("<i", reserved, 0, self.shadow)
        out += reserved
        assert len(out) == RECORD_SIZE, len(out)
        return bytes(out)


def control(length=100, font=0, flags=0, fields=(0, 50, 99)):
    return struct.pack("<IBB3I", length & 0xFFFFFFFF, font, flags, *fields)


def seeds():
    r = Record()
    yield "defaults", r.pack() + control()
    yield "zero_record", bytes(RECORD_SIZE)
    yield "defaults_no_control", r.pack()

    r = Record()
    r.motion = [3, 0, 40, 0, 0, 0, 3, 1, 0, 20, 0]  # in from the left, spin y, fade out
    yield "fly_in_left_spin_y", r.pack() + control(200, 0, 0, (0, 20, 199))

    r = Record()
    r.motion = [0, 0, 0, 7, 1, 30, 1, 2, 10, 0, 1]  # far out to the left, spin xyz fast reversed
    r.shadow = 2
    yield "far_fly_out_shadows", r.pack() + control(100, 2, 1, (5, 80, 99))

    r = Record()
    r.motion = [5, 2, 50, 1, 2, 50, 7, 0, 30, 30, 0]
    r.alignment = 2
    r.line_spacing = 200
    r.title = "Evening" + LINE_BREAK + "News" + LINE_BREAK + "at nine"
    yield "three_lines_right", r.pack() + control(100, 3, 0, (10, 60, 1000))

    r = Record()
    r.title = (("Wide" + LINE_BREAK) * 250)[:1000]
    r.text_size = 500
    r.depth = 20
    yield "long_title_largest", r.pack() + control(100, 0, 0, (0, 1, 2))

    r = Record()
    r.title = "W" * 1000
    r.text_size = 500
    yield "one_wide_line", r.pack() + control()

    # The values that made the title slow, invisible or lost.
    r = Record()
    r.text_size = 65534
    yield "text_size_65534", r.pack() + control()

    r = Record()
    r.motion = [3, 0, -10, 0, 0, 0, 0, 1, -2, 0, 0]
    yield "negative_durations", r.pack() + control()

    r = Record()
    r.motion = [9, 3, 0x7FFFFFFF, -1, -2, -0x80000000, 8, 3, 0x7FFFFFFF, -1, 2]
    r.alignment = -7
    r.depth = 0xFFFFFFFF
    r.line_spacing = 0
    yield "enums_and_durations_out_of_range", r.pack() + control(0xFFFFFFFF, 4, 1, (0, 0, 0xFFFFFFFF))

    r = Record()
    r.position = (math.nan, math.inf, -1e30)
    r.rotation = (1e9, -90.0, -math.inf)
    yield "non_finite_pose", r.pack() + control(0x80000000)

    r = Record()
    r.title_raw = ("A" * 1002).encode("utf-16-le")
    r.font_raw = ("B" * 82).encode("utf-16-le")
    yield "unterminated_strings", r.pack() + control()

    r = Record()
    r.title = LINE_BREAK * 5 + "   " + LINE_BREAK
    yield "breaks_and_spaces", r.pack() + control(2, 1, 0, (0, 1, 2))

    r = Record()
    r.title = ""
    yield "empty_title", r.pack() + control()

    r = Record()
    r.face = texture_reference(0, 0, "/imagepool/../../etc/passwd")
    r.side = texture_reference(0, 0, "/imagepool/grey/sys/gold_smooth.jpg")
    yield "own_textures", r.pack() + control(100, 0, 2)

    r = Record()
    yield "own_default_textures", r.pack() + control(100, 0, 3)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
