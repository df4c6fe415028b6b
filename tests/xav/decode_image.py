#!/usr/bin/python3
"""Decodes a PNG or GIF with Pillow and prints what it shows, one line per
frame: "frame MODE WIDTH HEIGHT RGBHEX [INDEXHEX PALETTEHEX]". GIF frames are
the composited pictures a viewer shows; a palette image also gives its pixel
values and palette."""
import sys

from PIL import Image, ImageSequence

with Image.open(sys.argv[1]) as image:
    for frame in ImageSequence.Iterator(image):
        line = ["frame", frame.mode, str(frame.width), str(frame.height), frame.convert("RGB").tobytes().hex()]
        if frame.mode == "P":
            line.append(frame.tobytes().hex())
            line.append(bytes(frame.getpalette()).hex())
        if "duration" in frame.info:
            line.append("duration=%d" % frame.info["duration"])
        if "loop" in frame.info:
            line.append("loop=%d" % frame.info["loop"])
        print(" ".join(line))
