/*
 * Paints the icon of a circuit block by matching the last part of its asset id against a long
 * chain of names. Most branches place a few ready-made symbols, such as tubes, capacitors or
 * chips, through one shared pen that holds the canvas and the outline colour; others add plain
 * shapes directly. The first match wins, so exact names must stand before a prefix test that would
 * also catch them. A name that matches nothing gets a generic chip, so the icon is never left
 * blank.
 */
#include "ampsim/artwork/Painters.h"
#include "ampsim/artwork/SymbolWriters.h"

namespace quarn::ampsim::artwork
{

namespace
{
const juce::Colour white (0xffffffff);
const juce::Colour outline (0xff101214);
// Default tint for tubes, also used for a triode with no tint of its own.
const juce::Colour glass (0xffd8e8f0);
const juce::Colour amber (0xffffb020);
const juce::Colour green (0xff30c56a);
const juce::Colour red (0xffc0282d);
const juce::Colour resistorBody (0xffd8c39a);
const juce::Colour filmCap (0xffe8b02a);
// Several icons share these colours, so a change here reaches further than one part. This blue
// also fills the body of the channel switch.
const juce::Colour blueCap (0xff2f5fb3);
const juce::Colour black1c (0xff1c1c1c);

// Compares whole names and is case-sensitive; prefixes are tested separately in the chain.
bool isOneOf (const juce::String& key, std::initializer_list<const char*> keys)
{
    for (const char* candidate : keys)
        if (key == candidate)
            return true;
    return false;
}

void amberArrow (SymbolPen& pen, double x1, double y1, double x2, double y2)
{
    addArrowSymbol (pen, x1, y1, x2, y2, amber);
}

// Draws a module box with a green curve inside it. The curve's area is inset by 6 px at the sides
// and 8 px at top and bottom, so the line keeps clear of the frame.
void moduleWithCurve (SymbolPen& pen, const juce::String& shape)
{
    addModuleSymbol (pen, { 10, 20, 76, 56 });
    addCurveSymbol (pen, { 16, 28, 64, 40 }, shape, green);
}

// Strokes an existing element with the pen's outline and hands it back. It adds no shape of its
// own, so it can wrap a fill call.
juce::XmlElement& outlinedShape (SymbolPen& pen, juce::XmlElement& element, double width = 1.2)
{
    return setStroke (element, pen.outline, width);
}
} // namespace

// Gives the part after the last slash. An id without a slash comes back whole.
juce::String nodeIconKey (const juce::String& assetId)
{
    return assetId.fromLastOccurrenceOf ("/", false, false);
}

void paintNodeIcon (Document& document, const juce::String& assetId)
{
    auto canvas = bodyCanvas (document);
    // The pen is built on the body canvas, so symbols and direct shapes land in the same group and
    // stack in call order.
    SymbolPen pen { canvas, outline };
    const auto key = nodeIconKey (assetId);
    // Captures the pen by reference and supplies the default tint, so the branches below name a
    // colour just where it differs.
    const auto tube = [&] (double cx, double y0, double width, double height, const char* shape, juce::Colour tint = glass)
    { addTubeSymbol (pen, cx, y0, width, height, shape, tint); };

    if (key.startsWith ("triode-"))
    {
        // The tint is the sole difference among the triode icons. A name with the prefix that is
        // not listed here uses plain glass.
        const auto tint = key == "triode-12at7"   ? juce::Colour (0xffb8d8f8)
                          : key == "triode-12au7" ? juce::Colour (0xfff0d8a8)
                          : key == "triode-12ay7" ? juce::Colour (0xffc8f0c8)
                                                  : glass;
        tube (48, 80, 34, 66, "noval", tint);
    }
    else if (key == "cathode-follower")
    {
        tube (40, 80, 32, 64, "noval");
        amberArrow (pen, 74, 24, 74, 72);
    }
    else if (key == "cold-clipper")
    {
        tube (32, 80, 30, 62, "noval");
        // The curve takes the right side, which is why the tube stands at x = 32 and not in the
        // middle.
        addCurveSymbol (pen, { 52, 34, 38, 28 }, "clip", amber);
    }
    else if (key == "power-el34")
        tube (48, 78, 34, 70, "straight");
    else if (key == "power-6l6gc")
        tube (48, 78, 42, 70, "coke");
    else if (key == "power-el84")
        tube (48, 80, 28, 52, "noval");
    else if (key == "power-6v6")
        tube (48, 78, 30, 54, "straight");
    else if (key == "power-kt88")
        tube (48, 78, 46, 72, "shoulder");
    else if (key == "power-kt66")
        tube (48, 78, 46, 72, "coke", juce::Colour (0xffe0e0d0));
    else if (key == "power-push-pull")
    {
        tube (30, 78, 26, 60, "straight");
        tube (66, 78, 26, 60, "straight");
    }
    else if (key == "power-single-ended")
        tube (48, 78, 32, 64, "straight");
    else if (key == "rectifier-tube")
        tube (48, 78, 40, 70, "coke", juce::Colour (0xfff0e0c8));
    else if (key == "tube-matching")
    {
        for (int i = 0; i < 4; ++i)
        {
            // Tubes stand 20 px apart, at 18, 38, 58 and 78. Each bar is 14 px wide and starts at
            // 11 + 20 * i, which centres it under its tube.
            tube (18 + 20 * i, 60, 16, 40, "straight");
            // Bar heights alternate between 4 and 6 to suggest readings that differ from tube to
            // tube.
            setFill (addRect (canvas, 11 + 20 * i, 72, 14, i % 2 == 0 ? 4 : 6, 1), green);
        }
    }
    else if (isOneOf (key, { "pi-long-tail", "pi-cathodyne" }))
    {
        tube (34, 80, 30, 62, "noval");
        amberArrow (pen, 56, 48, 84, 28);
        // Both phase inverters share the tube and the rising arrow. The colour of the falling
        // arrow tells them apart: amber for the long tail, blue for the cathodyne.
        addArrowSymbol (pen, 56, 48, 84, 68, key == "pi-long-tail" ? amber : juce::Colour (0xff4aa3ff));
    }
    else if (isOneOf (key, { "gain-pot", "volume-pot", "pot", "presence", "depth", "wet-dry" }))
    {
        // These six names share the knob symbol. Presence, depth and wet-dry add an amber line
        // below it, while the other three look alike.
        addPotSymbol (pen, 48, 42, 24);
        if (key == "presence")
            addCurveSymbol (pen, { 14, 72, 68, 14 }, "highpass", amber);
        else if (key == "depth")
            addCurveSymbol (pen, { 14, 72, 68, 14 }, "lowpass", amber);
        else if (key == "wet-dry")
            setRoundCaps (setStroke (addPath (canvas, "M14 84 L48 70 L82 84"), amber, 3));
    }
    else if (key == "bias-fixed")
    {
        addPotSymbol (pen, 36, 42, 20);
        addElectrolyticSymbol (pen, 74, 42, 32, black1c);
    }
    else if (isOneOf (key, { "coupling-cap", "capacitor-film" }))
        addFilmCapSymbol (pen, 48, 46, filmCap);
    else if (key == "bright-cap")
    {
        addFilmCapSymbol (pen, 42, 52, red);
        // The small amber polygon in the upper right corner sets this icon apart from the other
        // film capacitors, along with the red body.
        setFill (addRegularPolygon (canvas, 76, 22, 10, 5, -90), amber);
    }
    else if (key == "capacitor-electrolytic")
        addElectrolyticSymbol (pen, 48, 44, 44, blueCap);
    else if (key == "power-supply")
    {
        // Three equal capacitors 24 px apart, centred on x = 50.
        for (double x : { 26.0, 50.0, 74.0 })
            addElectrolyticSymbol (pen, x, 44, 44, blueCap);
    }
    else if (isOneOf (key, { "cathode-network", "bias-cathode" }))
    {
        addResistorSymbol (pen, 34, 56, 30, resistorBody);
        // The two names differ just in the capacitor's colour, black for the bias and blue for the
        // network.
        addElectrolyticSymbol (pen, 72, 44, 36, key == "bias-cathode" ? black1c : blueCap);
    }
    else if (isOneOf (key, { "grid-stopper", "resistor" }))
        addResistorSymbol (pen, 48, 48, 40, resistorBody);
    else if (key == "divider")
    {
        addResistorSymbol (pen, 48, 32, 36, resistorBody);
        addResistorSymbol (pen, 48, 64, 36, resistorBody);
    }
    else if (key == "interstage-filter")
    {
        addResistorSymbol (pen, 34, 36, 28, resistorBody);
        addFilmCapSymbol (pen, 60, 66, filmCap);
    }
    else if (isOneOf (key, { "tone-stack", "tone-stack-vox", "filter-tone" }))
    {
        // "filter-tone" has to be caught here, ahead of the general "filter-" test that follows,
        // or it would be drawn as a module with a curve called "tone".
        addBoardSymbol (pen, { 8, 24, 80, 52 });
        const int n = key == "tone-stack" ? 3 : 2;
        // Splits the 80 px board into n equal parts and puts a pot in the middle of each: three
        // pots fall at about 21.3, 48 and 74.7, two at 28 and 68.
        for (int i = 0; i < n; ++i)
            addPotSymbol (pen, 8 + 80.0 * (i + 0.5) / n, 44, 11);
    }
    else if (key.startsWith ("filter-"))
        moduleWithCurve (pen, key.fromFirstOccurrenceOf ("filter-", false, false));
    else if (key == "channel-switch")
    {
        outlinedShape (pen, setFill (addRect (canvas, 22, 24, 52, 44, 4), blueCap));
        setFill (addRect (canvas, 22, 24, 52, 12, 4), white.withAlpha (0.2f));
        // The pins start at the lower edge of the body, y = 68, and are spaced 9 px apart around
        // the centre at x = 48.
        for (double x : { 30.0, 39.0, 48.0, 57.0, 66.0 })
            setStroke (addLine (canvas, x, 68, x, 78), juce::Colour (0xffc9ccd0), 2);
    }
    else if (isOneOf (key, { "negative-feedback", "feedback" }))
        addLoopArrowSymbol (pen, 48, 50, 26, amber);
    else if (key == "output-transformer")
        addTransformerSymbol (pen, 48, 48);
    else if (key == "speaker-load")
        addSpeakerSymbol (pen, 48, 48);
    else if (key == "rectifier-silicon")
    {
        // Two diodes one above the other, in a dark body with a light band; the signal diodes
        // further down use coloured bodies instead.
        addDiodeSymbol (pen, 48, 34, black1c, juce::Colour (0xffd8dadd));
        addDiodeSymbol (pen, 48, 62, black1c, juce::Colour (0xffd8dadd));
    }
    else if (isOneOf (key, { "input", "output" }))
        addJackSymbol (pen, 48, 48);
    else if (isOneOf (key, { "input-buffer", "output-buffer", "level" }))
    {
        outlinedShape (pen, setFill (addPolygon (canvas, { { 22, 20 }, { 78, 48 }, { 22, 76 } }), juce::Colour (0xff3a3d42)), 1.5);
        // The level icon adds a meter beside the triangle. Bars climb in steps of 12 px with a 3
        // px gap, and i = 3, the topmost, is red.
        if (key == "level")
            for (int i = 0; i < 4; ++i)
                setFill (addRect (canvas, 82, 70 - 12 * i, 8, 9, 1), i == 3 ? red : green);
    }
    else if (key == "opamp")
        addChipSymbol (pen, 48, 46, 4, 34);
    else if (key == "delay-digital")
        addChipSymbol (pen, 48, 46, 8, 50);
    else if (key == "delay-bbd")
        addChipSymbol (pen, 48, 46, 6, 40);
    else if (isOneOf (key, { "transistor-si", "jfet" }))
        addPlasticTransistorSymbol (pen, 48, 40, key == "transistor-si" ? black1c : juce::Colour (0xff3a2a1a));
    else if (key == "transistor-ge")
        addCanTransistorSymbol (pen, 48, 42);
    else if (key == "diode-si")
        addDiodeSymbol (pen, 48, 48, juce::Colour (0xfff04040), black1c);
    else if (key == "diode-ge")
        addDiodeSymbol (pen, 48, 48, juce::Colour (0xffe8c050), black1c);
    else if (key == "diode-led")
        addLedSymbol (pen, 48, 40, juce::Colour (0xffff3030));
    else if (key == "diode-mosfet")
    {
        addPlasticTransistorSymbol (pen, 32, 40, black1c);
        addPlasticTransistorSymbol (pen, 64, 40, black1c);
    }
    else if (key == "diode-asymmetric")
    {
        // One diode above and two staggered below show the unequal counts in the two directions.
        addDiodeSymbol (pen, 48, 30, juce::Colour (0xfff04040), black1c);
        addDiodeSymbol (pen, 40, 56, juce::Colour (0xfff04040), black1c);
        addDiodeSymbol (pen, 56, 74, juce::Colour (0xfff04040), black1c);
    }
    else if (isOneOf (key, { "lfo", "envelope-follower", "modulated-delay", "allpass" }))
    {
        // The envelope follower has its own curve. The other three names share the sine, and
        // allpass is told apart by a dashed ring over it.
        moduleWithCurve (pen, key == "envelope-follower" ? "envelope" : "sine");
        if (key == "allpass")
            setDashArray (setStroke (addCircle (canvas, 48, 48, 18), amber, 2.5), 5, 4);
    }
    else if (key == "delay-tape")
    {
        for (double x : { 28.0, 68.0 })
        {
            outlinedShape (pen, setFill (addCircle (canvas, x, 42, 18), juce::Colour (0xff3a2a1a)));
            setFill (addCircle (canvas, x, 42, 5), juce::Colour (0xffc9ccd0));
        }
        // The tape starts at x = 10 and x = 86, the outer edges of the two reels (28 - 18 and 68 +
        // 18), and runs down and across below them.
        setStroke (addPath (canvas, "M10 42 L10 72 L86 72 L86 42"), juce::Colour (0xff6a4a2a), 3);
    }
    else if (isOneOf (key, { "photocell", "comp-opto" }))
    {
        // The case must be drawn before the two round parts, or it would cover them. Without it
        // the same parts make the bare photocell icon.
        if (key == "comp-opto")
            outlinedShape (pen, setFill (addRect (canvas, 8, 22, 80, 52, 6), black1c));
        outlinedShape (pen, setFill (addCircle (canvas, 32, 48, 14), amber.withAlpha (0.85f)));
        outlinedShape (pen, setFill (addCircle (canvas, 66, 48, 15), juce::Colour (0xffc04030)));
        setRoundCaps (setStroke (addPath (canvas, "M58 42 L62 54 L66 42 L70 54 L74 42"), juce::Colour (0xffe8e0c8), 2));
    }
    else if (isOneOf (key, { "comp-fet", "comp-vca" }))
    {
        if (key == "comp-fet")
            addPlasticTransistorSymbol (pen, 34, 40, black1c);
        else
            addChipSymbol (pen, 34, 46, 4, 28);
        // Both compressor types share this arrow and differ in the part on the left, a transistor
        // or a chip.
        amberArrow (pen, 60, 26, 82, 66);
    }
    else if (key == "gate")
    {
        setStroke (addRect (canvas, 18, 20, 60, 56, 4), juce::Colour (0xffc9ccd0), 4);
        // Bars every 12 px divide the frame, which spans x = 18 to 78, into five equal gaps.
        for (double x : { 30.0, 42.0, 54.0, 66.0 })
            setStroke (addLine (canvas, x, 22, x, 74), amber, 4);
    }
    else if (key == "reverb-spring")
    {
        outlinedShape (pen, setFill (addRect (canvas, 8, 30, 80, 36, 4), juce::Colour (0xff3a3d42)));
        // Both coils span the same width, 14 to 82, and stay inside the tank, which runs from 8 to
        // 88.
        addCoilSymbol (pen, 14, 82, 42);
        addCoilSymbol (pen, 14, 82, 56);
    }
    else if (key == "reverb-plate")
    {
        // The reference is kept so that the gradient and the outline go onto one element and no
        // second rectangle is needed.
        auto& plate = addRect (canvas, 12, 18, 72, 60, 2);
        setFillReference (plate, linearGradient (canvas, { juce::Colour (0xffe8eaee), juce::Colour (0xff8e9296) }, true));
        outlinedShape (pen, plate);
        // The dots sit 4 px in from the plate's corners, so they must move if the plate is
        // resized.
        for (const auto& [x, y] : { std::pair (16, 22), std::pair (16, 74), std::pair (80, 22), std::pair (80, 74) })
            setFill (addCircle (canvas, x, y, 2.5), outline);
    }
    else if (key == "reverb-fdn")
    {
        // A four by four grid of 12 px squares on a 16 px pitch covers 18 to 78 both ways, which
        // centres it on 48. Two blues alternate like a chessboard.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                setFill (addRect (canvas, 18 + 16 * column, 18 + 16 * row, 12, 12, 2),
                         juce::Colour ((row + column) % 2 == 0 ? 0xff4aa3ff : 0xff2a5a8a));
    }
    else if (key == "pitch-shift")
    {
        addNoteSymbol (pen, 34, 66, juce::Colour (0xffe8e8ea));
        amberArrow (pen, 70, 72, 70, 24);
    }
    else if (key == "mixer")
    {
        for (double x : { 28.0, 48.0, 68.0 })
        {
            setRoundCaps (setStroke (addLine (canvas, x, 18, x, 78), black1c, 5));
            // The middle handle sits higher than its neighbours, so the faders read as set to
            // different levels. Comparing with 48.0 is exact here, because x takes that very
            // literal from the list. The rail is drawn first so that the handle covers it.
            outlinedShape (pen, setFill (addRect (canvas, x - 8, x == 48.0 ? 30 : 50, 16, 10, 2), juce::Colour (0xffc9ccd0)), 1);
        }
    }
    else if (key == "splitter")
    {
        // All three arrows meet at (46, 48), where the one path divides into two.
        amberArrow (pen, 14, 48, 46, 48);
        amberArrow (pen, 46, 48, 82, 24);
        amberArrow (pen, 46, 48, 82, 72);
    }
    else
        addChipSymbol (pen, 48, 46, 4, 34);
}

} // namespace quarn::ampsim::artwork
