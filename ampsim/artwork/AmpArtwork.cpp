/*
 * Draws the amplifier's front, back and small picture and the word mark as vector shapes in
 * logical units. Each painter takes its canvas from bodyCanvas and adds shapes in painting order,
 * so base materials come first and shadows, lines and highlights lie over them. The Random goes by
 * reference from one paintMaterial call to the next, so adding or moving a call may change the
 * surfaces that follow.
 */
#include "ampsim/artwork/Painters.h"

namespace quarn::ampsim::artwork
{

namespace
{
const juce::Colour white (0xffffffff);
const juce::Colour black (0xff000000);

// Any pattern but the exact text "tweed" gives "tolex", also an empty one.
juce::String coveringOf (const AssetStyle& style)
{
    return style.pattern == "tweed" ? "tweed" : "tolex";
}

void gloss (Canvas& canvas, juce::Rectangle<float> area, double radius)
{
    addSheen (canvas, area, radius, 1.0);
}
} // namespace

void paintAmpFace (Document& document, const AssetStyle& style, juce::Random& random)
{
    auto canvas = bodyCanvas (document);
    const float w = (float) document.width, h = (float) document.height;
    const auto c = style.colour, a = style.accent;
    const auto covering = coveringOf (style);

    paintMaterial (canvas, { 0, 0, w, 24 }, covering, c, c.darker (0.4f), random);
    paintMaterial (canvas, { 0, h - 24, w, 24 }, covering, c, c.darker (0.4f), random);
    paintMaterial (canvas, { 0, 24, w, h - 48 }, style.material, style.panel, a, random);

    setFill (addRect (canvas, 0, 24, w, 3), black.withAlpha (0.35f));
    setFill (addRect (canvas, 0, h - 27, w, 3), white.withAlpha (0.12f));
    // Each accent line runs through the middle of its 3-unit strip: the upper strip covers y 24 to
    // 27, and a stroke of 1.5 at 25.5 covers 24.75 to 26.25.
    setStroke (addLine (canvas, 0, 25.5, w, 25.5), a.withAlpha (0.8f), 1.5);
    setStroke (addLine (canvas, 0, h - 25.5, w, h - 25.5), a.withAlpha (0.8f), 1.5);
    setStroke (addLine (canvas, 300, 112, 1150, 112), a.withAlpha (0.45f), 1.5);

    addScrew (canvas, 14, 44, 5);
    addScrew (canvas, 14, h - 44, 5);
    addScrew (canvas, w - 14, 44, 5);
    addScrew (canvas, w - 14, h - 44, 5);
}

void paintAmpBack (Document& document, const AssetStyle& style, juce::Random& random)
{
    auto canvas = bodyCanvas (document);
    const float w = (float) document.width, h = (float) document.height;
    const auto c = style.colour;

    paintMaterial (canvas, { 0, 0, w, 16 }, "tolex", c, c, random);
    paintMaterial (canvas, { 0, h - 16, w, 16 }, "tolex", c, c, random);
    paintMaterial (canvas, { 0, 16, w, h - 32 }, "metal", juce::Colour (0xff7a7e84), style.accent, random);

    // Slots are 16 wide with gaps of 12 and end before w - 24. With w = 200 they start at 40, 68,
    // 96, 124 and 152. Both rows have fixed heights and do not follow h.
    for (float x = 40; x < w - 40; x += 28)
    {
        setFill (addRect (canvas, x, 24, 16, 26, 4), black.withAlpha (0.75f));
        setFill (addRect (canvas, x, 166, 16, 12, 4), black.withAlpha (0.75f));
    }
    addScrew (canvas, 12, h / 2, 5);
    addScrew (canvas, w - 12, h / 2, 5);
}

// The front leaves room for the depth that paintAmpThumb adds, 14 to the right and 6 upwards: the
// combo box reaches x 22 + 108 + 14 = 144 and y 8 - 6 = 2. Every other form gets the wide, low
// box.
AmpThumbBox ampThumbBox (const juce::String& form)
{
    if (form == "combo")
        return { { 22, 8, 108, 80 }, 16 };
    return { { 10, 22, 128, 56 }, 20 };
}

void paintAmpThumb (Document& document, const AssetStyle& style, juce::Random& random)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour;
    const auto box = ampThumbBox (style.form);
    const double x = box.front.getX(), y = box.front.getY(), w = box.front.getWidth(), h = box.front.getHeight();
    const double r = x + w;

    // The side and the top share the edge from (r, y) to (r + 14, y - 6), so the offsets in both
    // polygons must change together.
    setFill (addPolygon (canvas, { { r, y }, { r + 14, y - 6 }, { r + 14, y + h - 6 }, { r, y + h } }), c.darker (0.5f));
    setFill (addPolygon (canvas, { { x, y }, { x + 14, y - 6 }, { r + 14, y - 6 }, { r, y } }), c.brighter (0.15f));
    setFill (addRect (canvas, box.front, 4), c);
    paintMaterial (canvas, { (float) x + 1, (float) y + 1, (float) juce::jmax (0.0, w - 2), (float) juce::jmax (0.0, h - 2) },
                   coveringOf (style), c, c.darker (0.4f), random);

    const double pw = w - 10, ph = box.panelHeight, px = x + 5, py = y + 5;
    const juce::Rectangle<float> panel ((float) px, (float) py, (float) pw, (float) ph);
    setFill (addRect (canvas, panel, 2), style.panel);
    addSheen (canvas, panel, 2, 1);
    for (int i = 0; i < 6; ++i)
        setFill (addCircle (canvas, px + 18 + i * (pw - 30) / 5, py + ph / 2, 2.6), style.accent);

    // The 9 is the gap of 4 below the panel plus 5 above the front's bottom. For the combo box gy
    // is 33 and gh is 50, ending at 83 where the front ends at 88.
    const double gy = py + ph + 4, gh = y + h - (py + ph) - 9;
    setFill (addRect (canvas, px, gy, pw, gh, 3), c.darker (0.6f));
    for (double v = px + 3; v < px + pw; v += 4)
        setStroke (addLine (canvas, v, gy, v, gy + gh), white.withAlpha (0.06f), 1);

    gloss (canvas, box.front, 4);
}

void paintBrandMark (Document& document, const AssetStyle& style)
{
    auto canvas = bodyCanvas (document);
    // The path data are absolute coordinates, so changing one letter does not move the next.
    // Strokes are centred on the path: a width of 8 adds 4 on each side.
    const auto word = [&] (const char* d, juce::Colour colour, double width)
    { setRoundCaps (setStroke (addPath (canvas, d), colour, width)); };

    // The brand word on the baseline y 52 with capitals from y 12, from x 12.
    word ("M25 12 Q12 12 12 32 Q12 52 25 52 Q38 52 38 32 Q38 12 25 12 Z M29 42 L40 56", style.accent, 8); // Q
    word ("M46 26 L46 42 Q46 52 52 52 Q58 52 58 42 M58 26 L58 52", style.accent, 8);                       // u
    word ("M78 30 Q76 26 72 26 Q66 26 66 39 Q66 52 72 52 Q78 52 78 44 M78 26 L78 52", style.accent, 8);    // a
    word ("M86 52 L86 26 M86 36 Q88 26 96 26", style.accent, 8);                                           // r
    word ("M104 52 L104 26 M104 36 Q106 26 110 26 Q116 26 116 34 L116 52", style.accent, 8);               // n

    // "Rig" in the main colour with narrower strokes, ending near x 176.
    word ("M128 52 L128 12 L135 12 Q142 12 142 22 Q142 32 135 32 L128 32 M134 32 L142 52", style.colour, 5); // R
    word ("M150 26 L150 52", style.colour, 5);                                                                  // i
    setFill (addCircle (canvas, 150, 17, 3.5), style.colour);
    word ("M170 30 Q168 26 164 26 Q158 26 158 36 Q158 46 164 46 Q168 46 170 42 M170 26 L170 56 Q170 64 160 64",
          style.colour, 5); // g
}

} // namespace quarn::ampsim::artwork
