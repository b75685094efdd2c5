#!/usr/bin/env python3
"""Writes the square Pobble icon sizes (16 to 256 px) from the 8-bit RGBA logo PNG, the logo's
icon file Quillmarlogo.ico holding the same six sizes, and the four 32 px menu icons (quit,
settings, alerts, events) as one-image ICO files.

Pure Python (zlib only), so building the images needs no image library:
    python3 scripts/icon_sizes.py frontend/public/Quillmarlogo.png frontend/public
"""
import math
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


def png_bytes(size, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + bytes(line) for line in rows)
    return (
        PNG_SIGNATURE
        + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def write_png(path, size, rows):
    Path(path).write_bytes(png_bytes(size, rows))


def ico_bytes(images):
    """An icon file of (size, image bytes) pairs, each image 32 bits per pixel."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(image for _, image in images)


def dib_bytes(size, rows):
    """A 32-bit device-independent bitmap as icon files hold it: bottom-up BGRA, then the
    1-bit mask (set where the pixel is fully transparent) for programs that ignore alpha."""
    mask_stride = (size + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, size * size * 4 + mask_stride * size, 0, 0, 0, 0)
    colour, mask = bytearray(), bytearray()
    for line in reversed(rows):
        bits = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = line[x * 4:x * 4 + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def write_ico(path, size, rows):
    """An icon holding one PNG image, as Windows reads them since Vista."""
    Path(path).write_bytes(ico_bytes([(size, png_bytes(size, rows))]))


ICON_COLOUR = (37, 99, 235)


def ring(x, y, cx, cy, r, w):
    return abs(math.hypot(x - cx, y - cy) - r) <= w / 2


def box(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def quit_shape(x, y):
    angle = math.degrees(math.atan2(x - 16, 16 - y))
    return (ring(x, y, 16, 17, 10, 3.2) and abs(angle) > 35) or box(x, y, 14.4, 3.5, 17.6, 16)


def settings_shape(x, y):
    d = math.hypot(x - 16, y - 16)
    tooth = (math.degrees(math.atan2(y - 16, x - 16)) % 45) < 22
    return (5.5 <= d <= 10.5) or (10.5 < d <= 13.5 and tooth)


def alerts_shape(x, y):
    dome = math.hypot(x - 16, y - 13) <= 9 and y <= 13
    body = box(x, y, 7, 13, 25, 23)
    rim = box(x, y, 4.5, 22, 27.5, 25)
    return dome or body or rim or math.hypot(x - 16, y - 27.5) <= 2.6


def events_shape(x, y):
    for top in (6, 14.5, 23):
        if math.hypot(x - 6, y - (top + 1.5)) <= 2.4 or box(x, y, 11, top, 28, top + 3):
            return True
    return False


def draw(shape, size=32, samples=4):
    rows = []
    for py in range(size):
        line = bytearray()
        for px in range(size):
            hits = sum(
                shape(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)
                for sy in range(samples)
                for sx in range(samples)
            )
            line += bytes((*ICON_COLOUR, round(255 * hits / samples**2)))
        rows.append(line)
    return rows


MENU_ICONS = {"quit": quit_shape, "settings": settings_shape, "alerts": alerts_shape, "events": events_shape}


def main(source, folder):
    side, rows = square(*read_rgba(source))
    logo = []
    for size in SIZES:
        small = shrink(side, rows, size)
        write_png(Path(folder) / f"Pobble_{size}.png", size, small)
        logo.append((size, dib_bytes(size, small)))
    # Bitmaps rather than PNG images: every icon reader takes those, whatever its age.
    Path(folder, "Quillmarlogo.ico").write_bytes(ico_bytes(logo))
    for name, shape in MENU_ICONS.items():
        write_ico(Path(folder) / f"{name}-icon.ico", 32, draw(shape))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: icon_sizes.py LOGO.png FOLDER")
    main(sys.argv[1], sys.argv[2])
