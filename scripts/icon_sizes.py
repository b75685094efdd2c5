#!/usr/bin/env python3
"""Writes the square Pobble icon sizes (16 to 256 px) from the 8-bit RGBA logo PNG.

Pure Python (zlib only), so building the images needs no image library:
    python3 scripts/icon_sizes.py frontend/public/Quillmarlogo.png frontend/public
"""
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 32, 48, 64, 128, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_rgba(path):
    data = Path(path).read_bytes()
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError(f"{path} is not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise ValueError(f"{path}: only non-interlaced 8-bit RGBA is read")
    raw = zlib.decompress(b"".join(idat))
    stride = width * 4
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, rows


def square(width, height, rows):
    """Centres the image on a transparent square."""
    side = max(width, height)
    left, top = (side - width) // 2, (side - height) // 2
    out = [bytearray(side * 4) for _ in range(side)]
    for y, line in enumerate(rows):
        out[top + y][left * 4:(left + width) * 4] = line
    return side, out


def shrink(side, rows, size):
    """Area average with premultiplied alpha, so transparent pixels add no colour at the edges."""
    scale = side / size
    out = []
    for oy in range(size):
        y0, y1 = int(oy * scale), max(int((oy + 1) * scale), int(oy * scale) + 1)
        line = bytearray()
        for ox in range(size):
            x0, x1 = int(ox * scale), max(int((ox + 1) * scale), int(ox * scale) + 1)
            r = g = b = a = 0
            for y in range(y0, y1):
                src = rows[y]
                for x in range(x0, x1):
                    pa = src[x * 4 + 3]
                    r += src[x * 4] * pa
                    g += src[x * 4 + 1] * pa
                    b += src[x * 4 + 2] * pa
                    a += pa
            count = (y1 - y0) * (x1 - x0)
            if a == 0:
                line += b"\0\0\0\0"
            else:
                line += bytes((round(r / a), round(g / a), round(b / a), round(a / count)))
        out.append(line)
    return out


def write_png(path, size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + bytes(line) for line in rows)
    Path(path).write_bytes(
        PNG_SIGNATURE
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def main(source, folder):
    side, rows = square(*read_rgba(source))
    for size in SIZES:
        write_png(Path(folder) / f"Pobble_{size}.png", size, shrink(side, rows, size))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: icon_sizes.py LOGO.png FOLDER")
    main(sys.argv[1], sys.argv[2])
