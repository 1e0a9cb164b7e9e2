/*
 * Draws the component symbols as groups of SVG shapes on the pen's canvas. Most writers follow one
 * pattern: leads or pins first, then a filled and outlined body that hides their inner ends, then
 * highlights and details on top, so the order of the calls is part of the picture. Fixed offsets
 * are in the canvas's logical units, with y growing downwards. Small helpers supply the outline
 * stroke, the leads and the path text, and curveHeight supplies the shapes that addCurveSymbol
 * samples into a path.
 */
#include "ampsim/artwork/SymbolWriters.h"

#include <cmath>

namespace quarn::ampsim::artwork
{

namespace
{
const juce::Colour white (0xffffffff);
const juce::Colour leadGrey (0xffb8bcc2);

juce::XmlElement& outlined (SymbolPen& pen, juce::XmlElement& element, double width = 1.2)
{
    // Returns the element it was given, so it can wrap a setFill call; the fill is already present
    // and setStroke leaves it alone.
    return setStroke (element, pen.outline, width);
}

void lead (SymbolPen& pen, double x1, double y1, double x2, double y2)
{
    // Leads have their own grey and width and ignore the pen's outline colour.
    setStroke (addLine (pen.canvas, x1, y1, x2, y2), leadGrey, 2);
}

juce::String point (double x, double y)
{
    return formatNumber (x) + " " + formatNumber (y);
}

juce::String tubeEnvelope (double cx, double y0, double s, double h, const juce::String& shape)
{
    // y0 is the bottom edge, s the half width and t the top edge, so the fractions of h below
    // measure downwards from the top.
    const double t = y0 - h;
    juce::String d;
    const auto m = [&] (double x, double y) { d << "M" << point (x, y); };
    const auto l = [&] (double x, double y) { d << " L" << point (x, y); };
    const auto q = [&] (double x1, double y1, double x2, double y2) { d << " Q" << point (x1, y1) << " " << point (x2, y2); };
    if (shape == "coke")
    {
        m (cx - 0.8 * s, y0);
        l (cx - 0.8 * s, t + 0.6 * h);
        // A quadratic curve only approaches its control point: pulled towards 1.1 s, the bulge
        // reaches about 0.94 s and so stays inside the given width. The crown likewise peaks about
        // 0.03 h below t although its control point lies above it.
        q (cx - 1.1 * s, t + 0.35 * h, cx - 0.75 * s, t + 0.12 * h);
        q (cx, t - 0.06 * h, cx + 0.75 * s, t + 0.12 * h);
        q (cx + 1.1 * s, t + 0.35 * h, cx + 0.8 * s, t + 0.6 * h);
        l (cx + 0.8 * s, y0);
    }
    else if (shape == "shoulder")
    {
        // Full width up to 45 percent from the top, a slanted shoulder in to 0.6 s, then a
        // straight neck under a shallow crown.
        m (cx - s, y0);
        l (cx - s, t + 0.45 * h);
        l (cx - 0.6 * s, t + 0.3 * h);
        l (cx - 0.6 * s, t + 0.08 * h);
        q (cx, t - 0.05 * h, cx + 0.6 * s, t + 0.08 * h);
        l (cx + 0.6 * s, t + 0.3 * h);
        l (cx + s, t + 0.45 * h);
        l (cx + s, y0);
    }
    else
    {
        m (cx - s, y0);
        // The default for any other shape name: straight sides and a round top. With s 10, h 50
        // and y0 100, the sides run up to y 60 and the curves meet at y 50. The height must be at
        // least s, or the sides would have to run below the bottom edge.
        l (cx - s, t + s);
        q (cx - s, t, cx, t);
        q (cx + s, t, cx + s, t + s);
        l (cx + s, y0);
    }
    d << " Z";
    return d;
}

// A dome: up from the lower left corner, an arc over the top, down to the lower right.
juce::String dome (double cx, double bottom, double top, double r)
{
    // The chord is 2 r wide, so the arc is exactly a half circle and the dome reaches r above top.
    // The flags 0 0 1 mean no axis rotation, the small arc, and clockwise on screen, which takes
    // it over the top and not underneath.
    return "M" + point (cx - r, bottom) + " L" + point (cx - r, top) + " A" + formatNumber (r) + " " + formatNumber (r)
           + " 0 0 1 " + point (cx + r, top) + " L" + point (cx + r, bottom) + " Z";
}
} // namespace

void addArrowSymbol (SymbolPen& pen, double x1, double y1, double x2, double y2, juce::Colour colour)
{
    setRoundCaps (setStroke (addLine (pen.canvas, x1, y1, x2, y2), colour, 4));
    // The head's two rear corners lie 10 units from the tip, turned 2.6 radians (about 149
    // degrees) either way from the line's direction. For an arrow from (0, 0) to (40, 0) they are
    // near (31.4, 5.2) and (31.4, -5.2). Two equal points give angle 0, a head pointing right.
    const double angle = std::atan2 (y2 - y1, x2 - x1);
    setFill (addPolygon (pen.canvas, { { x2, y2 },
                                       { x2 + 10 * std::cos (angle + 2.6), y2 + 10 * std::sin (angle + 2.6) },
                                       { x2 + 10 * std::cos (angle - 2.6), y2 + 10 * std::sin (angle - 2.6) } }),
             colour);
}

void addBoardSymbol (SymbolPen& pen, juce::Rectangle<float> area)
{
    outlined (pen, setFill (addRect (pen.canvas, area, 4), juce::Colour (0xff1f6a45)));
    // This inset border gets no fill, so setStroke writes none and the board stays visible through
    // it.
    setStroke (addRect (pen.canvas, area.reduced (3), 3), juce::Colour (0xffc9a54a).withAlpha (0.5f), 1);
}

void addChipSymbol (SymbolPen& pen, double cx, double cy, int pins, double width)
{
    // pins counts one side, so twice as many legs are drawn. Four pins give a body 36 high with
    // leg centres 7, 14, 21 and 28 below its top edge.
    const double e = 7 * pins + 8, l = cx - width / 2, t = cy - e / 2;
    for (int i = 0; i < pins; ++i)
    {
        const double y = t + 7 + 7 * i - 1.5;
        // Legs are 6 long but stick out 5; the last unit lies under the body, which is drawn
        // afterwards and hides the joint.
        setFill (addRect (pen.canvas, l - 5, y, 6, 3), juce::Colour (0xffc9ccd0));
        setFill (addRect (pen.canvas, cx + width / 2 - 1, y, 6, 3), juce::Colour (0xffc9ccd0));
    }
    outlined (pen, setFill (addRect (pen.canvas, l, t, width, e, 2), juce::Colour (0xff1c1c1c)));
    setFill (addCircle (pen.canvas, cx, t, 3.5), juce::Colour (0xff3a3a3a));
    setFill (addRect (pen.canvas, l, t, width, 4, 2), white.withAlpha (0.12f));
}

void addDiodeSymbol (SymbolPen& pen, double cx, double cy, juce::Colour body, juce::Colour band)
{
    lead (pen, cx - 30, cy, cx + 30, cy);
    // The body's alpha is replaced by 0.6, so the lead drawn beneath it shows through. The opaque
    // band sits right of centre and gives the symbol its direction.
    outlined (pen, setFill (addRect (pen.canvas, cx - 14, cy - 6, 28, 12, 6), body.withAlpha (0.6f)));
    setFill (addRect (pen.canvas, cx + 6, cy - 6, 4, 12), band);
}

void addElectrolyticSymbol (SymbolPen& pen, double cx, double cy, double height, juce::Colour colour)
{
    const double bottom = cy + height / 2, top = cy - height / 2;
    lead (pen, cx - 5, bottom, cx - 5, bottom + 8);
    lead (pen, cx + 5, bottom, cx + 5, bottom + 8);
    outlined (pen, setFill (addRect (pen.canvas, cx - 12, top, 24, height, 5), colour));
    setFill (addRect (pen.canvas, cx + 4, top, 5, height), white.withAlpha (0.35f));
    // The lid rises 1.5 above the sleeve, and the leads end 8 below it. A symbol of height 40
    // therefore spans cy - 21.5 to cy + 28 before strokes are added.
    setFill (addEllipse (pen.canvas, cx, top + 2, 11, 3.5), juce::Colour (0xffc9ccd0));
}

void addFilmCapSymbol (SymbolPen& pen, double cx, double cy, juce::Colour colour)
{
    // The lead runs behind the lower part of the body, leaving 8 units visible on each side.
    lead (pen, cx - 26, cy + 8, cx + 26, cy + 8);
    outlined (pen, setFill (addRect (pen.canvas, cx - 18, cy - 12, 36, 24, 6), colour));
    setFill (addRect (pen.canvas, cx - 18, cy - 12, 36, 9, 5), white.withAlpha (0.25f));
}

void addResistorSymbol (SymbolPen& pen, double cx, double cy, double length, juce::Colour colour)
{
    lead (pen, cx - length / 2 - 10, cy, cx + length / 2 + 10, cy);
    outlined (pen, setFill (addRect (pen.canvas, cx - length / 2, cy - 6, length, 12, 5), colour));
    const juce::uint32 bands[] = { 0xffc0282d, 0xff8a4a1a, 0xff2a2a2a, 0xffc9a54a };
    for (int i = 0; i < 4; ++i)
        setFill (addRect (pen.canvas, cx - 0.32 * length + 0.18 * length * i, cy - 6, 3, 12), juce::Colour (bands[i]));
    setFill (addRect (pen.canvas, cx - length / 2, cy - 6, length, 5, 3), white.withAlpha (0.2f));
}

void addPotSymbol (SymbolPen& pen, double cx, double cy, double r)
{
    // The three lugs start 2 above the lowest point of the round body, which then covers their
    // upper ends; they extend to cy + r + 12.
    for (double x : { cx - 10, cx, cx + 10 })
        setStroke (setFill (addRect (pen.canvas, x - 2, cy + r - 2, 4, 14, 1), juce::Colour (0xffc9a54a)), pen.outline, 0.8);
    auto& body = addCircle (pen.canvas, cx, cy, r);
    // The gradient goes to the adder and not to the canvas parent, so the reference to the body
    // stays valid and no shape slips in between.
    setFillReference (body, radialGradient (pen.canvas, { juce::Colour (0xffd8dadd), juce::Colour (0xff6a6e74) }, 0.35, 0.35, 0.85));
    outlined (pen, body);
    setStroke (setFill (addCircle (pen.canvas, cx, cy, 0.42 * r), juce::Colour (0xff4a4d52)), pen.outline, 1);
    setStroke (addLine (pen.canvas, cx, cy, cx, cy - 0.4 * r), white.withAlpha (0.8f), 1.5);
}

void addJackSymbol (SymbolPen& pen, double cx, double cy)
{
    // The start angle of -90 degrees points one corner of the hexagon upwards. Its flats are about
    // 19 from the centre, well outside the ring of 12.
    auto& nut = addRegularPolygon (pen.canvas, cx, cy, 22, 6, -90);
    setFillReference (nut, radialGradient (pen.canvas, { juce::Colour (0xffe8eaee), juce::Colour (0xff6a6e74) }, 0.35, 0.35, 0.85));
    outlined (pen, nut);
    setFill (addCircle (pen.canvas, cx, cy, 12), juce::Colour (0xff8e9296));
    setFill (addCircle (pen.canvas, cx, cy, 6), juce::Colour (0xff0e0e0e));
}

void addLedSymbol (SymbolPen& pen, double cx, double cy, juce::Colour colour)
{
    // The left lead is 4 longer than the right. Both begin 2 inside the dome, so no gap shows at
    // its lower edge.
    lead (pen, cx - 4, cy + 6, cx - 4, cy + 26);
    lead (pen, cx + 4, cy + 6, cx + 4, cy + 22);
    outlined (pen, setFill (addPath (pen.canvas, dome (cx, cy + 8, cy - 6, 9)), colour.withAlpha (0.8f)));
}

void addCanTransistorSymbol (SymbolPen& pen, double cx, double cy)
{
    for (double x : { cx - 6, cx, cx + 6 })
        lead (pen, x, cy + 12, x, cy + 26);
    auto& can = addCircle (pen.canvas, cx, cy, 15);
    setFillReference (can, radialGradient (pen.canvas, { juce::Colour (0xffe8eaee), juce::Colour (0xff8e9296) }, 0.35, 0.35, 0.8));
    outlined (pen, can);
    // The tab turns about its own centre, (cx + 13, cy + 8), which lies close to the rim of radius
    // 15.
    setRotation (setFill (addRect (pen.canvas, cx + 10, cy + 6, 6, 4), juce::Colour (0xff8e9296)), 45, cx + 13, cy + 8);
}

void addPlasticTransistorSymbol (SymbolPen& pen, double cx, double cy, juce::Colour colour)
{
    // Starting at cy + 8 tucks the leads 2 units under the dome's lower edge at cy + 10.
    for (double x : { cx - 6, cx, cx + 6 })
        lead (pen, x, cy + 8, x, cy + 24);
    outlined (pen, setFill (addPath (pen.canvas, dome (cx, cy + 10, cy - 4, 12)), colour));
}

void addTransformerSymbol (SymbolPen& pen, double cx, double cy)
{
    outlined (pen, setFill (addRect (pen.canvas, cx - 30, cy - 22, 60, 44, 3), juce::Colour (0xff3a3d42)));
    // Ten lines, from cy - 18 to cy + 18, stand for the core's layers. The winding drawn next
    // covers their middle and projects 4 above and below the core.
    for (double y = cy - 18; y < cy + 20; y += 4)
        setStroke (addLine (pen.canvas, cx - 28, y, cx + 28, y), white.withAlpha (0.12f), 1);
    outlined (pen, setFill (addRect (pen.canvas, cx - 16, cy - 26, 32, 52, 4), juce::Colour (0xffb87333)));
    setFill (addRect (pen.canvas, cx - 16, cy - 26, 32, 10, 4), white.withAlpha (0.2f));
}

void addSpeakerSymbol (SymbolPen& pen, double cx, double cy)
{
    outlined (pen, setFill (addCircle (pen.canvas, cx, cy, 30), juce::Colour (0xff2a2a2a)));
    // Discs are stacked from the largest to the smallest, so each leaves a ring of the one before
    // visible.
    setFillReference (addCircle (pen.canvas, cx, cy, 25),
                      radialGradient (pen.canvas, { juce::Colour (0xff6a5a48), juce::Colour (0xff2a241c) }, 0.4, 0.4, 0.8));
    setFillReference (addCircle (pen.canvas, cx, cy, 8),
                      radialGradient (pen.canvas, { juce::Colour (0xffb8bcc2), juce::Colour (0xff4a4d52) }, 0.35, 0.35, 0.8));
}

void addModuleSymbol (SymbolPen& pen, juce::Rectangle<float> area)
{
    outlined (pen, setFill (addRect (pen.canvas, area, 6), juce::Colour (0xff10161c)));
    setStroke (addRect (pen.canvas, area.reduced (2), 5), white.withAlpha (0.12f), 1);
}

void addLoopArrowSymbol (SymbolPen& pen, double cx, double cy, double r, juce::Colour colour)
{
    // The large-arc and sweep flags choose the three-quarter turn: from the right, clockwise
    // through the bottom and left, to the top. Without the large-arc flag only a quarter could
    // join the two points. The head then points right, along the direction of travel.
    const auto d = "M" + point (cx + r, cy) + " A" + formatNumber (r) + " " + formatNumber (r) + " 0 1 1 " + point (cx, cy - r);
    setRoundCaps (setStroke (addPath (pen.canvas, d), colour, 4));
    setFill (addPolygon (pen.canvas, { { cx, cy - r - 7 }, { cx + 9, cy - r }, { cx, cy - r + 7 } }), colour);
}

void addCoilSymbol (SymbolPen& pen, double x0, double x1, double y)
{
    auto d = "M" + point (x0, y);
    // Whole steps of 6 are drawn while x is short of x1, so a span that is not a multiple of 6
    // runs over: 0 to 20 ends at 24.
    for (double x = x0; x < x1; x += 6)
        d << " Q" << point (x + 3, y - 12) << " " << point (x + 6, y) << " Q" << point (x + 3, y + 12) << " "
          << point (x + 6, y);
    setStroke (addPath (pen.canvas, d), juce::Colour (0xffc9ccd0), 2);
}

void addNoteSymbol (SymbolPen& pen, double cx, double cy, juce::Colour colour)
{
    setRotation (setFill (addEllipse (pen.canvas, cx, cy, 9, 7), colour), -20, cx, cy);
    setStroke (addLine (pen.canvas, cx + 8, cy - 2, cx + 8, cy - 34), colour, 3);
    // The lower-case q takes offsets from the top of the stem, so the flag ends at (cx + 18, cy -
    // 16).
    setRoundCaps (setStroke (addPath (pen.canvas, "M" + point (cx + 8, cy - 34) + " q 12 6 10 18"), colour, 3));
}

double curveHeight (const juce::String& shape, double t)
{
    constexpr double pi = juce::MathConstants<double>::pi;
    if (shape == "clip")
        return juce::jlimit (-0.55, 0.55, 1.6 * std::sin (3 * pi * t));
    if (shape == "envelope")
        return t < 0.2 ? 5 * t : std::exp (-3 * (t - 0.2));
    if (shape == "lowpass")
        return t < 0.55 ? 0.7 : 0.7 - 3.2 * (t - 0.55);
    if (shape == "highpass")
        return t > 0.45 ? 0.7 : 0.7 - 3.2 * (0.45 - t);
    if (shape == "bandpass")
        return 0.8 - 3.6 * std::abs (t - 0.5);
    if (shape == "tone")
        return 0.5 - 0.6 * std::exp (-std::pow (5 * (t - 0.5), 2.0));
    // An unknown name falls through to a plain sine of one and a half periods.
    return std::sin (3 * pi * t);
}

void addCurveSymbol (SymbolPen& pen, juce::Rectangle<float> area, const juce::String& shape, juce::Colour colour)
{
    const double left = area.getX(), width = area.getWidth(), middle = area.getCentreY(), height = area.getHeight();
    juce::String d;
    // Samples every 2 units; an odd width of 25 ends the curve at 24. A zero width still gives one
    // point, with t held at 0 to avoid dividing by zero.
    for (double x = left; x <= left + width; x += 2)
    {
        const double t = width > 0 ? (x - left) / width : 0.0;
        // Heights stay within -1 to 1, so the factor 0.45 leaves a margin of 5 percent at top and
        // bottom. In an area 40 high, a height of 1 lies 18 above the middle. The minus sign turns
        // the curve's up into SVG's smaller y.
        d << (d.isEmpty() ? "M" : " L") << point (x, middle - 0.45 * curveHeight (shape, t) * height);
    }
    if (d.isEmpty())
        return;
    setRoundCaps (setStroke (addPath (pen.canvas, d), colour, 3));
}

void addTubeSymbol (SymbolPen& pen, double cx, double bottom, double width, double height, const juce::String& shape,
                    juce::Colour glass)
{
    const double s = width / 2, t = bottom - height;
    const auto envelope = tubeEnvelope (cx, bottom, s, height, shape);
    // The parts are layered from back to front: tinted glass, the grey plate, the bright strip
    // near the top, the glow, and last the same envelope again with a sheen fading from left to
    // right. For a height of 60 the plate runs from 42 to 15 above the bottom.
    outlined (pen, setFill (addPath (pen.canvas, envelope), glass.withAlpha (0.45f)), 1.5);
    outlined (pen, setFill (addRect (pen.canvas, cx - 0.45 * s, t + 0.3 * height, 0.9 * s, 0.45 * height, 1.5),
                            juce::Colour (0xff6a6e74)),
              1);
    setFill (addRect (pen.canvas, cx - 0.35 * s, t + 0.06 * height, 0.7 * s, 0.08 * height, 2), juce::Colour (0xffc9ccd0));
    setFill (addCircle (pen.canvas, cx, t + 0.82 * height, 0.18 * s), juce::Colour (0xffff8a2a).withAlpha (0.85f));
    setFillReference (addPath (pen.canvas, envelope),
                      linearGradient (pen.canvas, { white.withAlpha (0.35f), white.withAlpha (0.0f) }, false));
    // The pin loop advances by 0.3 s, so a zero width would never end it.
    if (shape == "noval" && s > 0)
    {
        // Five pins, from -0.6 s to 0.6 s. The limit of 0.61 leaves room for accumulated rounding,
        // which could otherwise drop the last one.
        for (double x = cx - 0.6 * s; x <= cx + 0.61 * s; x += 0.3 * s)
            setStroke (addLine (pen.canvas, x, bottom, x, bottom + 5), juce::Colour (0xffc9ccd0), 1.5);
    }
    else if (shape != "noval")
    {
        outlined (pen, setFill (addRect (pen.canvas, cx - 0.9 * s, bottom - 2, 1.8 * s, 9, 2), juce::Colour (0xff2a2016)), 1);
    }
}

} // namespace quarn::ampsim::artwork
