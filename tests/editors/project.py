#!/usr/bin/python3
"""A project file from one of the templates in projects/.

    project.py TEMPLATE OUT CLIP [@frames=N] [@in=N] [@out=N] [PARAM=VALUE ...]

CLIP is the source video, @frames= its length in frames (75 by default);
@in= and @out= are the clip's first and last source frame on the timeline
(a trim at the start is @in=N). Every NAME=VALUE is a property of the
title filter, written in the order of first mention; a later NAME=VALUE
replaces an earlier one, and a value of @MISSING@ leaves the property out.
"""
import os
import sys
from xml.sax.saxutils import escape


def main():
    template, out, clip = sys.argv[1:4]
    frames = {"@in": 0, "@out": None, "@frames": 75}
    params = {}
    for arg in sys.argv[4:]:
        name, _, value = arg.partition("=")
        if name in frames:
            frames[name] = int(value)
        else:
            params[name] = value
    length = frames["@frames"]
    first = frames["@in"]
    last = frames["@out"] if frames["@out"] is not None else length - 1
    if not 0 <= first <= last < length:
        sys.exit(f"project.py: clip frames {first}..{last} are not within 0..{length - 1}")
    indent = "        " if template.endswith(".mlt") else "    "
    lines = "\n".join(f'{indent}<property name="{k}">{escape(v)}</property>' for k, v in params.items() if v != "@MISSING@")
    text = open(template, encoding="utf-8").read()
    for key, value in {
        "@DIR@": os.path.dirname(os.path.abspath(out)),
        "@CLIP@": escape(clip),
        "@SOURCELENGTH@": str(length),
        "@SOURCELAST@": str(length - 1),
        "@IN@": str(first),
        "@OUT@": str(last),
        "@LENGTH@": str(last - first + 1),
        "@LAST@": str(last - first),
        "@PARAMS@": lines,
    }.items():
        text = text.replace(key, value)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
