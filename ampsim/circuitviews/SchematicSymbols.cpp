/*
 * Paints the parts of a circuit drawing as layered JUCE shapes, each painter working back to front
 * so that later fills cover earlier ones. Most two-point parts save the graphics state, move into
 * a frame whose x axis runs from a to b, and then draw leads, marks and body in plain local
 * numbers. Parts given by a centre or a rectangle are drawn in the caller's coordinates. The marks
 * must come before the body, because the selection halo is a filled shape that spans the body's
 * whole area. Apart from the constant colours nothing is kept between calls, so glow and selection
 * come entirely from the arguments.
 */
#include "ampsim/circuitviews/SchematicSymbols.h"

#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim::symbols
{
namespace
{
using plugins::ui::UiColours;
using juce::Colour;
using juce::Point;
using juce::Rectangle;

// The painters' own materials.
constexpr juce::uint32 boardTop = 0xff2b2d31, boardBottom = 0xff1c1d20;
constexpr juce::uint32 blockBody = 0xff3a3027, screwMetal = 0xff8d8f96;
constexpr juce::uint32 supplyRed = 0xffb5332e, wireGrey = 0xff3d3f44, signalGold = 0xffc9a640, wireGlow = 0xfffff2b0;
// The values are in JUCE's ARGB order. Each Dim colour replaces its plain partner when
// style.dimmed is set, which drawResistor and drawCapacitor check.
constexpr juce::uint32 resistorBody = 0xffd2b383, resistorBodyDim = 0xff8c7b62;
constexpr juce::uint32 electrolytic = 0xff2f4f8f, electrolyticDim = 0xff37445e, sleeve = 0xffd9dde6;
constexpr juce::uint32 filmBox = 0xffd9772b, filmBoxDim = 0xff8e5a36;
constexpr juce::uint32 ceramicLight = 0xffe0b070, ceramicDark = 0xff9a6a2e;
constexpr juce::uint32 coilBody = 0xff4a4a50, copper = 0xffc57a3a;
constexpr juce::uint32 diodeBody = 0xffc9682a, cathodeBand = 0xff141414;
constexpr juce::uint32 ledBody = 0xffc0302a, ledHot = 0xffff7060, ledGlow = 0xffff5040;
// The two glass colours have low alpha (0x33 and 0x18 out of 0xff), so the glow that drawTube
// paints first still shows through the bulb.
constexpr juce::uint32 tubeHot = 0xffff5a2a, tubeBase = 0xff2a2b2f, glassTop = 0x33cfe4ff, glassBottom = 0x18101418;
constexpr juce::uint32 glassEdge = 0x66cfe4ff, reflection = 0xffc8ccd4;
constexpr juce::uint32 plateLight = 0xff8a8d94, plateDark = 0xff484b52, powerPlateLight = 0xff53565c, powerPlateDark = 0xff26282c;
constexpr juce::uint32 knobLight = 0xffc9ccd2, knobDark = 0xff5e6168, knobCap = 0xff3a3c41;
constexpr juce::uint32 terminalLight = 0xffe6e8ec, terminalDark = 0xff7d8088;
constexpr juce::uint32 lugLight = 0xffd9dbe0, lugDark = 0xff60636b;
constexpr juce::uint32 jackLight = 0xffd5d8de, jackDark = 0xff62656d, jackHole = 0xff0e0e10;
constexpr juce::uint32 transistorBody = 0xff232428, chipBody = 0xff202124, chipNotch = 0xff0c0c0e;
constexpr juce::uint32 transformerCore = 0xff3c3e44, winding = 0xff17181b;
constexpr juce::uint32 speakerRim = 0xff18191c, coneLight = 0xff4a4640, coneDark = 0xff24231f, dustCap = 0xff101012;
constexpr juce::uint32 functionBody = 0xff4c4f57;
constexpr juce::uint32 gold = 0xffc9a227, silver = 0xffc0c0c8;

const Colour black { 0xff000000 };
const Colour white { 0xffffffff };

Colour lead() { return Colour (leadColour); }

void fillDisc (juce::Graphics& g, Point<float> centre, float diameter)
{
    g.fillEllipse (centre.x - diameter / 2.0f, centre.y - diameter / 2.0f, diameter, diameter);
}

// Strokes a path instead of calling drawLine because a path stroke can have rounded ends, which
// wires and the switch lever use.
void strokeLine (juce::Graphics& g, Point<float> a, Point<float> b, float width)
{
    juce::Path path;
    path.startNewSubPath (a);
    path.lineTo (b);
    g.strokePath (path, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

/** The local frame of a two-point part: origin at a, x along a to b. Returns the length. */
float enterFrame (juce::Graphics& g, Point<float> a, Point<float> b)
{
    // Rotation comes first and translation second, so local (0, 0) lands on a and local (length,
    // 0) on b. With a = (10, 10) and b = (10, 50) the length is 40 and local x points down the
    // screen. The transform stays on g, so the caller must hold a ScopedSaveState. Equal points
    // give length 0 and no rotation.
    const auto d = b - a;
    const float length = std::hypot (d.x, d.y);
    g.addTransform (juce::AffineTransform::rotation (std::atan2 (d.y, d.x)).translated (a));
    return length;
}

/** The body rectangle of a two-point part: centred on the middle, length bl, from y0 to y1 across. */
Rectangle<float> bodyOf (float length, float bl, float y0, float y1)
{
    // For length 50 and bl 34 the body starts at x = 8 and ends at 42, leaving 8 units of lead on
    // each side.
    return { (length - bl) / 2.0f, y0, bl, y1 - y0 };
}

void verticalGradient (juce::Graphics& g, Colour top, Colour bottom, Rectangle<float> r);

/** In the local frame: leads up to the body (stopping inset inside it), the marks and the
    shaded body of length bl and height 2 * half, centred on the part. Returns the body. */
Rectangle<float> leadsMarksAndBody (juce::Graphics& g, float length, float bl, float half, float corner, Colour colour,
                                    const SymbolStyle& style, float inset = 0.0f)
{
    // The leads go first so that the body hides their inner ends. A positive inset runs them
    // further under the body, which closes the gap that strongly rounded corners would leave
    // beside the lead.
    const auto body = bodyOf (length, bl, -half, half);
    drawLeads (g, body.getX() + inset, body.getRight() - inset, length);
    drawSymbolMarks (g, body, style, corner);
    drawSymbolBody (g, body, colour, corner);
    return body;
}

// Only sets the fill; the caller has to draw the shape afterwards. The gradient spans exactly the
// height of r, so r should be the rectangle that is then filled.
void verticalGradient (juce::Graphics& g, Colour top, Colour bottom, Rectangle<float> r)
{
    g.setGradientFill (juce::ColourGradient (top, r.getX(), r.getY(), bottom, r.getX(), r.getBottom(), false));
}
} // namespace

juce::Colour resistorColour (int digit)
{
    // Built once on the first call and constant afterwards; the index is the digit itself.
    static const std::array<Colour, 10> table { Colour (0xff1a1a1a), Colour (0xff7a4a1e), Colour (0xffd0312d),
                                                Colour (0xffef8a17), Colour (0xfff2d21b), Colour (0xff2e9e44),
                                                Colour (0xff2a5fd0), Colour (0xff8a3fc0), Colour (0xff8a8a8a),
                                                Colour (0xfff2f2f2) };
    return table[(size_t) std::clamp (digit, 0, 9)];
}

std::array<juce::Colour, 4> resistorBands (double ohms)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // They get three bands of digit 0, and the logarithm below never sees them.
    if (! (ohms > 0.0))
        return { resistorColour (0), resistorColour (0), resistorColour (0), Colour (gold) };

    // e is the decade of the value, with 10^e <= ohms < 10^(e+1). For 4700 it is 3. The two checks
    // below move it by one step when rounding in log10 put it in the neighbouring decade.
    int e = (int) std::floor (std::log10 (ohms));
    // log10 may land a hair beside an exact power of ten.
    if (std::pow (10.0, e) > ohms)
        --e;
    else if (std::pow (10.0, e + 1) <= ohms)
        ++e;

    // Scales the value to two digits: 4700 / 10^2 gives n = 47 and m = 2, so the bands are those
    // of 4, 7 and 2, followed by gold.
    int n = (int) std::round (ohms / std::pow (10.0, e - 1));
    int m = e - 1;
    if (n >= 100)
    {
        // Rounding can carry into a third digit. For 996 ohms, e is 2 and n becomes 100, so it is
        // rewritten as 10 with m = 2, which reads as 1000 ohms. Without this, n / 10 would be 10
        // and no longer a digit.
        n = 10;
        m = e;
    }

    // Gold and silver stand for the multipliers 0.1 and 0.01, which the digit table lacks. A 4.7
    // ohm part has e = 0 and m = -1, so its third band is gold; 0.47 ohms has m = -2 and gets
    // silver.
    const auto multiplier = m == -1 ? Colour (gold) : m == -2 ? Colour (silver) : resistorColour (m);
    return { resistorColour (n / 10), resistorColour (n % 10), multiplier, Colour (gold) };
}

// Tests the larger limit first, so the second test only sees values below 1e-6. For example 22e-6
// gives 2, 47e-9 gives 1 and 100e-12 gives 0. Zero, negative values and NaN fail both tests and
// also give 0.
int capacitorUnit (double farads)
{
    if (farads >= 1e-6)
        return 2;
    if (farads >= 1e-9)
        return 1;
    return 0;
}

void drawLeads (juce::Graphics& g, float p, float q, float length)
{
    g.setColour (lead().darker (0.5f));
    g.drawLine (0.0f, 0.6f, p, 0.6f, 2.2f);
    g.drawLine (q, 0.6f, length, 0.6f, 2.2f);
    g.setColour (lead());
    g.drawLine (0.0f, 0.0f, p, 0.0f, 1.4f);
    g.drawLine (q, 0.0f, length, 0.0f, 1.4f);
}

void drawSymbolMarks (juce::Graphics& g, juce::Rectangle<float> body, const SymbolStyle& style, float corner)
{
    if (style.selected)
    {
        // The halo is filled as well as outlined, so calling this after the body would tint it.
        // Each corner radius grows by the same amount as its rectangle, which keeps the rings
        // parallel to the body's outline.
        const Colour accent (UiColours::accent);
        g.setColour (accent.withAlpha (0.35f));
        g.fillRoundedRectangle (body.expanded (5.0f), corner + 5.0f);
        g.setColour (accent);
        g.drawRoundedRectangle (body.expanded (3.0f), corner + 3.0f, 1.6f);
    }
    if (style.changed)
    {
        // The dot sits just outside the top right corner, starting 1 unit beyond the right edge,
        // so a body drawn afterwards does not cover it. In a rotated frame it moves with the part.
        g.setColour (Colour (UiColours::changed));
        g.fillEllipse (body.getRight() + 1.0f, body.getY() - 5.0f, 6.0f, 6.0f);
    }
}

void drawSymbolBody (juce::Graphics& g, juce::Rectangle<float> body, juce::Colour colour, float corner)
{
    verticalGradient (g, colour.brighter (0.35f), colour.darker (0.45f), body);
    g.fillRoundedRectangle (body, corner);
    g.setColour (black.withAlpha (0.45f));
    g.drawRoundedRectangle (body, corner, 0.8f);
    g.setColour (white.withAlpha (0.18f));
    // The highlight covers the top 28 % of the body, inset by 1.5 units on each side. The max
    // calls stop a body narrower than 3 units from giving a negative width.
    g.fillRoundedRectangle ({ body.getX() + 1.5f, body.getY() + 1.0f, std::max (body.getWidth() - 3.0f, 0.0f),
                              std::max (0.28f * body.getHeight(), 0.0f) },
                            0.6f * corner);
}

void drawBoard (juce::Graphics& g, juce::Rectangle<float> area)
{
    verticalGradient (g, Colour (boardTop), Colour (boardBottom), area);
    g.fillRect (area);
    g.setColour (white.withAlpha (0.018f));
    // Faint stripes 1 unit high, one every 5 units, laid over the gradient across the full width.
    for (float y = area.getY() + 3.0f; y < area.getBottom(); y += 5.0f)
        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);
}

void drawBlock (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour accent, bool selected)
{
    g.setColour (black.withAlpha (0.35f));
    // The shadow is the same rectangle moved down by 3 units. It has to be painted before the
    // block, which then leaves only the lower rim visible.
    g.fillRoundedRectangle (r.translated (0.0f, 3.0f), 9.0f);
    verticalGradient (g, Colour (blockBody).brighter (0.12f), Colour (blockBody).darker (0.25f), r);
    g.fillRoundedRectangle (r, 8.0f);
    if (selected)
    {
        g.setColour (Colour (UiColours::accent).withAlpha (0.8f));
        g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.4f);
    }
    else
    {
        g.setColour (black.withAlpha (0.5f));
        g.drawRoundedRectangle (r.reduced (0.5f), 8.0f, 1.0f);
    }
    g.setColour (accent.withAlpha (0.9f));
    g.fillRoundedRectangle (r.getX() + 10.0f, r.getY() + 9.0f, 3.0f, 14.0f, 1.5f);
    // Places a screw every 22 units, 9 above the bottom edge. A block 100 wide gets four, at
    // offsets 14, 36, 58 and 80; the next at 102 would pass the limit of 92. A block 22 wide or
    // less gets none.
    for (float sx = r.getX() + 14.0f; sx < r.getRight() - 8.0f; sx += 22.0f)
    {
        const Point<float> centre (sx, r.getBottom() - 9.0f);
        g.setColour (Colour (screwMetal).withAlpha (0.55f));
        fillDisc (g, centre, 5.2f);
        g.setColour (black.withAlpha (0.6f));
        fillDisc (g, centre, 2.2f);
    }
}

void drawWire (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, int kind, float level)
{
    // A kind outside the enum falls through to the signal colour, but it does not glow, because
    // the test further down asks for signalWire exactly.
    const Colour base (kind == supplyWire ? supplyRed : kind == otherWire ? wireGrey : signalGold);
    // These offsets are in the caller's coordinates, not along the wire, so the shadow lies below
    // and the highlight above whichever way the wire runs.
    const Point<float> down (0.0f, 1.2f), up (0.0f, -0.6f);
    g.setColour (black.withAlpha (0.45f));
    strokeLine (g, a + down, b + down, 3.6f);
    g.setColour (base.darker (0.25f));
    strokeLine (g, a, b, 3.0f);
    g.setColour (base.brighter (0.25f));
    strokeLine (g, a + up, b + up, 1.0f);
    if (kind == signalWire && level > 0.01f)
    {
        // Alpha is capped at 0.85 so that some of the wire's own colour stays visible. At level
        // 0.5 the glow has alpha 0.5 and width 2.6.
        g.setColour (Colour (wireGlow).withAlpha (std::clamp (level, 0.0f, 0.85f)));
        strokeLine (g, a, b, 1.6f + 2.0f * level);
    }
}

void drawTerminal (juce::Graphics& g, juce::Point<float> p)
{
    g.setColour (black.withAlpha (0.4f));
    // The shadow is a little larger than the pin and its centre lies 0.8 below p, so it shows
    // mainly along the lower edge.
    g.fillEllipse (p.x - 3.6f, p.y - 2.8f, 7.2f, 7.2f);
    g.setGradientFill (juce::ColourGradient (Colour (terminalLight), p.x - 1.5f, p.y - 2.0f, Colour (terminalDark),
                                             p.x + 2.5f, p.y + 3.0f, true));
    fillDisc (g, p, 6.4f);
}

void drawGroundLug (juce::Graphics& g, juce::Point<float> p)
{
    // Here p is the middle of the strip's top edge, not its centre, so a wire ending at p meets
    // the lug from above. The screw and its slot are centred 3 units below p, halfway down the
    // strip.
    const Rectangle<float> strip (p.x - 7.0f, p.y, 14.0f, 6.0f);
    g.setColour (Colour (screwMetal));
    g.fillRoundedRectangle (strip, 2.0f);
    g.setColour (black.withAlpha (0.6f));
    g.drawRoundedRectangle (strip, 2.0f, 0.8f);
    g.setGradientFill (juce::ColourGradient (Colour (lugLight), p.x - 1.0f, p.y + 1.0f, Colour (lugDark), p.x + 2.0f,
                                             p.y + 6.0f, true));
    g.fillEllipse (p.x - 2.6f, p.y + 0.4f, 5.2f, 5.2f);
    g.setColour (black.withAlpha (0.7f));
    g.drawLine (p.x - 1.6f, p.y + 3.0f, p.x + 1.6f, p.y + 3.0f, 0.9f);
}

void drawSupplySymbol (juce::Graphics& g, juce::Point<float> p, const SymbolStyle& style)
{
    const Rectangle<float> body (p.x - 8.0f, p.y - 5.0f, 16.0f, 10.0f);
    drawSymbolMarks (g, body, style, 3.0f);
    drawSymbolBody (g, body, Colour (supplyRed), 3.0f);
    drawTerminal (g, p);
}

void drawJack (juce::Graphics& g, juce::Point<float> p)
{
    // The gradient is radial and its centre lies up and to the left of p, which gives the ring a
    // lit side. The hole is painted last, over the middle of the disc.
    g.setGradientFill (
        juce::ColourGradient (Colour (jackLight), p.x - 3.0f, p.y - 4.0f, Colour (jackDark), p.x + 8.0f, p.y + 9.0f, true));
    fillDisc (g, p, 20.0f);
    g.setColour (black.withAlpha (0.5f));
    g.drawEllipse (p.x - 10.0f, p.y - 10.0f, 20.0f, 20.0f, 0.9f);
    g.setColour (Colour (jackHole));
    fillDisc (g, p, 8.4f);
}

void drawResistor (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, double ohms, const SymbolStyle& style)
{
    // Restores the transform that enterFrame adds, on the early return too. Without it, whatever
    // the caller draws next would be rotated and shifted.
    juce::Graphics::ScopedSaveState state (g);
    const float length = enterFrame (g, a, b);
    if (length < 1.0f)
        return;
    // The body takes 68 % of the distance up to 34 units, a limit reached at length 50. Beyond
    // that only the leads grow.
    const float bl = std::min (0.68f * length, 34.0f);
    const auto body = leadsMarksAndBody (g, length, bl, 5.5f, 5.0f, Colour (style.dimmed ? resistorBodyDim : resistorBody), style);
    const auto bands = resistorBands (ohms);
    // Left edges of the bands as fractions of the body, counted from a. The first three are 0.16
    // apart and the tolerance band stands off at 0.78, which shows the end to read from.
    const float edges[] = { 0.18f, 0.34f, 0.5f, 0.78f };
    for (size_t i = 0; i < 4; ++i)
    {
        const float x = body.getX() + edges[i] * bl;
        g.setGradientFill (juce::ColourGradient (bands[i].brighter (0.25f), 0.0f, -5.5f, bands[i].darker (0.4f), 0.0f,
                                                 5.5f, false));
        g.fillRect (x, -4.9f, 0.085f * bl, 9.8f);
    }
}

void drawCapacitor (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, double farads, const SymbolStyle& style)
{
    juce::Graphics::ScopedSaveState state (g);
    const float length = enterFrame (g, a, b);
    if (length < 1.0f)
        return;
    const int unit = capacitorUnit (farads);
    if (unit == 2)
    {
        const float bl = std::min (0.7f * length, 32.0f);
        const auto body = leadsMarksAndBody (g, length, bl, 8.0f, 3.0f, Colour (style.dimmed ? electrolyticDim : electrolytic), style);
        g.setColour (black.withAlpha (0.35f));
        g.fillRect (body.getX() + 0.14f * bl, body.getY(), 1.6f, body.getHeight());
        g.setColour (Colour (sleeve).withAlpha (0.85f));
        // The pale strip runs from 30 % to 90 % of the body on the positive y side, and the dashes
        // below sit inside it. For the full body of 32 the dashes start at 11.52 and step by 5,
        // which makes four.
        g.fillRect (body.getX() + 0.3f * bl, 2.5f, 0.6f * bl, 3.6f);
        g.setColour (black.withAlpha (0.7f));
        for (float x = 0.36f * bl; x < 0.86f * bl; x += 5.0f)
            g.fillRect (body.getX() + x, 3.9f, 2.6f, 0.9f);
    }
    else if (unit == 1)
    {
        // The corner radius of 8 is almost the half height of 9, so the ends are nearly round. The
        // inset of 2 keeps the leads joined to them.
        leadsMarksAndBody (g, length, std::min (0.6f * length, 24.0f), 9.0f, 8.0f, Colour (style.dimmed ? filmBoxDim : filmBox),
                           style, 2.0f);
    }
    else
    {
        const float bl = std::min (0.45f * length, 15.0f);
        // Follows the steps of leadsMarksAndBody by hand, because this body is an ellipse with a
        // radial gradient, which drawSymbolBody cannot draw.
        const auto body = bodyOf (length, bl, -7.5f, 7.5f);
        drawLeads (g, body.getX() + 2.0f, body.getRight() - 2.0f, length);
        drawSymbolMarks (g, body, style, 7.0f);
        g.setGradientFill (juce::ColourGradient (Colour (ceramicLight), body.getCentreX() - 2.0f, -5.5f,
                                                 Colour (ceramicDark), body.getRight(), 7.5f, true));
        g.fillEllipse (body);
        g.setColour (black.withAlpha (0.45f));
        g.drawEllipse (body, 0.8f);
    }
}

void drawInductor (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, const SymbolStyle& style)
{
    juce::Graphics::ScopedSaveState state (g);
    const float length = enterFrame (g, a, b);
    if (length < 1.0f)
        return;
    const auto body = leadsMarksAndBody (g, length, std::min (0.7f * length, 30.0f), 6.0f, 4.0f, Colour (coilBody), style);
    g.setColour (Colour (copper));
    // Turns are 1.6 wide with gaps of 1.4 and stay clear of both ends. The longest body, 30 units,
    // gets nine of them, at offsets 3 to 27.
    for (float x = body.getX() + 3.0f; x < body.getRight() - 2.0f; x += 3.0f)
        g.fillRect (x, -6.0f, 1.6f, 12.0f);
}

void drawPot (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, const SymbolStyle& style)
{
    const auto d = b - a;
    const float length = std::hypot (d.x, d.y);
    // Coincident points have no direction, so u falls back to the x axis, which avoids a division
    // by zero and still gives a knob with a wiper.
    const Point<float> u = length > 0.0f ? d / length : Point<float> (1.0f, 0.0f);
    // n is u turned by a quarter, and the wiper pin lies 17 units along it. With a to the left of
    // b that is below the part on screen; swapping a and b moves it to the other side.
    const Point<float> n (-u.y, u.x);
    const auto m = (a + b) / 2.0f;
    const float k = std::min (0.3f * std::max (length, 1.0f), 13.0f);
    const auto wiper = m + n * 17.0f;

    g.setColour (lead());
    // The leads stop at the knob's rim, while the wiper line starts at its centre and is covered
    // by the knob painted later. No rotated frame is used here, so the knob's shading keeps its
    // direction for every orientation.
    g.drawLine ({ a, m - u * k }, 1.4f);
    g.drawLine ({ b, m + u * k }, 1.4f);
    g.drawLine ({ m, wiper }, 1.4f);
    drawSymbolMarks (g, { m.x - k, m.y - k, 2.0f * k, 2.0f * k }, style, k);
    g.setGradientFill (
        juce::ColourGradient (Colour (knobLight), m.x - 0.4f * k, m.y - 0.5f * k, Colour (knobDark), m.x + k, m.y + k, true));
    fillDisc (g, m, 2.0f * k);
    g.setColour (black.withAlpha (0.5f));
    g.drawEllipse (m.x - k, m.y - k, 2.0f * k, 2.0f * k, 0.9f);
    g.setColour (Colour (knobCap));
    fillDisc (g, m, 0.76f * k);
    drawTerminal (g, wiper);
}

void drawDiode (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, bool led, const SymbolStyle& style)
{
    juce::Graphics::ScopedSaveState state (g);
    const float length = enterFrame (g, a, b);
    if (length < 1.0f)
        return;
    // Clamped because it feeds an alpha and colour blends; the threshold for the glow below uses
    // the raw value.
    const float peak = std::clamp (style.peak, 0.0f, 1.0f);
    if (led)
    {
        const float bl = std::min (0.6f * length, 14.0f);
        const auto body = bodyOf (length, bl, -7.0f, 7.0f);
        drawLeads (g, body.getX(), body.getRight(), length);
        drawSymbolMarks (g, body, style, 7.0f);
        if (style.peak > 0.02f)
        {
            const auto centre = body.getCentre();
            // The glow fades to nothing 22 units from the centre. For a full size body of 14 the
            // ellipse is 46 across, a radius of 23, so its edge is invisible. It is painted before
            // the body, which stays crisp on top.
            g.setGradientFill (juce::ColourGradient (Colour (ledGlow).withAlpha (0.7f * peak), centre.x, centre.y,
                                                     Colour (ledGlow).withAlpha (0.0f), centre.x + 22.0f, centre.y, true));
            g.fillEllipse (body.getX() - 16.0f, -23.0f, bl + 32.0f, 46.0f);
        }
        drawSymbolBody (g, body, Colour (ledBody).interpolatedWith (Colour (ledHot), peak), 7.0f);
    }
    else
    {
        const float bl = std::min (0.6f * length, 18.0f);
        const auto body = leadsMarksAndBody (g, length, bl, 4.0f, 4.0f,
                                             Colour (diodeBody).interpolatedWith (Colour (heaterColour), 0.6f * peak), style);
        g.setColour (Colour (cathodeBand));
        // The band covers 74 % to 87 % of the body, so b is the cathode end. Passing the points in
        // the other order draws the diode reversed.
        g.fillRect (body.getX() + 0.74f * bl, body.getY(), 0.13f * bl, body.getHeight());
    }
}

void drawSwitch (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, bool closed, const SymbolStyle& style)
{
    {
        // The inner block ends the rotated frame before the pins are drawn, since these are placed
        // in the caller's coordinates. They cover the joints at a quarter and three quarters of
        // the way, and are drawn even when the part is too short for a lever.
        juce::Graphics::ScopedSaveState state (g);
        const float length = enterFrame (g, a, b);
        if (length >= 1.0f)
        {
            drawSymbolMarks (g, { 0.22f * length, -5.0f, 0.56f * length, 10.0f }, style, 3.0f);
            g.setColour (lead());
            g.drawLine (0.0f, 0.0f, 0.25f * length, 0.0f, 1.4f);
            g.drawLine (0.75f * length, 0.0f, length, 0.0f, 1.4f);
            const Point<float> from (0.25f * length, 0.0f);
            // Closed, the lever reaches the second contact. Open, it ends slightly short of it and
            // 7 units to the negative y side, which is up when b lies to the right of a.
            const auto to = closed ? Point<float> (0.75f * length, 0.0f) : Point<float> (0.7f * length, -7.0f);
            strokeLine (g, from, to, 1.8f);
        }
    }
    drawTerminal (g, a + (b - a) * 0.25f);
    drawTerminal (g, a + (b - a) * 0.75f);
}

void drawTube (juce::Graphics& g, juce::Point<float> c, float s, bool wide, bool gridLines, const SymbolStyle& style)
{
    // f is the bulb's width, t its top, u its bottom and l its left edge. With s = 20 a normal
    // tube is 21 wide, a wide one 25, and both are 46 high. The bulb reaches further above c than
    // below it.
    const float f = (wide ? 1.25f : 1.05f) * s;
    const float t = c.y - 1.25f * s;
    const float u = c.y + 1.05f * s;
    const float l = c.x - f / 2.0f;
    const Rectangle<float> bulb (l, t, f, u - t);
    const Colour accent (UiColours::accent);

    if (style.selected)
    {
        g.setColour (accent.withAlpha (0.3f));
        g.fillRoundedRectangle (bulb.expanded (6.0f), f / 2.0f + 6.0f);
        g.setColour (accent);
        g.drawRoundedRectangle (bulb.expanded (4.0f), f / 2.0f + 4.0f, 1.6f);
    }

    // Heater strength runs from 0.22 at level 0 to 1 at level 1, so a tube without signal still
    // glows faintly. Peak does not change the strength; it shifts the hue towards tubeHot.
    const float h = std::clamp (0.78f * style.level + 0.22f, 0.0f, 1.0f);
    const auto hot = Colour (heaterColour).interpolatedWith (Colour (tubeHot), std::clamp (style.peak, 0.0f, 1.0f));
    {
        const Point<float> centre (c.x, c.y + 0.2f * s);
        // Both the radius of the gradient and the ellipse it fills grow with h. This comes before
        // base, glass and plate, so the halo lies behind the whole tube.
        g.setGradientFill (juce::ColourGradient (hot.withAlpha (0.55f * h), centre.x, centre.y, hot.withAlpha (0.0f),
                                                 centre.x + (1.2f * h + 1.6f) * s, centre.y, true));
        g.fillEllipse (bulb.expanded ((0.9f * h + 0.5f) * s));
    }

    g.setColour (Colour (tubeBase));
    g.fillRoundedRectangle (c.x - 0.42f * f, u - 4.0f, 0.84f * f, 8.0f, 2.0f);
    g.setColour (lead());
    for (int i = -2; i <= 2; ++i)
        g.fillRect (c.x + (float) i * 0.16f * f - 0.7f, u + 3.0f, 1.4f, 4.0f);

    juce::Path glass;
    // Only the top corners are rounded. The body starts 0.18 s below the tip, and the triangle
    // reaches down to 0.24 s, so the two shapes overlap and leave no gap.
    glass.addRoundedRectangle (l, t + 0.18f * s, f, u - (t + 0.18f * s), f / 2.0f, f / 2.0f, true, true, false, false);
    glass.addTriangle (c.x - 0.12f * f, t + 0.24f * s, c.x + 0.12f * f, t + 0.24f * s, c.x, t);
    g.setGradientFill (juce::ColourGradient (Colour (glassTop), l, t, Colour (glassBottom), l + f, u, false));
    g.fillPath (glass);

    const Rectangle<float> plate (c.x - (wide ? 0.26f : 0.2f) * f, c.y - 0.55f * s, (wide ? 0.52f : 0.4f) * f, 1.15f * s);
    g.setGradientFill (juce::ColourGradient (Colour (wide ? powerPlateLight : plateLight), plate.getX(), plate.getY(),
                                             Colour (wide ? powerPlateDark : plateDark), plate.getRight(), plate.getBottom(),
                                             false));
    g.fillRoundedRectangle (plate, 2.0f);
    g.setColour (black.withAlpha (0.5f));
    g.drawRoundedRectangle (plate, 2.0f, 0.7f);

    if (gridLines)
    {
        g.setColour (lead().withAlpha (0.6f));
        for (float k : { 0.25f, 0.5f, 0.75f })
        {
            const float y = plate.getY() + k * plate.getHeight();
            g.drawLine (plate.getX() + 2.0f, y, plate.getRight() - 2.0f, y, 0.6f);
        }
    }

    // The strip stays at least about 65 % opaque, even at the lowest h of 0.22, and becomes solid
    // at h = 1. It is painted after the plate, which would otherwise hide it.
    g.setColour (hot.withAlpha (0.45f * h + 0.55f));
    g.fillRoundedRectangle (c.x - 1.3f, plate.getY() + 3.0f, 2.6f, plate.getHeight() - 6.0f, 1.3f);

    g.setColour (Colour (reflection).withAlpha (0.35f));
    g.fillEllipse (c.x - 0.22f * f, t + 0.2f * s, 0.44f * f, 0.26f * s);
    g.setColour (white.withAlpha (0.22f));
    g.fillRoundedRectangle (l + 0.12f * f, t + 0.5f * s, 0.08f * f, (u - t) / 2.0f, 0.04f * f);

    g.setColour (Colour (glassEdge));
    g.strokePath (glass, juce::PathStrokeType (1.0f));

    if (style.changed)
    {
        // Painted last so that neither the halo nor the glass can cover the dot.
        g.setColour (Colour (UiColours::changed));
        g.fillEllipse (l + f + 1.0f, t, 6.0f, 6.0f);
    }
}

void drawTransistor (juce::Graphics& g, juce::Point<float> c, float s, const SymbolStyle& style)
{
    g.setColour (lead());
    for (int i = -1; i <= 1; ++i)
        g.fillRect (c.x + (float) i * 0.36f * s - 0.8f, c.y + 0.4f * s - 1.0f, 1.6f, 0.6f * s);
    const Rectangle<float> body (c.x - 0.6f * s, c.y - 0.7f * s, 1.2f * s, 1.1f * s);
    drawSymbolMarks (g, body, style, 4.0f);
    drawSymbolBody (g, body, Colour (transistorBody), 4.0f);
    g.setColour (white.withAlpha (0.25f));
    g.fillRect (body.getX() + 2.0f, body.getBottom() - 3.5f, body.getWidth() - 4.0f, 1.0f);
}

void drawChip (juce::Graphics& g, juce::Point<float> c, float s, const SymbolStyle& style)
{
    const Rectangle<float> body (c.x - 0.75f * s, c.y - 0.55f * s, 1.5f * s, 1.1f * s);
    g.setColour (lead());
    for (int i = 0; i < 4; ++i)
    {
        // Pin centres lie at 14, 38, 62 and 86 % of the width, symmetric about the middle.
        // Subtracting 1 turns the centre into the left edge of a pin 2 wide.
        const float x = body.getX() + (0.14f + 0.24f * (float) i) * 1.5f * s - 1.0f;
        g.fillRect (x, body.getY() - 3.0f, 2.0f, 4.0f);
        g.fillRect (x, body.getBottom() - 1.0f, 2.0f, 4.0f);
    }
    drawSymbolMarks (g, body, style, 2.0f);
    drawSymbolBody (g, body, Colour (chipBody), 2.0f);
    g.setColour (Colour (chipNotch));
    g.fillEllipse (body.getX() - 2.0f, c.y - 3.0f, 6.0f, 6.0f);
}

void drawTransformer (juce::Graphics& g, juce::Rectangle<float> r, const SymbolStyle& style)
{
    const float w = r.getWidth(), h = r.getHeight();
    drawSymbolMarks (g, r, style, 4.0f);
    // The core spans 16 % to 84 % of the width and each winding covers the outer 34 %, so the
    // striped core stays visible only in the middle third and above and below the windings.
    const Rectangle<float> core (r.getX() + 0.16f * w, r.getY(), 0.68f * w, h);
    g.setColour (Colour (transformerCore));
    g.fillRect (core);
    g.setColour (black.withAlpha (0.35f));
    for (float y = r.getY() + 2.0f; y < r.getBottom(); y += 3.0f)
        g.fillRect (core.getX(), y, core.getWidth(), 1.0f);
    drawSymbolBody (g, { r.getX(), r.getY() + 0.08f * h, 0.34f * w, 0.84f * h }, Colour (winding), 6.0f);
    drawSymbolBody (g, { r.getRight() - 0.34f * w, r.getY() + 0.08f * h, 0.34f * w, 0.84f * h }, Colour (winding), 6.0f);
}

void drawSpeaker (juce::Graphics& g, juce::Rectangle<float> r, const SymbolStyle& style)
{
    // Half of the shorter side, so the speaker stays round and centred in a rectangle of any
    // proportions. All the radii below are fractions of k.
    const float k = std::min (r.getWidth(), r.getHeight()) / 2.0f;
    const auto c = r.getCentre();
    g.setColour (Colour (speakerRim));
    fillDisc (g, c, 2.0f * k);
    // The level lightens only the inner colour of the cone, so a louder signal shows as a brighter
    // middle while the rim stays dark. This relies on level not being negative.
    g.setGradientFill (juce::ColourGradient (Colour (coneLight).brighter (0.5f * style.level), c.x, c.y, Colour (coneDark),
                                             c.x + k, c.y + k, true));
    fillDisc (g, c, 1.72f * k);
    g.setColour (black.withAlpha (0.35f));
    g.drawEllipse (c.x - 0.6f * k, c.y - 0.6f * k, 1.2f * k, 1.2f * k, 0.8f);
    g.setColour (Colour (dustCap));
    fillDisc (g, c, 0.6f * k);
    g.setColour (white.withAlpha (0.12f));
    g.fillEllipse (c.x - 0.2f * k, c.y - 0.24f * k, 0.22f * k, 0.16f * k);
}

void drawFunctionBlock (juce::Graphics& g, juce::Rectangle<float> r, const SymbolStyle& style)
{
    drawSymbolMarks (g, r, style, 3.0f);
    drawSymbolBody (g, r, Colour (functionBody), 3.0f);
    g.setColour (white.withAlpha (0.75f));
    g.setFont (plugins::ui::makeFont (9.5f, true));
    // The last argument lets JUCE shorten the text with an ellipsis when the block is too narrow
    // for it.
    g.drawText ("f(x)", r, juce::Justification::centred, true);
}

} // namespace quarn::ampsim::symbols
