#!/usr/bin/env python3
"""Checks on a report page and its renderings, with nothing but the standard library.

page_check.py svg-points PAGE          -> the number of marked points of each plot, one line
page_check.py colours PNG|PPM          -> how many colours the picture has
"""
import struct
import sys
import zlib


def svg_points(path):
    page = open(path, encoding="utf-8").read()
    plots = page.split("<svg")[1:]
    return [p.split("</svg>")[0].count("<circle") for p in plots]


def png_pixels(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG"
    at, idat, width = 8, b"", 0
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and not interlace, "PNG kind not handled"
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    pixels = set()
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        for x in range(0, stride, bpp):
            pixels.add(bytes(line[x:x + 3]))
        prev = line
    return pixels


def ppm_pixels(data):
    parts = data.split(maxsplit=4)
    assert parts[0] == b"P6", "no binary PPM"
    w, h = int(parts[1]), int(parts[2])
    body = parts[4][:w * h * 3]
    return {body[i:i + 3] for i in range(0, len(body), 3)}


def main():
    what, path = sys.argv[1], sys.argv[2]
    if what == "svg-points":
        print(" ".join(str(n) for n in svg_points(path)))
    elif what == "colours":
        data = open(path, "rb").read()
        print(len(png_pixels(data) if data[:4] == b"\x89PNG" else ppm_pixels(data)))
    else:
        sys.exit("unknown check " + what)


main()
