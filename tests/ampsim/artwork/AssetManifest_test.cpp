/*
 * Pins the shipped asset manifest to tables written out here and checks that ids used elsewhere in
 * the program exist in it. The first two tests walk the manifest in document order and compare
 * kinds, ids and counts; the next two look assets up by id and compare their styles. The last
 * collects ids from the amp, cabinet, circuit, device and node catalogues and asks the library of
 * a RigAssetStore for each. The tables are compact text rows that words() splits at spaces, so a
 * field must not contain one. A change to the manifest's kinds, ids or styles has to be repeated
 * here.
 */
#include <gtest/gtest.h>

#include "PainterTestSupport.h"

#include "ampsim/Module.h"
#include "ampsim/RigPool.h"
#include "ampsim/amps/AmpCatalogue.h"
#include "ampsim/amps/AmpCircuitCatalogue.h"
#include "ampsim/artwork/AssetLibrary.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/cabs/CabCatalogue.h"
#include "ampsim/pedals/CircuitRecord.h"
#include "ampsim/pedals/PedalEngine.h"
#include "ampsim/pedals/PedalNodeTypes.h"


#include <map>
#include <set>

namespace
{

// Newlines separate as well as spaces, and the empty tokens left by indentation are dropped, so
// the raw strings below can be wrapped and indented freely.
juce::StringArray words (const char* text)
{
    auto tokens = juce::StringArray::fromTokens (text, " \n", "");
    tokens.removeEmptyStrings();
    return tokens;
}

// Assets of the manifest by id.
std::map<juce::String, juce::var> assetsById (const juce::var& manifest)
{
    // Later entries replace earlier ones with the same id, so duplicates cannot be seen here; the
    // id test walks the array itself for that. Objects in a juce::var are reference counted, so
    // the map stays valid after the manifest it was built from is gone.
    std::map<juce::String, juce::var> assets;
    for (const auto& asset : *manifest["assets"].getArray())
        assets[asset["id"].toString()] = asset;
    return assets;
}

// "key=value" pairs: the style must hold exactly these keys with these values.
void expectStyle (const std::map<juce::String, juce::var>& assets, const juce::String& id, const juce::StringArray& pairs)
{
    const auto found = assets.find (id);
    // A failed ASSERT leaves only this helper, so the caller goes on with its next row and one bad
    // id does not hide others.
    ASSERT_NE (found, assets.end()) << id;
    auto* style = found->second["style"].getDynamicObject();
    ASSERT_NE (style, nullptr) << id;
    // Equal counts plus a match for each pair below make the comparison exact: a surplus key fails
    // here, a missing one fails below, where its value reads as empty text.
    EXPECT_EQ (style->getProperties().size(), pairs.size()) << id << " " << juce::JSON::toString (found->second["style"], true);
    for (const auto& pair : pairs)
    {
        // Splits at the first "=", so "colour=#1a1a1a" gives the key "colour" and the value
        // "#1a1a1a".
        const auto key = pair.upToFirstOccurrenceOf ("=", false, false);
        const auto value = pair.fromFirstOccurrenceOf ("=", false, false);
        const auto& actual = style->getProperty (key);
        // The speakers are a nested array, which toString would not spell out. They are compared
        // as one-line JSON with the spaces removed, matching the form [[300,300,120]] in the
        // cabinet rows.
        if (key == "speakers")
            EXPECT_EQ (juce::JSON::toString (actual, true).removeCharacters (" "), value) << id;
        else
            EXPECT_EQ (actual.toString(), value) << id << " " << key;
    }
}

// Used for the faces, backs and thumbnails alike. The order within each of these lists matters,
// since the id test compares whole sequences: a new name goes where the manifest has it.
const char* const ampNames = R"(tweed-59 british-800 plexi-100 class-a-30 rectified american-650 california-lead
    german-fire german-savage british-modern california-mark german-four british-rocker german-heavy blackface-deluxe
    blackface-twin blackface-princeton class-a-15 british-custom-100 british-45 custom quarn-tight-modern-100
    quarn-studio-clean-40 quarn-brit-hot-50 quarn-doom-80)";
const char* const cabNames = R"(2x12-closed 4x12-stack 1x12-open 1x15-bass 4x10-tweed 2x12-vintage 1x8-open 1x10-open
    1x12-closed 2x10-open 2x12-open 4x12-straight)";
// Pedals of the kind "pedal-face". The wide ones are listed separately below, because they have a
// kind of their own while their ids share the prefix "pedal-face/".
const char* const pedalNames = R"(overdrive distortion fuzz muff compressor chorus phaser reverb gate green-drive
    yellow-drive gold-drive blues-drive clear-drive opamp-distortion vintage-chorus blue-chorus vintage-flanger
    violet-flanger vintage-delay pink-delay vintage-octave brown-octave vintage-vibe deep-vibe phase-stone
    vintage-phaser orange-distortion round-fuzz mk-fuzz treble-booster vintage-comp red-comp grey-comp
    opto-compressor fet-compressor vca-compressor sustainer expander ducker flanger tremolo harmonic-tremolo vibrato
    ring-modulator bbd-delay reverse-delay modulated-delay ducking-delay spring-reverb plate-reverb room-reverb
    hall-reverb gated-reverb reverse-reverb octaver pitch-shifter detune auto-wah splitter mixer ab-switch
    quarn-tight-boost quarn-studio-drive quarn-doom-fuzz quarn-smart-gate quarn-wide-chorus quarn-analog-echo)";
const char* const wideNames = R"(delay eq vibe rotary tape-echo multi-tap-delay ping-pong-delay shimmer-reverb
    ambient-reverb harmonizer parametric-eq quarn-studio-delay quarn-ambient-hall quarn-intelligent-harmony)";
const char* const knobNames = R"(pointer-cream chicken-head-black skirt-gold dome-silver-top chrome-dome davies-black
    pedal-small-cream quarn-modern-amp quarn-modern-pedal)";
const char* const textureNames = R"(tolex-black tolex-cream tolex-brown tweed-lacquered grille-silver grille-oxblood
    grille-diamond-brown grille-basketweave diamond-plate brushed-aluminium powder-coat hammertone)";
// Icons are split into an amp and an fx list, which become "node-icon/amp/..." and
// "node-icon/fx/..." although both belong to the one kind "node-icon".
const char* const ampIcons = R"(input triode-12ax7 triode-12at7 triode-12au7 triode-12ay7 cathode-follower cold-clipper
    gain-pot volume-pot divider coupling-cap bright-cap cathode-network grid-stopper interstage-filter tone-stack
    tone-stack-vox channel-switch pi-long-tail pi-cathodyne power-el34 power-6l6gc power-el84 power-6v6 power-kt88
    power-kt66 power-push-pull power-single-ended bias-fixed bias-cathode negative-feedback presence depth
    output-transformer speaker-load rectifier-tube rectifier-silicon power-supply tube-matching output)";
const char* const fxIcons = R"(input-buffer opamp transistor-si transistor-ge jfet diode-si diode-ge diode-led
    diode-mosfet diode-asymmetric resistor capacitor-film capacitor-electrolytic pot filter-lowpass filter-highpass
    filter-bandpass filter-tone lfo envelope-follower delay-digital delay-bbd delay-tape feedback allpass
    modulated-delay photocell comp-opto comp-fet comp-vca gate reverb-spring reverb-plate reverb-fdn pitch-shift
    mixer wet-dry splitter level output-buffer)";

// Puts the prefix before each name and keeps the order: "knob/" with "pointer-cream
// chicken-head-black" gives "knob/pointer-cream" and then "knob/chicken-head-black".
juce::StringArray prefixed (const juce::String& prefix, const char* names)
{
    juce::StringArray ids;
    for (const auto& name : words (names))
        ids.add (prefix + name);
    return ids;
}

TEST (AssetManifest, KindsAreTheTwentyOfTheFormatInOrder)
{
    const auto manifest = quarn::test::embeddedManifest();
    // Fatal, because the lookups that follow dereference parts of the manifest.
    ASSERT_TRUE (manifest.isObject());
    EXPECT_EQ ((int) manifest["version"], 2);
    EXPECT_EQ ((int) manifest["scale"], 2);
    EXPECT_EQ (manifest["folder"].toString(), "content/ampsim/assets/images");

    // name | title | width | height | transparent | rotates | states
    const char* const kinds[] = {
        "amp-face|Verstärker-Frontplatte|1200|300|0|0|", "amp-back|Verstärker-Rückseite|1200|200|0|0|",
        "amp-thumb|Verstärker-Kachel|160|96|1|0|", "cab-face|Box-Front|600|600|1|0|", "cab-thumb|Box-Kachel|96|96|1|0|",
        "pedal-face|Pedal-Gehäuse (Draufsicht)|200|340|1|0|", "pedal-face-wide|Pedal-Gehäuse breit|300|340|1|0|",
        "pedal-face-treadle|Pedal mit Wippe|220|380|1|0|", "pedal-thumb|Pedal-Kachel|72|96|1|0|",
        "pedal-template|Gehäusevorlage (Effect Builder)|200|340|1|0|", "knob|Drehknopf (Kappe)|64|64|1|1|",
        "knob-shadow|Knopf-Schatten|64|64|1|0|", "switch|Kippschalter|24|40|1|0|up down",
        "lamp|Kontrolllampe|32|32|1|0|off on", "led|Pedal-LED|16|16|1|0|off on",
        "footswitch|Fußschalter|56|56|1|0|up down", "texture|Nahtlose Textur|512|512|0|0|",
        "node-icon|Builder-Baustein|96|96|1|0|", "builder-background|Builder-Hintergrund|512|512|0|0|",
        "brand|Quarn-Logo/Schriftzug|240|64|1|0|",
    };
    // The properties keep the order in which they were parsed, so comparing by index checks the
    // order of the kinds too. The fatal size check keeps the loop from reading past the last one.
    const auto& members = manifest["kinds"].getDynamicObject()->getProperties();
    ASSERT_EQ (members.size(), 20);
    for (int i = 0; i < 20; ++i)
    {
        // The titles contain umlauts, so the rows must be read as UTF-8. A row that ends in "|"
        // has an empty seventh field, which equals the joined text of an empty state list.
        const auto fields = juce::StringArray::fromTokens (juce::String (juce::CharPointer_UTF8 (kinds[i])), "|", "");
        const auto& kind = members.getValueAt (i);
        EXPECT_EQ (members.getName (i).toString(), fields[0]);
        EXPECT_EQ (kind["title"].toString(), fields[1]) << fields[0];
        EXPECT_EQ ((int) kind["width"], fields[2].getIntValue()) << fields[0];
        EXPECT_EQ ((int) kind["height"], fields[3].getIntValue()) << fields[0];
        // The flags are written as 1 and 0 in the rows, so "1" means true and other text means
        // false.
        EXPECT_EQ ((bool) kind["transparent"], fields[4] == "1") << fields[0];
        EXPECT_EQ ((bool) kind["rotates"], fields[5] == "1") << fields[0];
        // The states are joined with spaces, so "up down" also fixes their order; "down up" would
        // fail.
        juce::StringArray states;
        for (const auto& state : *kind["states"].getArray())
            states.add (state.toString());
        EXPECT_EQ (states.joinIntoString (" "), fields[6]) << fields[0];
    }
}

TEST (AssetManifest, AssetIdsAndCountsPerKind)
{
    const auto manifest = quarn::test::embeddedManifest();
    // Built in the order of the manifest: a whole list for one kind, then the next kind. Moving a
    // block here without moving it there makes the comparison below fail.
    juce::StringArray expected;
    for (const char* kind : { "amp-face/", "amp-back/", "amp-thumb/" })
        expected.addArray (prefixed (kind, ampNames));
    for (const char* kind : { "cab-face/", "cab-thumb/" })
        expected.addArray (prefixed (kind, cabNames));
    // Three kinds share this prefix, in the order normal, wide and treadle.
    expected.addArray (prefixed ("pedal-face/", pedalNames));
    expected.addArray (prefixed ("pedal-face/", wideNames));
    expected.addArray (prefixed ("pedal-face/", "wah pitch-treadle volume"));
    expected.addArray (prefixed ("pedal-thumb/", pedalNames));
    expected.addArray (prefixed ("pedal-thumb/", wideNames));
    // The same names as the faces, plus "custom-pedal", which has a thumbnail but no face in the
    // list above.
    expected.addArray (prefixed ("pedal-thumb/", "wah pitch-treadle volume custom-pedal"));
    expected.addArray (prefixed ("pedal-template/", "standard compact vintage-box modern-bevel"));
    expected.addArray (prefixed ("knob/", knobNames));
    expected.addArray (prefixed ("knob-shadow/", knobNames));
    expected.addArray (prefixed ("switch/", "toggle-chrome rocker slide"));
    expected.addArray (prefixed ("lamp/", "jewel-red jewel-green jewel-amber jewel-white quarn-blue"));
    expected.addArray (prefixed ("led/", "red green blue amber"));
    expected.addArray (prefixed ("footswitch/", "chrome black"));
    expected.addArray (prefixed ("texture/", textureNames));
    expected.addArray (prefixed ("node-icon/amp/", ampIcons));
    expected.addArray (prefixed ("node-icon/fx/", fxIcons));
    expected.addArray ({ "builder-background/amp", "builder-background/fx", "brand/quarn-rig" });

    // Taken straight from the array, so a repeated id lengthens the list and shows up in the
    // comparison.
    juce::StringArray ids;
    std::map<juce::String, int> counts;
    for (const auto& asset : *manifest["assets"].getArray())
    {
        ids.add (asset["id"].toString());
        ++counts[asset["kind"].toString()];
        const auto kind = asset["kind"].toString();
        const auto id = asset["id"].toString();
        // The three kinds that start with "pedal-face" use the plain prefix "pedal-face/";
        // elsewhere the prefix is the kind itself. The slash matters: without it an id under
        // "knob-shadow/" would also pass for the kind "knob".
        EXPECT_TRUE (id.startsWith (kind.startsWith ("pedal-face") ? juce::String ("pedal-face/") : kind + "/")) << id;
        // Node icons are the one kind without a style object; this checks both directions, so an
        // icon with a style fails as well.
        EXPECT_EQ (asset["style"].isObject(), kind != "node-icon") << id;
        EXPECT_TRUE (asset["subject"].toString().isNotEmpty()) << id;
        EXPECT_TRUE (asset["status"] == juce::var ("vorhanden") || asset["status"] == juce::var ("geplant")) << id;
        // A missing priority converts to 0 and so falls outside the range of 1 to 3.
        EXPECT_TRUE ((int) asset["priority"] >= 1 && (int) asset["priority"] <= 3) << id;
    }
    // The expected counts per kind below add up to this total: 75 for amps, 24 for cabinets, 85
    // pedal faces, 86 pedal thumbnails and 131 others. Adding an asset means changing this number,
    // its name list and its count.
    EXPECT_EQ (ids.size(), 401);
    EXPECT_EQ (ids, expected);

    const std::map<juce::String, int> expectedCounts {
        { "amp-face", 25 }, { "amp-back", 25 }, { "amp-thumb", 25 }, { "cab-face", 12 }, { "cab-thumb", 12 },
        { "pedal-face", 68 }, { "pedal-face-wide", 14 }, { "pedal-face-treadle", 3 }, { "pedal-thumb", 86 },
        { "pedal-template", 4 }, { "knob", 9 }, { "knob-shadow", 9 }, { "switch", 3 }, { "lamp", 5 }, { "led", 4 },
        { "footswitch", 2 }, { "texture", 12 }, { "node-icon", 80 }, { "builder-background", 2 }, { "brand", 1 },
    };
    // Comparing whole maps also catches a kind that is missing from the table, which a check of
    // single entries would pass over.
    EXPECT_EQ (counts, expectedCounts);
    // The id prefix does not reveal the wide kind, so it is checked by name. An id that is absent
    // yields an empty value here and fails the comparison.
    for (const auto& name : words (wideNames))
        EXPECT_EQ (assetsById (manifest)["pedal-face/" + name]["kind"].toString(), "pedal-face-wide") << name;
}

TEST (AssetManifest, AmplifierCabinetControlAndSurfaceStylesAreShippedAsGiven)
{
    const auto assets = assetsById (quarn::test::embeddedManifest());

    // name colour panel accent material form [pattern]
    const char* const amps[] = {
        "tweed-59 c8a96a bdbdb5 3a2a1a metal combo tweed", "british-800 1b1b1b c9a54a f0f0f0 brushed head",
        "plexi-100 1c1c1c d4af37 e8e0c8 plexi head", "class-a-30 1e1a16 b87333 e9dfc6 brushed combo",
        "rectified 151515 b8bcc2 2a2a2a diamond head", "american-650 111111 2b2b2b c0282d mesh head",
        "california-lead 141414 d8dadd 1a1a1a metal head", "german-fire 0e0e0e 1a1a1a e0342b mesh head",
        "german-savage 1a1a1a 9ea3a8 2c2c2c brushed head", "british-modern 161616 1c1c1c c9a54a plain head",
        "california-mark 121212 222222 b8b8b8 mesh combo", "german-four 101010 262626 8a8a8a plain head",
        "british-rocker 2d6e6a e7e2d4 1b1b1b plain head", "german-heavy 121212 c9ccd0 0f0f0f metal head",
        "blackface-deluxe 161616 1b1b1b c8c8c8 plain combo", "blackface-twin 161616 1b1b1b c8c8c8 plain combo",
        "blackface-princeton 161616 1b1b1b c8c8c8 plain combo", "class-a-15 1e1a16 b87333 e9dfc6 brushed combo",
        "british-custom-100 1a1a1a 8e9296 e0e0e0 brushed head", "british-45 2b2b2b b9a16a d8d8d8 metal head",
        "custom 1a1a1a a9adb2 4f8cff brushed head", "quarn-tight-modern-100 2b2f33 34393e 4aa3ff plain head",
        "quarn-studio-clean-40 d8c7a6 efe6d2 b08d57 wood combo", "quarn-brit-hot-50 4a1518 c9a54a 1a1a1a brushed head",
        "quarn-doom-80 1e2a22 2f4a3a 8a9a6a plain head",
    };
    // Each row is checked three times, since the front, back and thumbnail of an amplifier carry
    // the same style.
    for (const char* row : amps)
    {
        const auto f = words (row);
        // The rows leave out the "#" of the colours; it is added here.
        juce::StringArray style { "colour=#" + f[1], "panel=#" + f[2], "accent=#" + f[3], "material=" + f[4], "form=" + f[5] };
        // Only tweed-59 has a seventh word. For the other rows no pattern is expected, and because
        // the helper compares the number of keys, an added pattern would fail.
        if (f.size() > 6)
            style.add ("pattern=" + f[6]);
        for (const char* kind : { "amp-face/", "amp-back/", "amp-thumb/" })
            expectStyle (assets, kind + f[0], style);
    }

    // name colour panel pattern form speakers
    const char* const cabs[] = {
        "2x12-closed 1a1a1a 2a2a2a weave box [[190,300,105],[410,300,105]]",
        "4x12-stack 1a1a1a 3a3530 basketweave slant [[190,190,95],[410,190,95],[190,410,95],[410,410,95]]",
        "1x12-open 1a1a1a b8b8b8 weave box [[300,300,120]]", "1x15-bass 151515 333333 mesh box [[300,300,150]]",
        "4x10-tweed c8a96a 5a2a22 weave box [[190,190,85],[410,190,85],[190,410,85],[410,410,85]]",
        "2x12-vintage 5a3a22 7a5a3a diamond box [[190,300,105],[410,300,105]]",
        "1x8-open 1a1a1a 3a3a3a weave box [[300,320,80]]", "1x10-open 1a1a1a b8b8b8 weave box [[300,310,100]]",
        "1x12-closed 1a1a1a 2a2a2a weave box [[300,300,120]]",
        "2x10-open 1a1a1a b8b8b8 weave box [[190,310,88],[410,310,88]]",
        "2x12-open 1a1a1a 3a3530 basketweave box [[190,310,105],[410,310,105]]",
        "4x12-straight 151515 202020 mesh box [[190,190,95],[410,190,95],[190,410,95],[410,410,95]]",
    };
    // The speaker list is a single word and therefore has to be written without spaces. Face and
    // thumbnail share the style, speakers included.
    for (const char* row : cabs)
    {
        const auto f = words (row);
        for (const char* kind : { "cab-face/", "cab-thumb/" })
            expectStyle (assets, kind + f[0],
                         { "colour=#" + f[1], "panel=#" + f[2], "pattern=" + f[3], "form=" + f[4], "speakers=" + f[5] });
    }

    // id colour [accent] [form]
    const char* const controls[] = {
        "knob/pointer-cream efe6cf 3a2a1a pointer", "knob/chicken-head-black 161616 f2f2f2 chicken",
        "knob/skirt-gold 141414 c9a54a skirt", "knob/dome-silver-top 121212 c8ccd0 dome",
        "knob/chrome-dome c9ccd0 111111 dome", "knob/davies-black 151515 f5f5f5 ribbed",
        "knob/pedal-small-cream efe6cf 1a1a1a ribbed", "knob/quarn-modern-amp a9adb2 4aa3ff machined",
        "knob/quarn-modern-pedal a9adb2 4aa3ff machined",
    };
    // A shadow must have the same style as its knob, so each row also covers the id with the
    // prefix exchanged: "knob/skirt-gold" leads to "knob-shadow/skirt-gold".
    for (const char* row : controls)
    {
        const auto f = words (row);
        const juce::StringArray style { "colour=#" + f[1], "accent=#" + f[2], "form=" + f[3] };
        expectStyle (assets, f[0], style);
        expectStyle (assets, f[0].replace ("knob/", "knob-shadow/"), style);
    }
    const char* const shaped[] = {
        "switch/toggle-chrome c9ccd0 toggle", "switch/rocker 1a1a1a rocker", "switch/slide 2a2a2a slide",
        "lamp/jewel-red e5352b jewel", "lamp/jewel-green 3ccf5a jewel", "lamp/jewel-amber ffb020 jewel",
        "lamp/jewel-white f4f1e6 jewel", "lamp/quarn-blue 4aa3ff ring",
    };
    // Switches and lamps have a colour and a form but no accent; an accent in the manifest would
    // fail the key count.
    for (const char* row : shaped)
    {
        const auto f = words (row);
        expectStyle (assets, f[0], { "colour=#" + f[1], "form=" + f[2] });
    }
    // These have a colour and nothing else, so the row is just id and colour.
    for (const char* row : { "led/red ff3030", "led/green 33dd55", "led/blue 3399ff", "led/amber ffaa22",
                             "footswitch/chrome c9ccd0", "footswitch/black 1d1d1d" })
    {
        const auto f = words (row);
        expectStyle (assets, f[0], { "colour=#" + f[1] });
    }

    // id colour accent pattern
    const char* const surfaces[] = {
        "texture/tolex-black 1c1c1c 2a2a2a tolex", "texture/tolex-cream e6dcc4 d4c8ac tolex",
        "texture/tolex-brown 5a3a22 6a4a30 tolex", "texture/tweed-lacquered c8a96a 8a6a3a tweed",
        "texture/grille-silver b8b8b8 8a8a8a weave", "texture/grille-oxblood 5a2a22 3a1a16 weave",
        "texture/grille-diamond-brown 7a5a3a 4a3422 diamond-grille",
        "texture/grille-basketweave 3a3530 c8b89a basketweave", "texture/diamond-plate b8bcc2 e8eaee diamond",
        "texture/brushed-aluminium a9adb2 c8ccd0 brushed", "texture/powder-coat 8a8a8a 9a9a9a speckle",
        "texture/hammertone 8a8a8a 6a6a6a hammertone", "builder-background/amp 26282b 3a3d42 holes",
        "builder-background/fx 12352a 2f6a4a pcb",
    };
    // Textures and builder backgrounds name a pattern and have no form. The helper is given the
    // full id, as the rows mix both kinds.
    for (const char* row : surfaces)
    {
        const auto f = words (row);
        expectStyle (assets, f[0], { "colour=#" + f[1], "accent=#" + f[2], "pattern=" + f[3] });
    }
    expectStyle (assets, "brand/quarn-rig", { "colour=#f0f0f0", "accent=#4aa3ff" });
}

TEST (AssetManifest, PedalStylesFollowTheirPatternsFormsAndLettering)
{
    const auto assets = assetsById (quarn::test::embeddedManifest());

    // The form of a template repeats its own name, so "pedal-template/compact" must say
    // form=compact. The other three values are the same for the four templates.
    for (const char* name : { "standard", "compact", "vintage-box", "modern-bevel" })
        expectStyle (assets, juce::String ("pedal-template/") + name,
                     { "colour=#c8c8c8", "accent=#8a8a8a", "form=" + juce::String (name), "label=#1a1a1a" });
    // The treadle pedals are checked with their exact colours here and are not part of the pattern
    // table below.
    for (const char* row : { "wah 1a1a1a c9ccd0", "pitch-treadle c0282d 1a1a1a", "volume 1a1a1a 7a7e82" })
    {
        const auto f = words (row);
        for (const char* kind : { "pedal-face/", "pedal-thumb/" })
            expectStyle (assets, kind + f[0], { "colour=#" + f[1], "accent=#" + f[2], "pattern=none", "label=#f0f0f0" });
    }
    // Checked alone, because there is no matching face to compare it with.
    expectStyle (assets, "pedal-thumb/custom-pedal", { "colour=#c8c8c8", "accent=#6a6a6a", "pattern=none", "label=#1a1a1a" });

    // Groups the normal and wide pedals by pattern. Their colours are not pinned to exact values;
    // below, only the format, the set of keys and the agreement of face and thumbnail are checked.
    const std::pair<const char*, const char*> patterns[] = {
        { "band", R"(overdrive fuzz muff compressor green-drive yellow-drive gold-drive blues-drive blue-chorus
            violet-flanger pink-delay brown-octave deep-vibe phase-stone orange-distortion vintage-comp red-comp grey-comp
            opto-compressor expander octaver quarn-tight-boost quarn-studio-drive quarn-doom-fuzz)" },
        { "wave", R"(distortion chorus vintage-chorus vintage-flanger vintage-delay vintage-octave vintage-vibe sustainer
            ducker flanger tremolo harmonic-tremolo vibrato modulated-delay ducking-delay detune auto-wah)" },
        { "dots", "phaser delay ring-modulator bbd-delay multi-tap-delay ping-pong-delay quarn-analog-echo quarn-studio-delay" },
        { "stripes", R"(opamp-distortion fet-compressor spring-reverb room-reverb gated-reverb harmonizer quarn-wide-chorus
            quarn-intelligent-harmony)" },
        { "none", "clear-drive vintage-phaser mk-fuzz treble-booster plate-reverb" },
        { "arrows", "pitch-shifter splitter ab-switch" },
        { "gradient", "shimmer-reverb ambient-reverb quarn-ambient-hall" },
        { "round", "round-fuzz vibe rotary" },
        { "sliders", "eq parametric-eq mixer" },
        { "stars", "reverb hall-reverb" },
        { "mirror", "reverse-delay reverse-reverb" },
        { "warning", "gate quarn-smart-gate" },
        { "window", "vca-compressor tape-echo" },
    };
    int faces = 0;
    for (const auto& [pattern, names] : patterns)
    {
        for (const auto& name : words (names))
        {
            ++faces;
            // With at(), an id that is not in the manifest throws and ends the test, instead of
            // carrying on with an empty style.
            const auto& face = assets.at ("pedal-face/" + name);
            const auto& thumb = assets.at ("pedal-thumb/" + name);
            EXPECT_EQ (face["style"]["pattern"].toString(), pattern) << name;
            // Compares the serialised styles, so the keys must also stand in the same order in
            // both entries.
            EXPECT_EQ (juce::JSON::toString (face["style"], true), juce::JSON::toString (thumb["style"], true)) << name;
            auto* style = face["style"].getDynamicObject();
            // The pattern asks for "#" and exactly six more characters, so a missing value or a
            // short form such as "#fff" fails. It does not check that they are hexadecimal digits.
            for (const char* key : { "colour", "accent", "label" })
                EXPECT_TRUE (style->getProperty (key).toString().matchesWildcard ("#??????", true)) << name << " " << key;
            // round-fuzz alone carries a form, so five keys are expected for it and four for the
            // others. Size and hasProperty together make the set exact.
            const juce::StringArray keys = name == "round-fuzz" ? juce::StringArray { "colour", "accent", "form", "pattern", "label" }
                                                                : juce::StringArray { "colour", "accent", "pattern", "label" };
            EXPECT_EQ (style->getProperties().size(), keys.size()) << name;
            for (const auto& key : keys)
                EXPECT_TRUE (style->hasProperty (key)) << name << " " << key;
        }
    }
    // 68 normal and 14 wide pedals. A new pedal needs an entry in the pattern table, and this
    // total has to grow with it.
    EXPECT_EQ (faces, 82);
    EXPECT_EQ (assets.at ("pedal-face/round-fuzz")["style"]["form"].toString(), "round");
}

TEST (AssetManifest, EveryAssetThatCodeAndContentNameIsListed)
{
    const quarn::ampsim::RigAssetStore store;
    // A reference into the store, which therefore has to live until the end of the test.
    const auto& library = store.library;
    // A set, because several sources may name the same knob, lamp or icon, and one check for each
    // id is enough.
    std::set<juce::String> named;

    // The three pictures are derived from the model's id, while knob, lamp and switch are given as
    // full ids and go in as they stand.
    for (const auto& model : quarn::ampsim::ampCatalogue())
    {
        for (const char* kind : { "amp-face/", "amp-back/", "amp-thumb/" })
            named.insert (kind + model.id);
        named.insert (model.faceKnob);
        named.insert (model.faceLamp);
        named.insert (model.faceSwitch);
        // The shadow id is built from the part after the first slash: "knob/skirt-gold" asks for
        // "knob-shadow/skirt-gold". So each knob an amplifier names needs a shadow as well.
        named.insert ("knob-shadow/" + model.faceKnob.fromFirstOccurrenceOf ("/", false, false));
    }
    for (const auto& cabinet : quarn::ampsim::loadCabinetModels())
    {
        // The thumbnail id comes from the store's own function, so its way of building ids is
        // tested along with the manifest.
        named.insert (store.thumbnailId ("cab", cabinet.id));
        named.insert ("cab-face/" + cabinet.id);
    }
    for (const auto& record : quarn::ampsim::circuitCatalogue())
        named.insert (record.face);
    for (const auto& device : quarn::ampsim::makeRigDevices())
        if (device->faceAsset().isNotEmpty())
            named.insert (device->faceAsset());
    // The loop goes over pointers to both catalogues, which works because they have the same type.
    for (const auto* catalogue : { &quarn::ampsim::ampCircuitCatalogue(), &quarn::ampsim::pedalNodeTypes() })
        for (const auto& entry : *catalogue)
            named.insert (entry.icon);
    // The template that a default-constructed program refers to.
    named.insert (quarn::ampsim::PedalProgram().templateId);
    // Ids added by hand next to those from the catalogues; one that is also found there does no
    // harm in a set.
    for (const char* id : { "amp-thumb/custom", "pedal-thumb/custom-pedal", "knob/davies-black", "switch/toggle-chrome",
                            "led/red", "footswitch/chrome", "builder-background/amp", "builder-background/fx",
                            "brand/quarn-rig" })
        named.insert (id);

    // Guards the loop below: if the catalogues came back empty, it would have almost nothing to
    // check and would still pass.
    EXPECT_GT (named.size(), 100u);
    // Checks one direction only. Assets that the manifest lists and nothing here names are
    // allowed.
    for (const auto& id : named)
        EXPECT_TRUE (library.contains (id)) << id;
}
} // namespace
