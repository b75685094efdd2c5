#!/usr/bin/env python3
"""Renders the seven launcher-action icons from their SVG drawings.

The PNGs are committed and installed with the program, so building needs neither tool; run this
after changing a drawing (needs rsvg-convert from librsvg2-bin and pngquant):
    python3 scripts/jump_list_icons.py resources/icons/jumplist/art resources/icons/jumplist
"""
from mascot_art import run

NAMES = ("monitor", "bell", "layout", "file_text", "tool", "settings", "power")
IMAGES = {f"qmar_jl_{name}": (64, 64) for name in NAMES}

if __name__ == "__main__":
    run(IMAGES, "jump_list_icons.py")
