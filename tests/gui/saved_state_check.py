#!/usr/bin/env python3
"""The rig state that the standalone program keeps in its settings file.

  saved_state_check.py check SETTINGS
      a PARAMETERS tree with "routing", "stomps" and "post" and one PARAM child per
      parameter (ids well formed and unique);
  saved_state_check.py make-rig SETTINGS RESPONSE EXPECTED
      writes a rig unlike the default into the settings file (parameters, the stomp
      boxes in another order, a user response file RESPONSE, written here) for the
      program to restore at its next start, and keeps that state in EXPECTED;
  saved_state_check.py compare SETTINGS EXPECTED
      the state saved in the settings file is the one kept in EXPECTED;
  saved_state_check.py put-first SETTINGS DEVICE
      puts DEVICE first among the stomp boxes (the row is rebuilt from "stomps");
  saved_state_check.py export SETTINGS STATE
      writes the saved rig state as the program's state block into STATE."""
import json
import re
import struct
import sys
import wave
import xml.etree.ElementTree as ET

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
MAGIC = 0x21324356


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


def encode_memory_block(data):
    value = int.from_bytes(data, "little")
    digits = "".join(ALPHABET[(value >> (6 * i)) & 63] for i in range(((len(data) * 8) + 5) // 6))
    return "%d.%s" % (len(data), digits)


def saved_value(root):
    values = [v for v in root.iter("VALUE") if v.get("name") == "filterState"]
    return values[0] if values else None


def read_block(path):
    value = saved_value(ET.parse(path).getroot())
    if value is None:
        raise SystemExit("no saved rig state in " + path)
    data = decode_memory_block(value.get("val"))
    magic, length = struct.unpack_from("<II", data, 0)
    if magic != MAGIC:
        raise SystemExit("saved state is not an XML state block")
    return data, length


def read_state(path):
    data, length = read_block(path)
    return ET.fromstring(data[8:8 + length].rstrip(b"\0").decode("utf-8"))


def export(path, out):
    data, _ = read_block(path)
    with open(out, "wb") as f:
        f.write(data)
    return 0


def check(path):
    state = read_state(path)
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


def make_rig(path, response, expected):
    with wave.open(response, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(b"".join(struct.pack("<h", int(20000 * 0.99 ** i)) for i in range(600)))

    state = read_state(path)
    values = {"amp.gain": "7.3", "amp.model": "4", "cab.model": "3", "gate.bypass": "1", "reverb.bypass": "1"}
    for p in state:
        if p.get("id") in values:
            p.set("value", values[p.get("id")])
    # The stomp boxes in another order: overdrive before the gate.
    routing = json.loads(state.get("routing"))
    ids = {n["type"]: n["id"] for n in routing["nodes"]}
    chain = [ids["input"], ids["fx:overdrive"], ids["fx:gate"], ids["fx:delay"], ids["fx:reverb"], ids["amp"], ids["cab"], ids["output"]]
    routing["edges"] = [{"from": a, "fromPort": "out", "to": b, "toPort": "in"} for a, b in zip(chain, chain[1:])]
    state.set("routing", json.dumps(routing))
    state.set("stomps", "overdrive,gate,delay,reverb")
    state.set("cab.irFile1", response)

    write_state(path, state)
    with open(expected, "w") as out:
        json.dump(summary(state), out)
    print("wrote a rig with amp.gain 7.3, overdrive before the gate and the response " + response)
    return 0


def write_state(path, state):
    text = ET.tostring(state, encoding="unicode").encode("utf-8")
    block = struct.pack("<II", MAGIC, len(text)) + text + b"\0"
    tree = ET.parse(path)
    saved_value(tree.getroot()).set("val", encode_memory_block(block))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def put_first(path, device):
    state = read_state(path)
    stomps = [s for s in state.get("stomps", "").split(",") if s and s != device]
    state.set("stomps", ",".join([device] + stomps))
    state.attrib.pop("routing", None)
    write_state(path, state)
    print("the stomp boxes: " + state.get("stomps"))
    return 0


def summary(state):
    attributes = dict(state.attrib)
    attributes["routing"] = json.loads(attributes.get("routing", "null"))
    return {"attributes": attributes,
            "parameters": {p.get("id"): float(p.get("value")) for p in state if p.tag == "PARAM"}}


def compare(path, expected):
    with open(expected) as f:
        wanted = json.load(f)
    got = summary(read_state(path))
    problems = []
    for key in sorted(set(wanted["attributes"]) | set(got["attributes"])):
        if wanted["attributes"].get(key) != got["attributes"].get(key):
            problems.append("%s: %r, expected %r" % (key, got["attributes"].get(key), wanted["attributes"].get(key)))
    for key in sorted(set(wanted["parameters"]) | set(got["parameters"])):
        a, b = got["parameters"].get(key), wanted["parameters"].get(key)
        if a is None or b is None or abs(a - b) > 1e-6 * max(1.0, abs(b)):
            problems.append("%s: %r, expected %r" % (key, a, b))
    if problems:
        print("restarted with another rig:", "; ".join(problems[:10]))
        return 1
    print("restarted with another rig: %d parameters and the rig's properties kept" % len(got["parameters"]))
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2]))
    if len(sys.argv) == 5 and sys.argv[1] == "make-rig":
        sys.exit(make_rig(sys.argv[2], sys.argv[3], sys.argv[4]))
    if len(sys.argv) == 4 and sys.argv[1] == "compare":
        sys.exit(compare(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 4 and sys.argv[1] == "export":
        sys.exit(export(sys.argv[2], sys.argv[3]))
    if len(sys.argv) == 4 and sys.argv[1] == "put-first":
        sys.exit(put_first(sys.argv[2], sys.argv[3]))
    print(__doc__)
    sys.exit(2)
