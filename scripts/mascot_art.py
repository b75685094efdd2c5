#!/usr/bin/env python3
"""Renders the large Pobble images from their SVG drawings at the sizes the front-end ships.

The PNGs are committed, so building the front-end needs neither tool; run this after changing a
drawing (needs rsvg-convert from librsvg2-bin and pngquant):
    python3 scripts/mascot_art.py frontend/src/assets/art frontend/src/assets
Pobble-Prime is the program's logo: after changing it, copy it to frontend/public/Quillmarlogo.png
and src/framework/fallback_pages/Quillmarlogo.png, then run icon_sizes.py.
"""
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

# name: (width, height)
IMAGES = {
    "Pobble-Avatar": (1395, 1395),
    "Pobble-None-Raised-Alarm": (1327, 1672),
    "Pobble-Right-Raised-Alarm": (1327, 1672),
    "Pobble-Prime": (512, 646),
}
# Kept as 8-bit RGBA: icon_sizes.py reads the logo to make the program's icons.
FULL_COLOUR = {"Pobble-Prime"}


def png_size(path):
    head = Path(path).read_bytes()[:24]
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def render(svg, out, width, height, palette=True):
    with tempfile.TemporaryDirectory() as scratch:
        full = Path(scratch) / "full.png"
        subprocess.run(["rsvg-convert", "-w", str(width), "-h", str(height), "-o", str(full), str(svg)], check=True)
        # Flat colours with soft edges: a 256-colour palette keeps the look at a fraction of the bytes.
        small = Path(scratch) / "small.png"
        if palette:
            subprocess.run(
                ["pngquant", "--speed", "1", "--strip", "--force", "--output", str(small), "256", str(full)], check=True
            )
        else:
            small = full
        if png_size(small) != (width, height):
            raise ValueError(f"{svg} rendered at {png_size(small)}, not {(width, height)}")
        shutil.copyfile(small, out)


def render_all(images, sources, folder, full_colour=frozenset()):
    for name, (width, height) in images.items():
        out = Path(folder) / f"{name}.png"
        render(Path(sources) / f"{name}.svg", out, width, height, palette=name not in full_colour)
        print(f"{out}: {width} x {height}, {out.stat().st_size} bytes")


def run(images, script, full_colour=frozenset()):
    if len(sys.argv) != 3:
        sys.exit(f"usage: {script} SVG_FOLDER PNG_FOLDER")
    render_all(images, sys.argv[1], sys.argv[2], full_colour)


if __name__ == "__main__":
    run(IMAGES, "mascot_art.py", FULL_COLOUR)
