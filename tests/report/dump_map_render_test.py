#!/usr/bin/env python3
"""The picture of a flash dump as a person sees it.

Builds a dump of the sample firmware (zeros, a chain, erased flash, a lone
image, a rejected candidate, data), draws it with `zorv-checkimage --scan
--map`, and checks that the SVG is well-formed XML with one region element
for each region of the JSON report, each with its title, and that
rsvg-convert renders it to a picture that is not blank: the chain, padding,
data and legend colours are all in it.

Usage: dump_map_render_test.py SOURCE_DIR PROGRAM_DIR
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, check=True, capture_output=True)


def png_colours(path):
    """The set of pixel colours of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert depth == 8 and colour in (2, 6), (depth, colour)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    previous = bytearray(stride)
    colours = set()
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        for i in range(0, stride, channels):
            colours.add(bytes(line[i:i + 3]))
        previous = line
    return width, height, colours


def main():
    source, programs = sys.argv[1], sys.argv[2]
    make = os.path.join(programs, "zorv-makeimage")
    check = os.path.join(programs, "zorv-checkimage")
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for name in ("sample-u-boot.bin", "sample-kelo-uImage"):
            with open(os.path.join(source, "examples", name), "rb") as f:
                contents = f.read()
            with open(os.path.join(work, name), "wb") as f:
                f.write(contents)
        run([make, "-t2", "sample-u-boot.bin", "-v1.0.0.0R1", "-iP1"], work)
        run([make, "-t4", "sample-kelo-uImage"], work)
        run([make, "-c", "sample-u-boot.rom", "sample-kelo-uImage.rom",
             "chain.rom"], work)
        with open(os.path.join(work, "chain.rom"), "rb") as f:
            chain = f.read()
        with open(os.path.join(work, "sample-u-boot.rom"), "rb") as f:
            boot = f.read()
        fake = bytearray(boot[:256])
        fake[20] ^= 1  # a HeaderID whose header checksum fails
        dump = (bytes(8192) + chain + b"\xff" * 65536 + boot + bytes(fake) +
                bytes(range(256)) * 40 + b"\xff" * 20000)
        with open(os.path.join(work, "dump.bin"), "wb") as f:
            f.write(dump)
        report = subprocess.run(
            [check, "--scan", "--json", "--map", "dump.svg", "dump.bin"],
            cwd=work, capture_output=True)
        if report.returncode != 0 or report.stderr:
            failures.append("the scan: status %d, %r" %
                            (report.returncode, report.stderr))
        regions = json.loads(report.stdout)["regions"]
        svg = os.path.join(work, "dump.svg")
        root = ElementTree.parse(svg).getroot()
        if root.tag != SVG + "svg":
            failures.append("the root is %s" % root.tag)
        drawn = [g for g in root.iter(SVG + "g")
                 if g.get("class", "").startswith("region ")]
        summaries = [g for g in root.iter(SVG + "g")
                     if g.get("class", "").startswith("summary ")]
        merged = sum(int(g.find(SVG + "title").text.split()[0])
                     for g in summaries)
        if len(drawn) + merged != len(regions):
            failures.append("%d region elements and %d merged for %d regions"
                            % (len(drawn), merged, len(regions)))
        kinds = sorted(g.get("class").split()[1] for g in drawn)
        expected = sorted("chain" if r["kind"] == "chain" else r["kind"]
                          for r in regions)
        if kinds != expected:
            failures.append("region kinds %s, expected %s" % (kinds, expected))
        for g in drawn:
            if g.find(SVG + "title") is None or g.find(SVG + "rect") is None:
                failures.append("a region without title or rectangle")
        ticks = [g for g in root.iter(SVG + "g") if g.get("class") == "rejected"]
        if len(ticks) != 1 or not ticks[0].findall(SVG + "rect"):
            failures.append("no tick for the rejected candidate")
        png = os.path.join(work, "dump.png")
        run(["rsvg-convert", svg, "-o", png], work)
        width, height, colours = png_colours(png)
        if width < 600 or height < 200:
            failures.append("rendered %dx%d" % (width, height))
        for name, rgb in (("chain", "2e8b57"), ("erased", "e8e8e8"),
                          ("zeros", "c9d3d8"), ("data", "b8ad9c")):
            if bytes.fromhex(rgb) not in colours:
                failures.append("the picture shows no %s colour" % name)
    for failure in failures:
        print("FAIL: " + failure)
    print("dump map: %d regions drawn, %s" %
          (len(regions), "failed" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
