#!/usr/bin/env python3
"""Checks the rig state that the standalone program saved in its settings file:
a PARAMETERS tree with "routing", "stomps" and "post" and one PARAM child per
parameter (ids well formed and unique)."""
import re
import struct
import sys
import xml.etree.ElementTree as ET

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def decode_memory_block(text):
    # JUCE's MemoryBlock text form: "<size>.<6-bit digits, least significant bits first>"
    size, digits = text.split(".", 1)
    size = int(size)
    value, position = 0, 0
    for ch in digits:
        index = ALPHABET.find(ch)
        if index >= 0:
            value |= index << position
            position += 6
    return value.to_bytes((position + 7) // 8 or 1, "little")[:size]


def main(path):
    root = ET.parse(path).getroot()
    saved = [v.get("val") for v in root.iter("VALUE") if v.get("name") == "filterState"]
    if not saved:
        print("no saved rig state in", path)
        return 1
    data = decode_memory_block(saved[0])
    magic, length = struct.unpack_from("<II", data, 0)
    if magic != 0x21324356:
        print("saved state is not an XML state block")
        return 1
    state = ET.fromstring(data[8:8 + length].rstrip(b"\0").decode("utf-8"))
    problems = []
    if state.tag != "PARAMETERS":
        problems.append("root is " + state.tag)
    for key in ("routing", "stomps", "post"):
        if key not in state.attrib:
            problems.append("no " + key)
    ids = [p.get("id") for p in state if p.tag == "PARAM"]
    if len(ids) != len(state) or len(set(ids)) != len(ids):
        problems.append("PARAM children are not one per parameter")
    if not all(re.match(r"^[a-z][a-z0-9-]*\.[A-Za-z][A-Za-z0-9]*$", i or "") for i in ids):
        problems.append("malformed parameter ids")
    for required in ("input.gain", "output.gain", "gate.bypass"):
        if required not in ids:
            problems.append("no parameter " + required)
    if problems:
        print("saved state:", "; ".join(problems))
        return 1
    print("saved state: %d parameters, routing, stomps and post" % len(ids))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
