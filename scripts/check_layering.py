#!/usr/bin/env python3
"""Fails when engine code includes a view folder.

Engine folders (every folder under ampsim/ other than the view folders: the
rig chain, routing, input, output, amplifiers, cabinets, stomp boxes, pedals
and their shared DSP) may depend on the plug-in foundation, never on the rig's
views, artwork or circuit views. Files directly in ampsim/ (the processor and
the main editor) are not engine code. Prints one line per offending include:
    ampsim/amps/AmpModule.cpp:12: includes "ampsim/ui/DeviceFace.h" (engine code must not include ampsim/ui/)
Run from anywhere; paths are relative to the repository.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
VIEWS = ["ampsim/ui", "ampsim/artwork", "ampsim/circuitviews"]
NOT_CODE = ["ampsim/translations"]
SEARCH = ["", "src"]  # the include roots of the build
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def resolve(source_dir, name):
    """Repository-relative path the include names, or None when it is not ours."""
    candidates = [os.path.join(source_dir, name)] + [os.path.join(ROOT, r, name) for r in SEARCH]
    for c in candidates:
        if os.path.isfile(c):
            return os.path.relpath(os.path.normpath(c), ROOT).replace(os.sep, "/")
    # A file that does not exist (yet) still counts by its written path.
    if name.startswith("."):
        return os.path.relpath(os.path.normpath(os.path.join(source_dir, name)), ROOT).replace(os.sep, "/")
    return os.path.normpath(name).replace(os.sep, "/")


def view_of(path):
    for v in VIEWS:
        if path == v or path.startswith(v + "/"):
            return v
    return None


def main():
    problems = []
    ampsim = os.path.join(ROOT, "ampsim")
    engine = sorted("ampsim/" + d for d in os.listdir(ampsim) if os.path.isdir(os.path.join(ampsim, d)))
    engine = [d for d in engine if d not in VIEWS and d not in NOT_CODE]
    for folder in engine:
        for dirpath, _, files in os.walk(os.path.join(ROOT, folder)):
            for f in sorted(files):
                if not f.endswith((".h", ".hpp", ".cpp", ".inl")):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, ROOT).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as src:
                    for number, line in enumerate(src, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(os.path.dirname(path), m.group(1))
                        view = view_of(target)
                        if view:
                            problems.append(f'{rel}:{number}: includes "{m.group(1)}" '
                                            f"(engine code must not include {view}/)")
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} include(s) from engine folders into view folders")
        return 1
    print("layering: engine folders include no view folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
