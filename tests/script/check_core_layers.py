#!/usr/bin/env python3
"""Checks the walls of core/: run by ctest (tests/script), or by hand:

    python3 tests/script/check_core_layers.py [CORE-FOLDER]

- Every room of core/ (a folder with its own CMakeLists.txt, target kelvra_<room>) includes
  only its own headers and those of the rooms its target links, directly or through them. The
  links in the rooms' CMakeLists.txt are the one statement of the order; this reads them.
- The headers at the top of core/ are for the folders above core, never for a room.
- Every include of core names a file of core: nothing reaches the folders above it.
- No header includes, directly or through others, a header that includes it back.
- What differs between the systems stays in platform/: no _WIN32 test elsewhere.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LINK = re.compile(r"target_link_libraries\(\s*kelvra_(\w+)([^)]*)\)", re.S)
SYSTEM_TEST = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b_WIN32\b", re.M)
PLATFORM_ROOM = "platform"


def main() -> int:
    core = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "core")
    rooms = sorted(p.parent.name for p in core.glob("*/CMakeLists.txt"))
    links: dict[str, set[str]] = {room: set() for room in rooms}
    for room in rooms:
        for target, rest in LINK.findall((core / room / "CMakeLists.txt").read_text()):
            if target == room:
                links[room] |= {name for name in re.findall(r"\bkelvra_(\w+)", rest) if name in links}

    def below(room: str) -> set[str]:
        seen: set[str] = set()
        todo = list(links[room])
        while todo:
            name = todo.pop()
            if name not in seen:
                seen.add(name)
                todo.extend(links[name])
        return seen

    reach = {room: below(room) for room in rooms}
    faults: list[str] = []
    for room in rooms:
        if room in reach[room]:
            faults.append(f"kelvra_{room} links itself through {sorted(reach[room])}")

    files = sorted(p for p in core.rglob("*") if p.suffix in {".h", ".cpp", ".inc"})
    graph: dict[str, list[str]] = {}
    for path in files:
        name = path.relative_to(core).as_posix()
        room = name.split("/")[0] if "/" in name else None
        text = path.read_text(encoding="utf-8")
        graph[name] = []
        for included in INCLUDE.findall(text):
            if not (core / included).is_file():
                faults.append(f"{name} includes \"{included}\", which is not a file of core/")
                continue
            graph[name].append(included)
            to_room = included.split("/")[0] if "/" in included else None
            if room is None or to_room == room:
                continue
            if to_room is None:
                faults.append(f"{name} includes \"{included}\", a header for the folders above core")
            elif to_room not in reach[room]:
                faults.append(f"{name} includes \"{included}\", but kelvra_{room} does not link "
                              f"kelvra_{to_room}")
        if room != PLATFORM_ROOM and SYSTEM_TEST.search(text):
            faults.append(f"{name} tests _WIN32 outside {PLATFORM_ROOM}/")

    # Include cycles among the headers, by depth-first search.
    state: dict[str, int] = {}  # 1: on the current path, 2: done
    path_now: list[str] = []

    def visit(name: str) -> None:
        state[name] = 1
        path_now.append(name)
        for included in graph.get(name, []):
            if state.get(included) == 1:
                cycle = path_now[path_now.index(included):] + [included]
                faults.append("include cycle: " + " -> ".join(cycle))
            elif included not in state:
                visit(included)
        path_now.pop()
        state[name] = 2

    for name in graph:
        if name not in state:
            visit(name)

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        return 1
    print(f"core/: {len(rooms)} rooms ({', '.join(rooms)}), {len(files)} files, no fault")
    return 0


if __name__ == "__main__":
    sys.exit(main())
