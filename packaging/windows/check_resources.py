#!/usr/bin/env python3
"""Checks what makes kelvra.exe a proper Windows program, from the file itself: a GUI program
(no console window), every image of the icon file as its icon, the version resource with the
project's version, and the manifest declaring per-monitor DPI awareness and long paths. With
--console, what kelvra-cli.exe needs: a console program whose manifest declares long paths.

Usage: check_resources.py EXE ICO VERSION | --console EXE   (exit status 1, the faults on stderr)
"""
import re
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUBSYSTEM_WINDOWS_GUI, SUBSYSTEM_WINDOWS_CUI = 2, 3
# Paths over 260 characters open without "\\?\" where the machine enables long paths.
LONG_PATH_AWARE = re.compile(r"<longPathAware(\s[^>]*)?>\s*true\s*</longPathAware>")


def pe_sections(data):
    """The optional header's subsystem and data directories, and the section table."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise ValueError("not a 64-bit program")
    subsystem = struct.unpack_from("<H", data, optional + 68)[0]
    table = optional + optional_size
    found = []
    for i in range(sections):
        _, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        found.append((vaddr, max(vsize, rsize), raw))
    resource_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]
    return subsystem, found, resource_rva


def resources(data):
    """{type: {id: bytes}} of the first language of every resource."""
    subsystem, sections, root_rva = pe_sections(data)
    if root_rva == 0:
        return subsystem, {}

    def offset(rva):
        for vaddr, size, raw in sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise ValueError(f"RVA {rva:#x} lies in no section")

    base = offset(root_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, base + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, kind_dir in entries(0):
        for ident, ident_dir in entries(kind_dir & 0x7FFFFFFF):
            _, leaf = next(entries(ident_dir & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, base + leaf)
            found.setdefault(kind, {})[ident] = data[offset(rva):offset(rva) + size]
    return subsystem, found


def ico_images(ico):
    count = struct.unpack_from("<HHH", ico, 0)[2]
    images = []
    for i in range(count):
        size, where = struct.unpack_from("<8xII", ico, 6 + 16 * i)
        images.append(ico[where:where + size])
    return images


def main(exe_path, ico_path, version):
    data = open(exe_path, "rb").read()
    subsystem, found = resources(data)
    faults = []
    if subsystem != SUBSYSTEM_WINDOWS_GUI:
        faults.append(f"subsystem {subsystem}, not a GUI program")

    icons = sorted(found.get(RT_ICON, {}).values(), key=len)
    wanted = sorted(ico_images(open(ico_path, "rb").read()), key=len)
    if not found.get(RT_GROUP_ICON) or icons != wanted:
        faults.append(f"icon: {len(icons)} images, the icon file has {len(wanted)}")

    info = b"".join(found.get(RT_VERSION, {}).values())
    fixed = info.find(struct.pack("<I", 0xFEEF04BD))
    numbers = [int(n) for n in version.split(".")] + [0]
    if fixed < 0:
        faults.append("no version resource")
    else:
        ms, ls = struct.unpack_from("<II", info, fixed + 8)
        if [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF] != numbers:
            faults.append("the file version is not " + version)
    for name, value in (("ProductName", "Kelvra"), ("FileDescription", "Kelvra"),
                        ("ProductVersion", version), ("FileVersion", version)):
        key = name.encode("utf-16-le")
        text = (value + "\0").encode("utf-16-le")
        # A value follows its key after the key's terminator and padding to 4 bytes.
        if not re.search(re.escape(key) + b"(\0\0)+" + re.escape(text), info):
            faults.append(f"version resource: {name} is not {value}")

    manifest = manifest_text(found)
    if "PerMonitorV2" not in manifest or "true/pm" not in manifest:
        faults.append("the manifest declares no per-monitor DPI awareness")
    if not LONG_PATH_AWARE.search(manifest):
        faults.append("the manifest does not declare long paths")

    for fault in faults:
        print(f"{exe_path}: {fault}", file=sys.stderr)
    if not faults:
        print(f"{exe_path}: GUI program, {len(icons)} icon images, version {version}, "
              "per-monitor DPI awareness, long paths")
    return 1 if faults else 0


def manifest_text(found):
    return b"".join(found.get(RT_MANIFEST, {}).values()).decode("utf-8", "replace")


def main_console(exe_path):
    subsystem, found = resources(open(exe_path, "rb").read())
    faults = []
    if subsystem != SUBSYSTEM_WINDOWS_CUI:
        faults.append(f"subsystem {subsystem}, not a console program")
    if not LONG_PATH_AWARE.search(manifest_text(found)):
        faults.append("no manifest that declares long paths")
    for fault in faults:
        print(f"{exe_path}: {fault}", file=sys.stderr)
    if not faults:
        print(f"{exe_path}: console program, long paths")
    return 1 if faults else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--console":
        sys.exit(main_console(sys.argv[2]))
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[-1])
    sys.exit(main(*sys.argv[1:]))
