#!/usr/bin/env python3
"""Writes a Windows icon (.ico) whose images are the given PNG files, stored as PNG.

Windows Vista and later read PNG images inside an icon at every size, so the icon needs no
bitmap conversion. Usage: make_ico.py OUTPUT.ico IMAGE.png...
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(data: bytes) -> tuple[int, int]:
    # The IHDR chunk comes first: width and height right after its length and type.
    if data[:8] != PNG_SIGNATURE or data[12:16] != b"IHDR":
        raise ValueError("not a PNG image")
    return struct.unpack(">II", data[16:24])


def ico(images: list[bytes]) -> bytes:
    header = struct.pack("<HHH", 0, 1, len(images))
    entries = b""
    offset = len(header) + 16 * len(images)
    for data in images:
        width, height = png_size(data)
        if not (0 < width <= 256 and 0 < height <= 256):
            raise ValueError(f"an icon image is at most 256 pixels wide, not {width}x{height}")
        # 256 is written as 0; planes 1, 32 bits a pixel.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                               len(data), offset)
        offset += len(data)
    return header + entries + b"".join(images)


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        images = []
        for name in sys.argv[2:]:
            with open(name, "rb") as f:
                images.append(f.read())
        data = ico(images)
        with open(sys.argv[1], "wb") as f:
            f.write(data)
    except (OSError, ValueError) as error:
        print(f"make_ico.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
