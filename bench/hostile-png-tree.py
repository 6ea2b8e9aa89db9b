#!/usr/bin/env python3
"""Makes a tree for timing a date-taken run against a flood of hostile PNGs.

    bench/hostile-png-tree.py TREE [HOSTILE] [ORDINARY] [--keyword KEYWORD]

TREE/hostile holds HOSTILE copies (default 1000) of a PNG of 10,000 compressed text chunks
(zTXt) under KEYWORD (default "Raw profile type exif", one a date may come from), each
inflating to 120,000 bytes: 1.6 MB a file. TREE/ordinary holds ORDINARY PNGs (default 1000)
whose date taken is in an eXIf chunk, one day each from 2021-01-01 on.
"""
import argparse
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(chunks):
    header = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\0\x80\x40\x20")
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunks + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def exif(date):
    # Little-endian TIFF: IFD0 at 8 with ExifTag -> the EXIF directory at 26 -> the text at 44.
    text = date.encode() + b"\0"
    ifd0 = struct.pack("<H", 1) + struct.pack("<HHII", 0x8769, 4, 1, 26) + struct.pack("<I", 0)
    ifd = struct.pack("<H", 1) + struct.pack("<HHII", 0x9003, 2, len(text), 44) + struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 8) + ifd0 + ifd + text


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tree")
    parser.add_argument("hostile", nargs="?", type=int, default=1000)
    parser.add_argument("ordinary", nargs="?", type=int, default=1000)
    parser.add_argument("--keyword", default="Raw profile type exif")
    args = parser.parse_args()
    if os.path.exists(args.tree):
        sys.exit("hostile-png-tree.py: %s exists" % args.tree)
    text = args.keyword.encode() + b"\0\0" + zlib.compress(bytes(120000), 9)
    hostile = png(chunk(b"zTXt", text) * 10000)
    os.makedirs(os.path.join(args.tree, "hostile"))
    os.makedirs(os.path.join(args.tree, "ordinary"))
    for i in range(args.hostile):
        with open(os.path.join(args.tree, "hostile", "h%04d.png" % i), "wb") as out:
            out.write(hostile)
    for i in range(args.ordinary):
        date = "2021:%02d:%02d 12:00:00" % (1 + i // 28 % 12, 1 + i % 28)
        with open(os.path.join(args.tree, "ordinary", "p%04d.png" % i), "wb") as out:
            out.write(png(chunk(b"eXIf", exif(date))))
    print("%d hostile PNGs of %d bytes, %d ordinary ones in %s" % (args.hostile, len(hostile), args.ordinary,
                                                                   args.tree))


if __name__ == "__main__":
    main()
