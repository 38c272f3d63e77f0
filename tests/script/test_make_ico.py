#!/usr/bin/env python3
"""The icon writer of the Windows build (packaging/windows/make_ico.py) makes an icon whose
directory Windows can follow: each entry's size, byte count and offset lead to its own PNG
image, 256 pixels written as 0, and an image too large for an icon refused.

Usage: test_make_ico.py MAKE_ICO
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

MAKE_ICO = sys.argv[1]


def png(width, height):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    pixels = zlib.compress(b"".join(b"\0" + b"\0" * 4 * width for _ in range(height)))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels)
            + chunk(b"IEND", b""))


class MakeIco(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def run_tool(self, images):
        names = []
        for i, data in enumerate(images):
            names.append(os.path.join(self.dir.name, f"{i}.png"))
            with open(names[-1], "wb") as f:
                f.write(data)
        out = os.path.join(self.dir.name, "out.ico")
        result = subprocess.run([sys.executable, MAKE_ICO, out, *names], capture_output=True)
        return result, out

    def test_directory_leads_to_each_image(self):
        images = [png(16, 16), png(48, 48), png(256, 256)]
        result, out = self.run_tool(images)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(out, "rb") as f:
            ico = f.read()
        reserved, kind, count = struct.unpack_from("<HHH", ico, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 3))
        for i, (data, size) in enumerate(zip(images, (16, 48, 256))):
            width, height, colours, _, planes, bits, length, offset = struct.unpack_from(
                "<BBBBHHII", ico, 6 + 16 * i)
            self.assertEqual((width, height), (size % 256, size % 256))
            self.assertEqual((colours, planes, bits), (0, 1, 32))
            self.assertEqual(ico[offset:offset + length], data)
        self.assertEqual(len(ico), 6 + 16 * 3 + sum(map(len, images)))

    def test_refuses_what_no_icon_holds(self):
        for bad in (png(257, 257), b"GIF89a not a png image at all"):
            result, out = self.run_tool([bad])
            self.assertNotEqual(result.returncode, 0)
            self.assertTrue(result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
