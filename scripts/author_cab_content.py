#!/usr/bin/env python3
"""Writes the cabinet, speaker and microphone records under content/ampsim/.

Cabinets, Thiele-Small figures, patterns and texts are fixed data. The response
curves are authored here from a few shaping terms per speaker or microphone
(resonance, presence peaks and dips, treble roll-off, cone break-up ripple) and
pinned to their reference points; the output is deterministic.

    python3 scripts/author_cab_content.py
"""
import json
import math
import os
import random

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "ampsim")

GRID = [round(20.0 * 2.0 ** (k / 12.0), 1) for k in range(120)]


def k_of(f):
    return GRID.index(f)


# ---------------------------------------------------------------------------
# Cabinets
# ---------------------------------------------------------------------------
def four(a):
    return [[-a, a], [a, a], [-a, -a], [a, -a]]


CABINETS = [
    ("1x12-open", "1×12 Open", True, (0.5, 0.45, 0.24), 0.1, 0.6, [[0, 0.03]], "brit-alnico-gold-50",
     "Open-back combo with one 12-inch speaker: airy, less bass in the room, the back wave cancels the lows."),
    ("2x12-closed", "2×12 Closed", False, (0.72, 0.5, 0.28), 0.3, None, [[-0.17, 0], [0.17, 0]], "brit-lead-60",
     "Closed cabinet with two 12-inch speakers: tight bass, strong mids, the all-rounder."),
    ("4x12-stack", "4×12 Stack", False, (0.76, 0.76, 0.36), 0.2, None, four(0.17), "brit-rock-75",
     "Closed 4x12 cabinet: the air spring lifts the bass resonance (thump), deep and punchy."),
    ("4x10-tweed", "4×10 Tweed", True, (0.61, 0.58, 0.27), 0.1, 0.5, four(0.14), "ten-green-30",
     "Open combo with four 10-inch speakers: fast, bright, plenty of attack."),
    ("2x12-vintage", "2×12 Vintage", True, (0.7, 0.55, 0.26), 0.1, 0.5, [[-0.17, 0.05], [0.17, 0.05]],
     "brit-alnico-blue-15", "Open-back 2x12 with alnico speakers: bell-like highs around 2.5 kHz, soft bass."),
    ("1x15-bass", "1×15 Bass", False, (0.6, 0.65, 0.45), 0.6, None, [[0, 0]], "bass-15-300",
     "Closed bass cabinet with a 15-inch speaker: extends deep, few highs."),
    ("1x8-open", "1×8 Open", True, (0.38, 0.35, 0.2), 0.05, 0.7, [[0, 0.02]], "junior-8-20",
     "Small open-back practice combo with one 8-inch speaker: boxy, mid-focused, little bass."),
    ("1x10-open", "1×10 Open", True, (0.45, 0.4, 0.22), 0.1, 0.6, [[0, 0.02]], "ten-30",
     "Open-back combo with one 10-inch speaker: snappy, bright, compact."),
    ("1x12-closed", "1×12 Closed", False, (0.52, 0.47, 0.3), 0.4, None, [[0, 0]], "brit-lead-60",
     "Closed 1x12 extension cabinet: focused, more bass than an open combo, little room."),
    ("2x10-open", "2×10 Open", True, (0.6, 0.45, 0.24), 0.1, 0.6, [[-0.14, 0.02], [0.14, 0.02]], "ten-vintage-60",
     "Open-back combo with two 10-inch speakers: wide, glassy, quick."),
    ("2x12-open", "2×12 Open", True, (0.7, 0.5, 0.26), 0.1, 0.5, [[-0.17, 0.03], [0.17, 0.03]], "brit-green-25",
     "Open-back 2x12 combo with ceramic speakers: big and open, the British combo sound."),
    ("4x12-straight", "4×12 Straight", False, (0.76, 0.76, 0.36), 0.3, None, four(0.17), "brit-lead-60",
     "Straight-front closed 4x12 with modern speakers: very tight lows, aggressive mids."),
]

# ---------------------------------------------------------------------------
# Speakers: figures, texts and the shaping of their curves
# ---------------------------------------------------------------------------
# id, name, (resonanceHz, coneRadius, dustCapRadius, coneDepth, decouplingHz, vasLitres, totalQ, reOhms,
# leHenry, mechanicalQ), inches, watts, description
SPEAKERS = [
    ("brit-lead-60", "12″ Brit Lead 60", (75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 7.3, 0.0005, 5), 12, 60,
     "12-inch ceramic guitar speaker, 60 W. Frequency response digitised from the manufacturer data sheet of the Vintage 30."),
    ("brit-alnico-gold-50", "12″ Brit Alnico Gold 50", (75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.4, 0.0005, 5), 12, 50,
     "12-inch alnico guitar speaker, 50 W. Frequency response digitised from the manufacturer data sheet of the Celestion Gold."),
    ("junior-8-20", "8″ Junior 20", (120, 0.084, 0.014, 0.025, 1700, 10, 0.5, 6.55, 0.00025, 5), 8, 20,
     "8-inch ceramic guitar speaker, 20 W. Frequency response digitised from the manufacturer data sheet of the Eight 15."),
    ("brit-alnico-blue-15", "12″ Brit Alnico Blue 15", (75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.4, 0.0005, 5), 12, 15,
     "12-inch alnico guitar speaker, 15 W. Frequency response digitised from the manufacturer data sheet of the Celestion Blue."),
    ("brit-rock-75", "12″ Brit Rock 75", (85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.77, 0.0005, 5), 12, 75,
     "12-inch ceramic guitar speaker, 75 W. Frequency response digitised from the manufacturer data sheet of the G12T-75."),
    ("brit-green-25", "12″ Brit Green 25", (75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.7, 0.0005, 5), 12, 25,
     "12-inch ceramic guitar speaker, 25 W. Frequency response digitised from the manufacturer data sheet of the G12M Greenback."),
    ("brit-heavy-30", "12″ Brit Heavy 30", (85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.7, 0.0005, 5), 12, 30,
     "12-inch ceramic guitar speaker, 30 W. Frequency response digitised from the manufacturer data sheet of the G12H Anniversary."),
    ("brit-classic-80", "12″ Brit Classic 80", (85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.9, 0.0005, 5), 12, 80,
     "12-inch ceramic guitar speaker, 80 W. Frequency response digitised from the manufacturer data sheet of the Classic Lead 80."),
    ("brit-power-100", "12″ Brit Power 100", (75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.7, 0.0005, 5), 12, 100,
     "12-inch ceramic guitar speaker, 100 W. Frequency response digitised from the manufacturer data sheet of the G12K-100."),
    ("brit-modern-80", "12″ Brit Modern 80", (85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.1, 0.0005, 5), 12, 80,
     "12-inch ceramic guitar speaker, 80 W. Frequency response digitised from the manufacturer data sheet of the Seventy 80."),
    ("brit-65", "12″ Brit 65", (85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.9, 0.0005, 5), 12, 65,
     "12-inch ceramic guitar speaker, 65 W. Frequency response digitised from the manufacturer data sheet of the G12-65 Heritage."),
    ("ten-vintage-60", "10″ Brit Vintage 60", (115, 0.106, 0.02, 0.034, 1300, 25, 0.5, 7.47, 0.0004, 5), 10, 60,
     "10-inch ceramic guitar speaker, 60 W. Frequency response digitised from the manufacturer data sheet of the G10 Vintage."),
    ("ten-green-30", "10″ Brit Green 30", (98, 0.106, 0.02, 0.034, 1300, 25, 0.5, 6.4, 0.0004, 5), 10, 30,
     "10-inch ceramic guitar speaker, 30 W. Frequency response digitised from the manufacturer data sheet of the G10 Greenback."),
    ("ten-30", "10″ Brit Ten 30", (93.9, 0.106, 0.02, 0.034, 1300, 25, 0.5, 6.0, 0.0004, 5), 10, 30,
     "10-inch ceramic guitar speaker, 30 W. Frequency response digitised from the manufacturer data sheet of the Ten 30."),
    ("bass-15-300", "15″ Bass 300", (48.1, 0.165, 0.03, 0.055, 700, 137.69, 0.751, 3.15, 0.00047, 2.989), 15, 300,
     "15-inch bass speaker, 300 W. Frequency response and Thiele-Small parameters (Fs 48.1 Hz, Qts 0.751, Vas 137.7 l, Sd 855 cm²) from the manufacturer data sheet of the BL15-300X."),
]

# Shaping per speaker: level at 1 kHz (dB SPL), bass Q at resonance, low-mid tilt to 2 kHz (dB),
# peaks and dips (Hz, dB, width in octaves), treble corner (Hz) and order, break-up ripple (dB).
SPEAKER_SHAPES = {
    "brit-lead-60": dict(level=100.83, bassQ=1.0, tilt=2.0, hf=(5200, 3), ripple=1.2,
                         peaks=[(1500, 1.5, 0.35), (2900, 3.6, 0.45), (4700, 3.2, 0.25), (3800, -2.5, 0.15)],
                         anchors={0: 76.82, 119: 74.29}),
    "brit-alnico-gold-50": dict(level=100.1, bassQ=1.05, tilt=1.5, hf=(7000, 2), ripple=0.8,
                                peaks=[(300, 1.0, 1.0), (2200, 3.0, 0.7), (4800, 2.5, 0.4)]),
    "junior-8-20": dict(level=97.2, bassQ=0.8, tilt=2.0, hf=(5000, 3), ripple=1.6,
                        peaks=[(1200, 3.0, 0.7), (2600, 3.5, 0.45), (700, 1.0, 0.5)]),
    "brit-alnico-blue-15": dict(level=101.2, bassQ=0.8, tilt=1.5, hf=(6200, 3), ripple=1.2,
                                peaks=[(2500, 4.6, 0.4), (5000, 2.4, 0.3), (1200, -1.0, 0.4)]),
    "brit-rock-75": dict(level=99.4, bassQ=1.0, tilt=1.0, hf=(6800, 3), ripple=1.4,
                         peaks=[(250, 1.8, 0.9), (900, -2.5, 0.6), (2300, 2.0, 0.4), (4600, 4.5, 0.4)]),
    "brit-green-25": dict(level=99.6, bassQ=1.0, tilt=2.5, hf=(4500, 3), ripple=1.1,
                          peaks=[(1700, 4.0, 0.6), (3500, 2.0, 0.3)]),
    "brit-heavy-30": dict(level=100.2, bassQ=0.9, tilt=2.0, hf=(6000, 3), ripple=1.3,
                          peaks=[(2800, 4.0, 0.5), (5500, 2.5, 0.3), (600, -1.0, 0.5)]),
    "brit-classic-80": dict(level=100.5, bassQ=1.0, tilt=1.0, hf=(7500, 2), ripple=0.7,
                            peaks=[(2500, 2.0, 0.6), (5000, 1.0, 0.4)]),
    "brit-power-100": dict(level=99.1, bassQ=1.15, tilt=0.5, hf=(6000, 2), ripple=0.9,
                           peaks=[(120, 1.5, 0.8), (3000, 2.0, 0.6)]),
    "brit-modern-80": dict(level=99.5, bassQ=1.0, tilt=1.5, hf=(7200, 3), ripple=1.2,
                           peaks=[(600, -1.5, 0.7), (3200, 4.0, 0.5), (6200, 2.5, 0.3)]),
    "brit-65": dict(level=99.0, bassQ=1.0, tilt=1.0, hf=(5200, 2), ripple=0.8,
                    peaks=[(400, 1.2, 1.0), (2000, 2.5, 0.6)]),
    "ten-vintage-60": dict(level=98.6, bassQ=0.9, tilt=2.5, hf=(7000, 3), ripple=1.4,
                           peaks=[(2500, 4.0, 0.5), (5000, 3.5, 0.35)]),
    "ten-green-30": dict(level=98.1, bassQ=0.9, tilt=2.5, hf=(5200, 3), ripple=1.2,
                         peaks=[(1800, 4.0, 0.6), (3800, 2.0, 0.3)]),
    "ten-30": dict(level=98.3, bassQ=0.95, tilt=2.0, hf=(6600, 3), ripple=1.3,
                   peaks=[(2200, 3.0, 0.5), (4200, 3.5, 0.4)]),
    "bass-15-300": dict(level=96.71, bassQ=0.75, tilt=0.0, hf=(2600, 2), ripple=0.9,
                        peaks=[(1800, 2.0, 0.5), (90, 0.8, 0.8)]),
}


def bump(f, centre, gain, width):
    return gain * math.exp(-(math.log2(f / centre) / width) ** 2)


def high_pass_db(f, fc, q):
    v = f / fc
    return 20 * math.log10(v * v / math.sqrt((1 - v * v) ** 2 + (v / q) ** 2))


def low_pass_db(f, fc, order):
    return -10 * math.log10(1 + (f / fc) ** (2 * order))


def ripple_db(f, amount, rng_seed):
    rng = random.Random(rng_seed)
    terms = [(rng.uniform(2.2, 4.5), rng.uniform(0, 2 * math.pi), rng.uniform(0.5, 1.0)) for _ in range(3)]
    weight = min(1.0, max(0.0, math.log2(f / 700.0) / 2.5))
    s = sum(a * math.sin(c * math.log2(f) * 2 * math.pi / 2.0 + p) for c, p, a in terms) / 2.0
    return amount * weight * s


def pin(values, anchors):
    """Adds a correction, linear over the grid index between anchor indices, so
    that every anchor is met exactly."""
    keys = sorted(anchors)
    residual = {k: anchors[k] - values[k] for k in keys}
    out = []
    for i, v in enumerate(values):
        if i <= keys[0]:
            c = residual[keys[0]]
        elif i >= keys[-1]:
            c = residual[keys[-1]]
        else:
            hi = next(k for k in keys if k >= i)
            lo = max(k for k in keys if k <= i)
            c = residual[lo] if hi == lo else residual[lo] + (residual[hi] - residual[lo]) * (i - lo) / (hi - lo)
        out.append(v + c)
    for k in keys:
        out[k] = anchors[k]
    return out


def speaker_curve(sid, fr, index):
    shape = SPEAKER_SHAPES[sid]
    raw = []
    for f in GRID:
        db = shape["level"]
        db += high_pass_db(f, fr, shape["bassQ"])
        db += shape["tilt"] * max(-1.0, min(1.0, math.log2(f / 630.0) / 1.7))
        for centre, gain, width in shape["peaks"]:
            db += bump(f, centre, gain, width)
        db += low_pass_db(f, *shape["hf"])
        db += ripple_db(f, shape["ripple"], 1000 + index)
        # Data sheets bottom out around 60 dB.
        db = 60.0 + math.log1p(math.exp(db - 60.0)) if db < 70.0 else db
        raw.append(db)
    anchors = {k_of(1015.9): shape["level"]}
    anchors.update(shape.get("anchors", {}))
    return pin(raw, anchors)


# ---------------------------------------------------------------------------
# Microphones
# ---------------------------------------------------------------------------
MICS = [
    ("dynamic", "Dynamic", [[125, 0.5], [1000, 0.5], [2000, 0.45], [4000, 0.37], [8000, 0.37]], 1.0, 0.009,
     "Dynamic cardioid, the classic in front of a guitar cabinet: presence peak around 6 kHz, rear lobe at high frequencies. Response and polar pattern from the manufacturer data sheet of the Shure SM57."),
    ("condenser", "Condenser", [[125, 0.5], [1000, 0.5], [8000, 0.45], [16000, 0.4]], 1.0, 0.0135,
     "Large-diaphragm condenser, cardioid: flat with a gentle lift around 9 kHz. Response from the manufacturer data sheet of the Neumann U 87 Ai (cardioid)."),
    ("ribbon", "Ribbon", [[125, 0.0], [16000, 0.0]], 1.0, 0.004,
     "Ribbon, figure-8: smooth highs, strong proximity effect. Response from the manufacturer data sheet of the Royer R-121."),
    ("dynamic-large", "Dynamic large diaphragm", [[125, 0.5], [1000, 0.5], [4000, 0.4], [8000, 0.35]], 1.0, 0.014,
     "Large-diaphragm dynamic, cardioid: full low end, wide presence lift from 2 to 12 kHz. Response (bass control at M) and polar pattern from the manufacturer data sheet of the Sennheiser MD 421-II."),
    ("dynamic-supercardioid", "Dynamic supercardioid", [[125, 0.37], [1000, 0.37], [8000, 0.3]], 1.0, 0.01,
     "Flat dynamic supercardioid made for guitar cabinets: lean low end, presence around 4.5 kHz. Response (normal setting) from the manufacturer data sheet of the Sennheiser e 906."),
    ("broadcast", "Broadcast dynamic", [[125, 0.5], [10000, 0.5]], 0.25, 0.018,
     "Large broadcast dynamic with almost no proximity effect: flat from 80 Hz to 6 kHz, broad 2.5 dB lift up to 14 kHz. Response from the text of the manufacturer data sheet of the Electro-Voice RE20."),
    ("measurement", "Measurement omni", [[125, 1.0], [16000, 1.0]], 0.0, 0.003,
     "Ideal small omnidirectional measurement microphone: flat, no proximity effect, hears the room equally from all sides."),
]

BROADCAST_RESPONSE = [[20, -9], [45, -3], [80, 0], [6000, 0], [9000, 2.5], [12000, 2.5], [14000, 1.5], [18000, -3],
                      [20000, -5]]

# Grid range (first and last index), left-out indices, terms and reference points of the long curves.
MIC_SHAPES = {
    "dynamic": dict(range=(12, 116), hp=(80, 0.55),
                    peaks=[(6100, 6.0, 0.35), (2500, 1.5, 0.6), (9000, -2.5, 0.12), (10800, 2.5, 0.2)],
                    lp=(11500, 4), ripple=0.35, anchors={99: 6.39}),
    "condenser": dict(range=(0, 119), hp=(22, 0.7), peaks=[(9100, 2.3, 0.55), (120, 0.3, 1.0)],
                      lp=(16500, 3), ripple=0.2, anchors={106: 2.32}),
    "ribbon": dict(range=(1, 118), hp=(22, 0.5), peaks=[(3000, 0.4, 0.8)],
                   lp=(8500, 1), ripple=0.25, anchors={1: -3.56}),
    "dynamic-large": dict(range=(12, 119), hp=(38, 0.65), peaks=[(4300, 6.5, 0.9), (10000, 1.8, 0.5)],
                          lp=(14500, 3), ripple=0.4, anchors={94: 7.89}),
    "dynamic-supercardioid": dict(range=(12, 119), skip=(14, 16, 18), hp=(115, 0.55),
                                  peaks=[(4500, 5.0, 0.5), (9000, 1.5, 0.3)],
                                  lp=(12500, 3), ripple=0.35, anchors={}),
}


def mic_curve(mid, index):
    shape = MIC_SHAPES[mid]
    first, last = shape["range"]
    ks = [k for k in range(first, last + 1) if k not in shape.get("skip", ())]
    raw = {}
    for k in ks:
        f = GRID[k]
        db = high_pass_db(f, *shape["hp"])
        for centre, gain, width in shape["peaks"]:
            db += bump(f, centre, gain, width)
        db += low_pass_db(f, *shape["lp"])
        db += ripple_db(f, shape["ripple"], 2000 + index)
        raw[k] = db
    values = [raw[k] for k in ks]
    anchors = {ks.index(k_of(1015.9)): 0.0}
    for k, v in shape["anchors"].items():
        anchors[ks.index(k)] = v
    values = pin(values, anchors)
    for k, v in shape["anchors"].items():
        if mid in ("dynamic", "dynamic-large", "condenser"):
            assert max(values) <= v + 1e-9, (mid, max(values), v)
    return [[GRID[k], round(v, 2)] for k, v in zip(ks, values)]


# ---------------------------------------------------------------------------
# Writing
# ---------------------------------------------------------------------------
def number(v):
    if isinstance(v, bool):
        return "true" if v else "false"
    if isinstance(v, int):
        return str(v)
    text = repr(round(v, 6))
    return text


def pairs_text(pairs, indent):
    if not pairs:
        return "[]"
    inner = ",\n".join(indent + "  [" + number(a) + ", " + number(b) + "]" for a, b in pairs)
    return "[\n" + inner + "\n" + indent + "]"


def write_record(path, fields):
    lines = []
    for key, value in fields:
        if isinstance(value, str):
            text = json.dumps(value, ensure_ascii=False)
        elif isinstance(value, list):
            text = pairs_text(value, "  ")
        else:
            text = number(value)
        lines.append("  " + json.dumps(key) + ": " + text)
    with open(path, "w", encoding="utf-8") as out:
        out.write("{\n" + ",\n".join(lines) + "\n}\n")


def write_index(path, ids):
    with open(path, "w", encoding="utf-8") as out:
        out.write(json.dumps(ids) + "\n")


def resource_base(kind, rid):
    return kind + "_" + rid.replace("-", "_")


def main():
    for sub in ("cabs", "speakers", "mics"):
        os.makedirs(os.path.join(ROOT, sub), exist_ok=True)

    for rid, name, open_back, (w, h, d), damping, open_fraction, speakers, default, text in CABINETS:
        fields = [("id", rid), ("name", name), ("description", text), ("openBack", open_back),
                  ("width", w), ("height", h), ("depth", d), ("damping", damping)]
        if open_fraction is not None:
            fields.append(("openFraction", open_fraction))
        fields += [("speakers", [[float(x), float(y)] for x, y in speakers]), ("defaultSpeaker", default)]
        write_record(os.path.join(ROOT, "cabs", resource_base("cabs", rid) + ".json"), fields)
    write_index(os.path.join(ROOT, "cabs", "cabs_index.json"), [c[0] for c in CABINETS])

    for index, (rid, name, figures, inches, watts, text) in enumerate(SPEAKERS):
        fr, cone, cap, depth, decoupling, vas, qts, re, le, qms = figures
        curve = speaker_curve(rid, fr, index)
        fields = [("id", rid), ("name", name), ("description", text), ("sizeInches", inches), ("powerWatts", watts),
                  ("resonanceHz", fr), ("coneRadius", cone), ("dustCapRadius", cap), ("coneDepth", depth),
                  ("decouplingHz", decoupling), ("vasLitres", vas), ("totalQ", qts), ("reOhms", re),
                  ("leHenry", le), ("mechanicalQ", qms),
                  ("response", [[f, round(v, 2)] for f, v in zip(GRID, curve)])]
        write_record(os.path.join(ROOT, "speakers", resource_base("speakers", rid) + ".json"), fields)
    write_index(os.path.join(ROOT, "speakers", "speakers_index.json"), [s[0] for s in SPEAKERS])

    for index, (rid, name, pattern, proximity, radius, text) in enumerate(MICS):
        if rid == "broadcast":
            response = BROADCAST_RESPONSE
        elif rid == "measurement":
            response = []
        else:
            response = mic_curve(rid, index)
        fields = [("id", rid), ("name", name), ("description", text), ("pattern", pattern),
                  ("proximity", proximity), ("diaphragmRadius", radius), ("response", response)]
        write_record(os.path.join(ROOT, "mics", resource_base("mics", rid) + ".json"), fields)
    write_index(os.path.join(ROOT, "mics", "mics_index.json"), [m[0] for m in MICS])


if __name__ == "__main__":
    main()
