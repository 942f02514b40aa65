#!/usr/bin/env python3
"""Reads a PNG picture with nothing but zlib and prints pixels from it.

    png_pixels.py FILE < points

points: one "x y" a line. Prints "width height", then "r g b" for each
point in the order given. Only what a plain encoder writes is read: 8-bit
RGB or RGBA, not interlaced; anything else, a chunk whose CRC is wrong or
data that does not decode is an error (exit status 1).
"""
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def fail(message):
    sys.stderr.write("png_pixels: %s\n" % message)
    sys.exit(1)


def chunks(data):
    at = len(SIGNATURE)
    while at < len(data):
        if at + 8 > len(data):
            fail("chunk cut short")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(body) != length or len(crc) != 4:
            fail("chunk cut short")
        if zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            fail("bad CRC in %r" % kind)
        yield kind, body
        at += 12 + length
        if kind == b"IEND":
            return
    fail("no IEND")


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows = []
    prior = bytearray(stride)
    at = 0
    for _ in range(height):
        kind = raw[at]
        line = bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        if len(line) != stride:
            fail("image data cut short")
        if kind == 1:
            for i in range(bpp, stride):
                line[i] = (line[i] + line[i - bpp]) & 255
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + prior[i]) & 255
        elif kind == 3:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + prior[i]) >> 1)) & 255
        elif kind == 4:
            for i in range(stride):
                left = line[i - bpp] if i >= bpp else 0
                up_left = prior[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + paeth(left, prior[i], up_left)) & 255
        elif kind != 0:
            fail("unknown filter %d" % kind)
        rows.append(line)
        prior = line
    return rows


def main():
    if len(sys.argv) != 2:
        fail("usage: png_pixels.py FILE < points")
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        fail("not a PNG")
    header = None
    compressed = b""
    for kind, body in chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
    if header is None:
        fail("no IHDR")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        fail("not 8-bit RGB(A) without interlace")
    bpp = 3 if colour == 2 else 4
    rows = unfilter(zlib.decompress(compressed), width, height, bpp)
    out = ["%d %d" % (width, height)]
    for line in sys.stdin:
        if not line.strip():
            continue
        x, y = (int(v) for v in line.split())
        if not (0 <= x < width and 0 <= y < height):
            fail("point %d %d outside the picture" % (x, y))
        p = rows[y][x * bpp:x * bpp + 3]
        out.append("%d %d %d" % (p[0], p[1], p[2]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
