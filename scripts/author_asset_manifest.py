#!/usr/bin/env python3
"""Writes the asset manifest content/ampsim/assets_manifest.json.

The kinds, the ids and the styles of amplifiers, cabinets, controls, textures,
templates, treadles and builder backgrounds are fixed data. The colours, accents and
lettering of the ordinary pedal faces are authored here from each pedal's name and
family (the circuit records give names and families where they exist); subjects,
status and priority are production notes for the artwork. The output is deterministic.

    python3 scripts/author_asset_manifest.py
"""
import colorsys
import json
import os
import re

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content", "ampsim")

# name, title, width, height, transparent, rotates, states
KINDS = [
    ("amp-face", "Verstärker-Frontplatte", 1200, 300, False, False, []),
    ("amp-back", "Verstärker-Rückseite", 1200, 200, False, False, []),
    ("amp-thumb", "Verstärker-Kachel", 160, 96, True, False, []),
    ("cab-face", "Box-Front", 600, 600, True, False, []),
    ("cab-thumb", "Box-Kachel", 96, 96, True, False, []),
    ("pedal-face", "Pedal-Gehäuse (Draufsicht)", 200, 340, True, False, []),
    ("pedal-face-wide", "Pedal-Gehäuse breit", 300, 340, True, False, []),
    ("pedal-face-treadle", "Pedal mit Wippe", 220, 380, True, False, []),
    ("pedal-thumb", "Pedal-Kachel", 72, 96, True, False, []),
    ("pedal-template", "Gehäusevorlage (Effect Builder)", 200, 340, True, False, []),
    ("knob", "Drehknopf (Kappe)", 64, 64, True, True, []),
    ("knob-shadow", "Knopf-Schatten", 64, 64, True, False, []),
    ("switch", "Kippschalter", 24, 40, True, False, ["up", "down"]),
    ("lamp", "Kontrolllampe", 32, 32, True, False, ["off", "on"]),
    ("led", "Pedal-LED", 16, 16, True, False, ["off", "on"]),
    ("footswitch", "Fußschalter", 56, 56, True, False, ["up", "down"]),
    ("texture", "Nahtlose Textur", 512, 512, False, False, []),
    ("node-icon", "Builder-Baustein", 96, 96, True, False, []),
    ("builder-background", "Builder-Hintergrund", 512, 512, False, False, []),
    ("brand", "Quarn-Logo/Schriftzug", 240, 64, True, False, []),
]

# name, colour, panel, accent, material, form, pattern
AMPS = [
    ("tweed-59", "c8a96a", "bdbdb5", "3a2a1a", "metal", "combo", "tweed"),
    ("british-800", "1b1b1b", "c9a54a", "f0f0f0", "brushed", "head", None),
    ("plexi-100", "1c1c1c", "d4af37", "e8e0c8", "plexi", "head", None),
    ("class-a-30", "1e1a16", "b87333", "e9dfc6", "brushed", "combo", None),
    ("rectified", "151515", "b8bcc2", "2a2a2a", "diamond", "head", None),
    ("american-650", "111111", "2b2b2b", "c0282d", "mesh", "head", None),
    ("california-lead", "141414", "d8dadd", "1a1a1a", "metal", "head", None),
    ("german-fire", "0e0e0e", "1a1a1a", "e0342b", "mesh", "head", None),
    ("german-savage", "1a1a1a", "9ea3a8", "2c2c2c", "brushed", "head", None),
    ("british-modern", "161616", "1c1c1c", "c9a54a", "plain", "head", None),
    ("california-mark", "121212", "222222", "b8b8b8", "mesh", "combo", None),
    ("german-four", "101010", "262626", "8a8a8a", "plain", "head", None),
    ("british-rocker", "2d6e6a", "e7e2d4", "1b1b1b", "plain", "head", None),
    ("german-heavy", "121212", "c9ccd0", "0f0f0f", "metal", "head", None),
    ("blackface-deluxe", "161616", "1b1b1b", "c8c8c8", "plain", "combo", None),
    ("blackface-twin", "161616", "1b1b1b", "c8c8c8", "plain", "combo", None),
    ("blackface-princeton", "161616", "1b1b1b", "c8c8c8", "plain", "combo", None),
    ("class-a-15", "1e1a16", "b87333", "e9dfc6", "brushed", "combo", None),
    ("british-custom-100", "1a1a1a", "8e9296", "e0e0e0", "brushed", "head", None),
    ("british-45", "2b2b2b", "b9a16a", "d8d8d8", "metal", "head", None),
    ("custom", "1a1a1a", "a9adb2", "4f8cff", "brushed", "head", None),
    ("quarn-tight-modern-100", "2b2f33", "34393e", "4aa3ff", "plain", "head", None),
    ("quarn-studio-clean-40", "d8c7a6", "efe6d2", "b08d57", "wood", "combo", None),
    ("quarn-brit-hot-50", "4a1518", "c9a54a", "1a1a1a", "brushed", "head", None),
    ("quarn-doom-80", "1e2a22", "2f4a3a", "8a9a6a", "plain", "head", None),
]

FOUR_12 = [[190, 190, 95], [410, 190, 95], [190, 410, 95], [410, 410, 95]]
# name, colour, panel, pattern, form, speakers
CABS = [
    ("2x12-closed", "1a1a1a", "2a2a2a", "weave", "box", [[190, 300, 105], [410, 300, 105]]),
    ("4x12-stack", "1a1a1a", "3a3530", "basketweave", "slant", FOUR_12),
    ("1x12-open", "1a1a1a", "b8b8b8", "weave", "box", [[300, 300, 120]]),
    ("1x15-bass", "151515", "333333", "mesh", "box", [[300, 300, 150]]),
    ("4x10-tweed", "c8a96a", "5a2a22", "weave", "box", [[190, 190, 85], [410, 190, 85], [190, 410, 85], [410, 410, 85]]),
    ("2x12-vintage", "5a3a22", "7a5a3a", "diamond", "box", [[190, 300, 105], [410, 300, 105]]),
    ("1x8-open", "1a1a1a", "3a3a3a", "weave", "box", [[300, 320, 80]]),
    ("1x10-open", "1a1a1a", "b8b8b8", "weave", "box", [[300, 310, 100]]),
    ("1x12-closed", "1a1a1a", "2a2a2a", "weave", "box", [[300, 300, 120]]),
    ("2x10-open", "1a1a1a", "b8b8b8", "weave", "box", [[190, 310, 88], [410, 310, 88]]),
    ("2x12-open", "1a1a1a", "3a3530", "basketweave", "box", [[190, 310, 105], [410, 310, 105]]),
    ("4x12-straight", "151515", "202020", "mesh", "box", FOUR_12),
]

PEDAL_FACES = """overdrive distortion fuzz muff compressor chorus phaser reverb gate green-drive yellow-drive
gold-drive blues-drive clear-drive opamp-distortion vintage-chorus blue-chorus vintage-flanger violet-flanger
vintage-delay pink-delay vintage-octave brown-octave vintage-vibe deep-vibe phase-stone vintage-phaser
orange-distortion round-fuzz mk-fuzz treble-booster vintage-comp red-comp grey-comp opto-compressor
fet-compressor vca-compressor sustainer expander ducker flanger tremolo harmonic-tremolo vibrato
ring-modulator bbd-delay reverse-delay modulated-delay ducking-delay spring-reverb plate-reverb room-reverb
hall-reverb gated-reverb reverse-reverb octaver pitch-shifter detune auto-wah splitter mixer ab-switch
quarn-tight-boost quarn-studio-drive quarn-doom-fuzz quarn-smart-gate quarn-wide-chorus quarn-analog-echo""".split()

PEDAL_FACES_WIDE = """delay eq vibe rotary tape-echo multi-tap-delay ping-pong-delay shimmer-reverb ambient-reverb
harmonizer parametric-eq quarn-studio-delay quarn-ambient-hall quarn-intelligent-harmony""".split()

# name, colour, accent
TREADLES = [("wah", "1a1a1a", "c9ccd0"), ("pitch-treadle", "c0282d", "1a1a1a"), ("volume", "1a1a1a", "7a7e82")]

FACE_PATTERNS = {
    "band": """overdrive fuzz muff compressor green-drive yellow-drive gold-drive blues-drive blue-chorus
        violet-flanger pink-delay brown-octave deep-vibe phase-stone orange-distortion vintage-comp red-comp
        grey-comp opto-compressor expander octaver quarn-tight-boost quarn-studio-drive quarn-doom-fuzz""",
    "wave": """distortion chorus vintage-chorus vintage-flanger vintage-delay vintage-octave vintage-vibe
        sustainer ducker flanger tremolo harmonic-tremolo vibrato modulated-delay ducking-delay detune auto-wah""",
    "dots": """phaser delay ring-modulator bbd-delay multi-tap-delay ping-pong-delay quarn-analog-echo
        quarn-studio-delay""",
    "stripes": """opamp-distortion fet-compressor spring-reverb room-reverb gated-reverb harmonizer
        quarn-wide-chorus quarn-intelligent-harmony""",
    "none": "clear-drive vintage-phaser mk-fuzz treble-booster plate-reverb",
    "arrows": "pitch-shifter splitter ab-switch",
    "gradient": "shimmer-reverb ambient-reverb quarn-ambient-hall",
    "round": "round-fuzz vibe rotary",
    "sliders": "eq parametric-eq mixer",
    "stars": "reverb hall-reverb",
    "mirror": "reverse-delay reverse-reverb",
    "warning": "gate quarn-smart-gate",
    "window": "vca-compressor tape-echo",
}
PATTERN_OF = {name: pattern for pattern, names in FACE_PATTERNS.items() for name in names.split()}

# Enclosure colours of the ordinary pedals: colour words in the name first, then the
# family the pedal belongs to. Accents are chosen to read on the enclosure.
COLOUR_WORDS = {
    "green": "2f8f4a", "yellow": "e8c32a", "gold": "c9a54a", "blue": "2f5fb3", "violet": "6a3fa0",
    "pink": "e07aa8", "brown": "6a4428", "orange": "e0701e", "red": "b8262c", "grey": "8e9296",
    "clear": "d8dadd",
}
FAMILY_COLOURS = [
    # words in the name → enclosure colour
    (("fuzz",), "9a2a2a"), (("muff",), "c9ccd0"), (("drive", "overdrive", "boost", "booster"), "c8a030"),
    (("distortion",), "e07020"), (("comp", "compressor", "sustainer", "expander"), "3a78c8"),
    (("gate", "ducker"), "2a2a2a"), (("chorus", "detune"), "48a8c8"), (("flanger",), "7a4a9a"),
    (("phaser", "phase", "vibe", "rotary"), "e0802a"), (("tremolo", "vibrato"), "3a6a4a"),
    (("delay", "echo"), "3a8a5a"), (("reverb", "hall"), "2a4a7a"), (("octave", "octaver", "pitch", "harmonizer",
     "harmony", "shifter", "ring"), "5a3a7a"), (("wah",), "1a1a1a"), (("eq",), "d8d8d0"),
    (("splitter", "mixer", "switch"), "4a4d52"),
]
FIXED_COLOURS = {
    # a few pedals whose look is set by what they are rather than by their family
    "vintage-chorus": "c8c8c0", "vintage-flanger": "a9adb2", "vintage-delay": "c9ccd0",
    "vintage-octave": "8a8a8a", "vintage-vibe": "3a3530", "vintage-phaser": "e0802a",
    "vintage-comp": "3a78c8", "mk-fuzz": "a9adb2", "treble-booster": "c0282d", "round-fuzz": "b8262c",
    "opamp-distortion": "e8b02a", "plate-reverb": "c9ccd0", "spring-reverb": "3a3d42",
    "tape-echo": "5a4a3a", "ring-modulator": "3a4a3a", "reverse-delay": "2a3a4a",
    "reverse-reverb": "3a2a4a", "shimmer-reverb": "1c2a4a", "ambient-reverb": "1e3a3a",
    "quarn-tight-boost": "2b2f33", "quarn-studio-drive": "d8c7a6", "quarn-doom-fuzz": "1e2a22",
    "quarn-smart-gate": "34393e", "quarn-wide-chorus": "2b3f4a", "quarn-analog-echo": "4a1518",
    "quarn-studio-delay": "2b2f33", "quarn-ambient-hall": "1e2a3a", "quarn-intelligent-harmony": "34393e",
    "auto-wah": "6a2a6a", "ab-switch": "c8c8c8", "opto-compressor": "e6dcc4", "fet-compressor": "1c1c1c",
    "vca-compressor": "8a8a8a", "harmonic-tremolo": "5a3a22", "bbd-delay": "1a4a3a",
    "modulated-delay": "2a5a6a", "ducking-delay": "3a3a4a", "room-reverb": "4a5a6a", "gated-reverb": "2a2a2a",
    "hall-reverb": "1a2a4a", "parametric-eq": "3a3d42", "pitch-shifter": "2a5a9a", "multi-tap-delay": "2a3a2a",
    "ping-pong-delay": "e8e4d8", "rotary": "5a3a22", "vibe": "3a3530",
}


def circuit_records():
    """name, family by face name, from the circuit records."""
    records = {}
    folder = os.path.join(ROOT, "circuits")
    for file in sorted(os.listdir(folder)):
        if file == "circuits_index.json" or not file.endswith(".json"):
            continue
        with open(os.path.join(folder, file), encoding="utf-8") as f:
            record = json.load(f)
        face = record.get("face", "")
        if face.startswith("pedal-face/"):
            records.setdefault(face[len("pedal-face/"):], (record["name"], record["family"]))
    return records


def named_records(folder, prefix):
    names = {}
    for file in sorted(os.listdir(os.path.join(ROOT, folder))):
        if file.startswith(prefix) and not file.endswith("_index.json"):
            with open(os.path.join(ROOT, folder, file), encoding="utf-8") as f:
                record = json.load(f)
            names[record["id"]] = record["name"]
    return names


def brightness(hex_colour):
    r, g, b = (int(hex_colour[i:i + 2], 16) / 255.0 for i in (0, 2, 4))
    return (0.241 * r * r + 0.691 * g * g + 0.068 * b * b) ** 0.5


def shade(hex_colour, lightness):
    r, g, b = (int(hex_colour[i:i + 2], 16) / 255.0 for i in (0, 2, 4))
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    r, g, b = colorsys.hls_to_rgb(h, max(0.0, min(1.0, lightness)), s)
    return "%02x%02x%02x" % (round(r * 255), round(g * 255), round(b * 255))


def pedal_colour(name):
    if name in FIXED_COLOURS:
        return FIXED_COLOURS[name]
    words = name.split("-")
    for word in words:
        if word in COLOUR_WORDS:
            return COLOUR_WORDS[word]
    for keys, colour in FAMILY_COLOURS:
        if any(word in keys for word in words):
            return colour
    return "4a4d52"


def pedal_style(name):
    colour = pedal_colour(name)
    light = brightness(colour) > 0.5
    # graphics: a deep tone of the body on light paint, a pale one on dark paint
    accent = shade(colour, 0.22) if light else shade(colour, 0.78)
    if brightness(colour) < 0.2:
        accent = "c9ccd0"
    label = "1a1a1a" if light else "f0f0f0"
    style = {"colour": "#" + colour, "accent": "#" + accent, "pattern": PATTERN_OF[name], "label": "#" + label}
    if name == "round-fuzz":
        style = {"colour": style["colour"], "accent": style["accent"], "form": "round",
                 "pattern": style["pattern"], "label": style["label"]}
    return style


def display_name(name, known):
    if name in known:
        return known[name]
    words = name.split("-")
    special = {"eq": "EQ", "ab": "A/B", "bbd": "BBD", "fet": "FET", "vca": "VCA", "mk": "MK"}
    return " ".join(special.get(w, w.capitalize()) for w in words)


KNOBS = [
    ("pointer-cream", "efe6cf", "3a2a1a", "pointer"), ("chicken-head-black", "161616", "f2f2f2", "chicken"),
    ("skirt-gold", "141414", "c9a54a", "skirt"), ("dome-silver-top", "121212", "c8ccd0", "dome"),
    ("chrome-dome", "c9ccd0", "111111", "dome"), ("davies-black", "151515", "f5f5f5", "ribbed"),
    ("pedal-small-cream", "efe6cf", "1a1a1a", "ribbed"), ("quarn-modern-amp", "a9adb2", "4aa3ff", "machined"),
    ("quarn-modern-pedal", "a9adb2", "4aa3ff", "machined"),
]
SWITCHES = [("toggle-chrome", "c9ccd0", "toggle"), ("rocker", "1a1a1a", "rocker"), ("slide", "2a2a2a", "slide")]
LAMPS = [("jewel-red", "e5352b", "jewel"), ("jewel-green", "3ccf5a", "jewel"), ("jewel-amber", "ffb020", "jewel"),
         ("jewel-white", "f4f1e6", "jewel"), ("quarn-blue", "4aa3ff", "ring")]
LEDS = [("red", "ff3030"), ("green", "33dd55"), ("blue", "3399ff"), ("amber", "ffaa22")]
FOOTSWITCHES = [("chrome", "c9ccd0"), ("black", "1d1d1d")]
TEXTURES = [
    ("tolex-black", "1c1c1c", "2a2a2a", "tolex"), ("tolex-cream", "e6dcc4", "d4c8ac", "tolex"),
    ("tolex-brown", "5a3a22", "6a4a30", "tolex"), ("tweed-lacquered", "c8a96a", "8a6a3a", "tweed"),
    ("grille-silver", "b8b8b8", "8a8a8a", "weave"), ("grille-oxblood", "5a2a22", "3a1a16", "weave"),
    ("grille-diamond-brown", "7a5a3a", "4a3422", "diamond-grille"),
    ("grille-basketweave", "3a3530", "c8b89a", "basketweave"), ("diamond-plate", "b8bcc2", "e8eaee", "diamond"),
    ("brushed-aluminium", "a9adb2", "c8ccd0", "brushed"), ("powder-coat", "8a8a8a", "9a9a9a", "speckle"),
    ("hammertone", "8a8a8a", "6a6a6a", "hammertone"),
]
TEMPLATES = ["standard", "compact", "vintage-box", "modern-bevel"]
NODE_ICONS_AMP = """input triode-12ax7 triode-12at7 triode-12au7 triode-12ay7 cathode-follower cold-clipper gain-pot
volume-pot divider coupling-cap bright-cap cathode-network grid-stopper interstage-filter tone-stack tone-stack-vox
channel-switch pi-long-tail pi-cathodyne power-el34 power-6l6gc power-el84 power-6v6 power-kt88 power-kt66
power-push-pull power-single-ended bias-fixed bias-cathode negative-feedback presence depth output-transformer
speaker-load rectifier-tube rectifier-silicon power-supply tube-matching output""".split()
NODE_ICONS_FX = """input-buffer opamp transistor-si transistor-ge jfet diode-si diode-ge diode-led diode-mosfet
diode-asymmetric resistor capacitor-film capacitor-electrolytic pot filter-lowpass filter-highpass filter-bandpass
filter-tone lfo envelope-follower delay-digital delay-bbd delay-tape feedback allpass modulated-delay photocell
comp-opto comp-fet comp-vca gate reverb-spring reverb-plate reverb-fdn pitch-shift mixer wet-dry splitter level
output-buffer""".split()

# Amplifiers and cabinets that the rig plays, and the pedals it has devices or circuit records for,
# have their artwork; the rest is planned.
RIG_PEDALS = {"compressor", "chorus", "phaser", "reverb", "gate", "delay", "eq", "wah", "flanger", "tremolo"}


def asset(asset_id, kind, subject, status, priority, style=None):
    record = {"id": asset_id, "kind": kind, "subject": subject, "status": status, "priority": priority}
    if style is not None:
        record["style"] = style
    return record


def hexes(style):
    return {k: ("#" + v if k in ("colour", "panel", "accent", "label") else v) for k, v in style.items()}


def build():
    amp_names = named_records("amps", "amps_")
    cab_names = named_records("cabs", "cabs_")
    circuits = circuit_records()
    known = {face: name for face, (name, _family) in circuits.items()}
    assets = []

    for kind, noun in (("amp-face", "front panel"), ("amp-back", "rear panel"), ("amp-thumb", "tile")):
        for name, colour, panel, accent, material, form, pattern in AMPS:
            style = {"colour": colour, "panel": panel, "accent": accent, "material": material, "form": form}
            if pattern:
                style["pattern"] = pattern
            title = amp_names.get(name, "Amp Builder" if name == "custom" else display_name(name, {}))
            assets.append(asset(kind + "/" + name, kind, "%s %s, %s" % (title, form, noun),
                                "vorhanden", 1 if kind != "amp-back" else 3, hexes(style)))

    for kind, noun in (("cab-face", "front"), ("cab-thumb", "tile")):
        for name, colour, panel, pattern, form, speakers in CABS:
            style = {"colour": colour, "panel": panel, "pattern": pattern, "form": form, "speakers": speakers}
            assets.append(asset(kind + "/" + name, kind, "%s cabinet, %s" % (cab_names.get(name, name), noun),
                                "vorhanden", 1, hexes(style)))

    def pedal_entry(name, kind, noun, style):
        in_rig = name in circuits or name in RIG_PEDALS
        subject = "%s pedal, %s" % (display_name(name, known), noun)
        return asset(("pedal-face/" if kind != "pedal-thumb" else "pedal-thumb/") + name, kind, subject,
                     "vorhanden" if in_rig else "geplant", 1 if in_rig else 3, style)

    for name in PEDAL_FACES:
        assets.append(pedal_entry(name, "pedal-face", "housing", pedal_style(name)))
    for name in PEDAL_FACES_WIDE:
        assets.append(pedal_entry(name, "pedal-face-wide", "wide housing", pedal_style(name)))
    treadle_styles = {name: {"colour": "#" + c, "accent": "#" + a, "pattern": "none", "label": "#f0f0f0"}
                      for name, c, a in TREADLES}
    for name, _c, _a in TREADLES:
        assets.append(pedal_entry(name, "pedal-face-treadle", "treadle housing", treadle_styles[name]))
    for name in PEDAL_FACES + PEDAL_FACES_WIDE:
        assets.append(pedal_entry(name, "pedal-thumb", "tile", pedal_style(name)))
    for name, _c, _a in TREADLES:
        assets.append(pedal_entry(name, "pedal-thumb", "tile", treadle_styles[name]))
    assets.append(asset("pedal-thumb/custom-pedal", "pedal-thumb", "Custom pedal (Effect Builder), tile",
                        "vorhanden", 1,
                        {"colour": "#c8c8c8", "accent": "#6a6a6a", "pattern": "none", "label": "#1a1a1a"}))

    for name in TEMPLATES:
        assets.append(asset("pedal-template/" + name, "pedal-template",
                            "Empty %s enclosure for built pedals" % name.replace("-", " "), "vorhanden", 2,
                            {"colour": "#c8c8c8", "accent": "#8a8a8a", "form": name, "label": "#1a1a1a"}))

    for kind, noun in (("knob", "knob cap"), ("knob-shadow", "knob shadow")):
        for name, colour, accent, form in KNOBS:
            assets.append(asset(kind + "/" + name, kind, "%s %s" % (name.replace("-", " ").capitalize(), noun),
                                "vorhanden", 1, hexes({"colour": colour, "accent": accent, "form": form})))
    for name, colour, form in SWITCHES:
        assets.append(asset("switch/" + name, "switch", "%s switch" % name.replace("-", " ").capitalize(),
                            "vorhanden", 1, hexes({"colour": colour, "form": form})))
    for name, colour, form in LAMPS:
        assets.append(asset("lamp/" + name, "lamp", "%s pilot lamp" % name.replace("-", " ").capitalize(),
                            "vorhanden", 1, hexes({"colour": colour, "form": form})))
    for name, colour in LEDS:
        assets.append(asset("led/" + name, "led", "%s pedal LED" % name.capitalize(), "vorhanden", 1,
                            hexes({"colour": colour})))
    for name, colour in FOOTSWITCHES:
        assets.append(asset("footswitch/" + name, "footswitch", "%s footswitch" % name.capitalize(), "vorhanden", 1,
                            hexes({"colour": colour})))
    for name, colour, accent, pattern in TEXTURES:
        assets.append(asset("texture/" + name, "texture", "Seamless %s" % name.replace("-", " "), "vorhanden", 2,
                            hexes({"colour": colour, "accent": accent, "pattern": pattern})))
    for group, names in (("amp", NODE_ICONS_AMP), ("fx", NODE_ICONS_FX)):
        for name in names:
            what = "amp builder" if group == "amp" else "effect builder"
            assets.append(asset("node-icon/%s/%s" % (group, name), "node-icon",
                                "%s block of the %s" % (name.replace("-", " ").capitalize(), what), "vorhanden", 2))
    assets.append(asset("builder-background/amp", "builder-background", "Perforated chassis under the amp builder",
                        "vorhanden", 2, hexes({"colour": "26282b", "accent": "3a3d42", "pattern": "holes"})))
    assets.append(asset("builder-background/fx", "builder-background", "Circuit board under the effect builder",
                        "vorhanden", 2, hexes({"colour": "12352a", "accent": "2f6a4a", "pattern": "pcb"})))
    assets.append(asset("brand/quarn-rig", "brand", "Quarn Rig lettering", "vorhanden", 1,
                        hexes({"colour": "f0f0f0", "accent": "4aa3ff"})))

    ids = [a["id"] for a in assets]
    assert len(ids) == 401 and len(set(ids)) == 401, len(ids)
    kinds = {name: {"title": title, "width": w, "height": h, "transparent": t, "rotates": r, "states": s}
             for name, title, w, h, t, r, s in KINDS}
    return {"version": 2, "scale": 2, "folder": "content/ampsim/assets/images", "kinds": kinds, "assets": assets}


def main():
    manifest = build()
    path = os.path.join(ROOT, "assets_manifest.json")
    text = json.dumps(manifest, ensure_ascii=False, indent=2)
    # lists of numbers and of short texts on one line each
    text = re.sub(r"\[[^\[\]{}]*\]", lambda m: re.sub(r"\s+", " ", m.group(0)).replace("[ ", "[").replace(" ]", "]"), text)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text + "\n")
    print("wrote", os.path.relpath(path), len(manifest["assets"]), "assets")


if __name__ == "__main__":
    main()
