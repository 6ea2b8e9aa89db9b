#!/usr/bin/env python3
"""Writes the Windows icon group from our PNGs: tools/make-ico.py res/icons OUT.ico

Images of 16, 24, 32 and 48 pixels in 16 colours, 256 colours and 32-bit colour, plus the
256-pixel image as PNG, as Windows expects an application icon. Only the standard library:
the PNGs are 8-bit RGBA, non-interlaced.
"""
import struct
import sys
import zlib
from pathlib import Path


def read_png(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour == 6 and interlace == 0, f"{path}: not 8-bit RGBA"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    pixels = [tuple(row[x * 4:x * 4 + 4]) for row in rows for x in range(width)]
    return width, height, pixels


# The 16 colours of the standard Windows palette, and a 256-colour one: those 16, a 6x6x6
# cube and a ramp of greys.
VGA = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
       (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
       (0, 255, 255), (255, 255, 255)]
PALETTE_256 = (VGA + [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)] +
               [(8 + i * 10, 8 + i * 10, 8 + i * 10) for i in range(24)])[:256]


def nearest(palette, colour, cache):
    if colour not in cache:
        cache[colour] = min(range(len(palette)),
                            key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))
    return cache[colour]


def and_mask(width, height, pixels):
    stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(height)):
        line = bytearray(stride)
        for x in range(width):
            if pixels[y * width + x][3] < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return bytes(mask)


def dib(width, height, pixels, bits):
    """A BITMAPINFOHEADER image with its XOR and AND masks, as an icon holds it."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    body = bytearray()
    if bits == 32:
        for y in reversed(range(height)):
            for x in range(width):
                r, g, b, a = pixels[y * width + x]
                body += bytes((b, g, r, a))
        return header + bytes(body) + and_mask(width, height, pixels)
    palette = VGA if bits == 4 else PALETTE_256
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette) + bytes(4 * ((1 << bits) - len(palette)))
    stride = ((width * bits + 31) // 32) * 4
    cache = {}
    for y in reversed(range(height)):
        line = bytearray(stride)
        for x in range(width):
            r, g, b, a = pixels[y * width + x]
            index = nearest(palette, (r, g, b), cache) if a >= 128 else 0
            if bits == 8:
                line[x] = index
            else:
                line[x // 2] |= index << (4 if x % 2 == 0 else 0)
        body += line
    return header + table + bytes(body) + and_mask(width, height, pixels)


def main(folder, out):
    images = []
    for bits in (4, 8, 32):
        for size in (16, 24, 32, 48):
            width, height, pixels = read_png(Path(folder) / f"kelvaro-{size}.png")
            images.append((size, bits, dib(width, height, pixels, bits)))
    images.append((256, 32, (Path(folder) / "kelvaro-256.png").read_bytes()))
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, bits, blob in images:
        colours = 16 if bits == 4 else 0
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, colours, 0, 1, bits, len(blob), offset)
        offset += len(blob)
        blobs += blob
    Path(out).write_bytes(head + entries + blobs)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
