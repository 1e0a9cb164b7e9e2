/*
 * Paints the small parts that sit on a face: knobs, a knob shadow, switches, lamps, LEDs and
 * footswitches. Each painter picks a shape from the style's form where it has several, and the
 * ones with a state compare it with one word, "down" or "on", so any other text gives the up or
 * unlit picture. The coordinates are fixed numbers around each picture's own centre, and later
 * shapes cover earlier ones, so the order of calls matters.
 */
#include "ampsim/artwork/Painters.h"

#include <cmath>

namespace quarn::ampsim::artwork
{

namespace
{
const juce::Colour white (0xffffffff);
const juce::Colour black (0xff000000);

void fillCircle (Canvas& canvas, double cx, double cy, double r, const juce::String& reference)
{
    setFillReference (addCircle (canvas, cx, cy, r), reference);
}

// The x of 32 is the knob's centre line, so the pointer stands straight up. The guide overlay
// states that rule for knobs, because the picture is turned by code from there.
void pointer (Canvas& canvas, double y1, double y2, juce::Colour colour, double width)
{
    setRoundCaps (setStroke (addLine (canvas, 32, y1, 32, y2), colour, width));
}

bool perceivedBrighter (juce::Colour a, juce::Colour b)
{
    return a.getPerceivedBrightness() > b.getPerceivedBrightness();
}
} // namespace

// An unknown form falls to the last branch and still gives a plain knob with a pointer.
void paintKnob (Document& document, const AssetStyle& style)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour, a = style.accent;
    const auto& form = style.form;

    if (form == "chicken")
    {
        fillCircle (canvas, 32, 36, 20, radialGradient (canvas, { c.brighter (0.4f), c }, 0.35, 0.3, 0.75));
        // The triangle overlaps the top of the disc in the same colour, so the two read as one
        // pointed body.
        setFill (addPolygon (canvas, { { 23, 26 }, { 32, 4 }, { 41, 26 } }), c);
        pointer (canvas, 8, 38, a, 2.5);
    }
    else if (form == "skirt")
    {
        fillCircle (canvas, 32, 32, 29, radialGradient (canvas, { a.brighter (0.4f), a, a.darker (0.3f) }, 0.35, 0.3, 0.8));
        // The mark runs from the skirt's edge at y = 3 to y = 13. The inner cap, radius 18, starts
        // at y = 14, so it leaves the mark uncovered.
        setStroke (addLine (canvas, 32, 3, 32, 13), juce::Colour (0xff141414), 2.5);
        fillCircle (canvas, 32, 32, 18, radialGradient (canvas, { c.brighter (0.5f), c }, 0.35, 0.3, 0.75));
        pointer (canvas, 15, 26, white.withAlpha (0.9f), 2);
    }
    else if (form == "ribbed")
    {
        // Thirty-six ribs stand 10 degrees apart. They must come before the disc of radius 23.5,
        // which hides their inner ends and leaves about 2.5 px showing at the rim.
        for (int i = 0; i < 36; ++i)
        {
            const double angle = i * juce::MathConstants<double>::twoPi / 36.0;
            setStroke (addLine (canvas, 32 + 22 * std::cos (angle), 32 + 22 * std::sin (angle),
                                32 + 26 * std::cos (angle), 32 + 26 * std::sin (angle)),
                       c.brighter (0.5f), 2);
        }
        setFill (addCircle (canvas, 32, 32, 23.5), c);
        fillCircle (canvas, 32, 32, 19, radialGradient (canvas, { c.brighter (0.4f), c }, 0.35, 0.3, 0.8));
        pointer (canvas, 6, 28, a, 2.5);
    }
    else if (form == "machined")
    {
        fillCircle (canvas, 32, 32, 27, radialGradient (canvas, { c.brighter (0.6f), c, c.darker (0.3f) }, 0.35, 0.3, 0.85));
        for (double r : { 8.0, 13.0, 18.0, 23.0 })
            setStroke (addCircle (canvas, 32, 32, r), black.withAlpha (0.12f), 0.8);
        setStroke (addCircle (canvas, 32, 32, 27), a, 2);
        pointer (canvas, 6, 18, a, 3);
    }
    else if (form == "dome")
    {
        // An accent brighter than the body becomes a coloured cap with a pointer to match.
        // Otherwise there is no cap and the pointer is near black, since a darker accent is not
        // used at all.
        const bool brightTop = perceivedBrighter (a, c);
        fillCircle (canvas, 32, 32, 27, radialGradient (canvas, { c.brighter (0.7f), c, c.darker (0.3f) }, 0.35, 0.3, 0.85));
        if (brightTop)
            fillCircle (canvas, 32, 32, 14, radialGradient (canvas, { a.brighter (0.4f), a.darker (0.2f) }, 0.35, 0.3, 0.8));
        pointer (canvas, 6, 18, brightTop ? a : juce::Colour (0xff111111), 2.5);
    }
    else
    {
        fillCircle (canvas, 32, 32, 26, radialGradient (canvas, { c.brighter (0.3f), c, c.darker (0.25f) }, 0.35, 0.3, 0.85));
        setStroke (addCircle (canvas, 32, 32, 26), c.darker (0.4f), 1.5);
        pointer (canvas, 7, 32, a, 3);
    }
}

// Takes no style, so the shadow is the same for all knob forms. Its centre lies 3 px right of and
// 5 px below the knob's centre at (32, 32), as if lit from the upper left.
void paintKnobShadow (Document& document)
{
    auto canvas = bodyCanvas (document);
    addSoftDisc (canvas, 35, 37, 20, 30, black, 0.55);
}

void paintSwitch (Document& document, const AssetStyle& style, const juce::String& state)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour;
    const bool down = state == "down";

    if (style.form == "rocker")
    {
        setFill (addRect (canvas, 3, 4, 18, 32, 3), juce::Colour (0xff0e0e0e));
        // The two halves fill y = 6 to 20 and 20 to 34. Pressing swaps their places, so the bright
        // half is at the bottom when down.
        setFill (addRect (canvas, 5, down ? 20 : 6, 14, 14, 2), c.brighter (0.5f));
        setFill (addRect (canvas, 5, down ? 6 : 20, 14, 14, 2), c.darker (0.2f));
    }
    else if (style.form == "slide")
    {
        setFill (addRect (canvas, 7, 3, 10, 34, 2), juce::Colour (0xff0e0e0e));
        // The handle is 16 px high and stays inside the slot, which spans y = 3 to 37: it covers 4
        // to 20 when up and 20 to 36 when down.
        setFillReference (addRect (canvas, 5, down ? 20 : 4, 14, 16, 2),
                          linearGradient (canvas, { c.brighter (0.6f), c }, true));
    }
    else
    {
        setFillReference (addRegularPolygon (canvas, 12, 20, 10, 6, -90),
                          radialGradient (canvas, { juce::Colour (0xffe8eaee), juce::Colour (0xff6a6e74) }, 0.35, 0.35, 0.8));
        setFill (addCircle (canvas, 12, 20, 6), juce::Colour (0xff4a4d52));
        // The lever pivots at y = 20 and reaches 15 px either way. The shaft, its highlight and
        // the ball at the end all follow this value.
        const double tip = down ? 35 : 5;
        setRoundCaps (setStroke (addLine (canvas, 12, 20, 12, tip), c.darker (0.2f), 5));
        setRoundCaps (setStroke (addLine (canvas, 11, 20, 11, tip), white.withAlpha (0.5f), 1.5));
        fillCircle (canvas, 12, tip, 4, radialGradient (canvas, { white, c }, 0.35, 0.35, 0.8));
    }
}

void paintLamp (Document& document, const AssetStyle& style, const juce::String& state)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour;
    const bool on = state == "on";

    // The glow goes down first, so the metal bezel of radius 12.5 covers its middle and just the
    // outer halo shows.
    if (on)
        addSoftDisc (canvas, 16, 16, 9, 16, c, 0.8);
    fillCircle (canvas, 16, 16, 12.5,
                radialGradient (canvas, { juce::Colour (0xffe8eaee), juce::Colour (0xff6a6e74) }, 0.35, 0.35, 0.8));

    // The ring form has a dark centre and a coloured circle in place of a lens, so it returns
    // before the lens and its facets are drawn.
    if (style.form == "ring")
    {
        setFill (addCircle (canvas, 16, 16, 9), juce::Colour (0xff141414));
        setStroke (addCircle (canvas, 16, 16, 7), on ? c.brighter (0.4f) : c.darker (0.6f), 2.5);
        return;
    }

    // The unlit lens is the same colour strongly darkened, so the lamp's colour can still be told
    // when it is off. When lit, the gradient starts from white instead of a lighter tint.
    const auto lens = on ? c.brighter (0.3f) : c.darker (0.65f);
    fillCircle (canvas, 16, 16, 9,
                radialGradient (canvas, { on ? white : lens.brighter (0.4f), lens, lens.darker (0.3f) }, 0.4, 0.4, 0.7));
    for (int i = 0; i < 6; ++i)
    {
        const double angle = i * juce::MathConstants<double>::twoPi / 6.0;
        setStroke (addLine (canvas, 16, 16, 16 + 9 * std::cos (angle), 16 + 9 * std::sin (angle)),
                   white.withAlpha (on ? 0.35f : 0.15f), 0.8);
    }
}

void paintLed (Document& document, const AssetStyle& style, const juce::String& state)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour;
    const bool on = state == "on";

    if (on)
        addSoftDisc (canvas, 8, 8, 4, 8, c, 0.9);
    // This dark body is wider than the lens by 1.5 px, which leaves a rim around it and keeps the
    // halo outside.
    setFill (addCircle (canvas, 8, 8, 5.5), juce::Colour (0xff2a2a2a));
    const auto lens = on ? c.brighter (0.3f) : c.darker (0.7f);
    fillCircle (canvas, 8, 8, 4, radialGradient (canvas, { on ? white : lens.brighter (0.3f), lens }, 0.4, 0.4, 0.7));
}

void paintFootswitch (Document& document, const AssetStyle& style, const juce::String& state)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour;
    const bool down = state == "down";

    setFillReference (addRegularPolygon (canvas, 28, 28, 25, 6, -60),
                      radialGradient (canvas, { c.brighter (0.4f), c.darker (0.35f) }, 0.35, 0.35, 0.85));
    setFill (addCircle (canvas, 28, 28, 19), black.withAlpha (0.35f));

    // Pressing is shown by a smaller and darker cap. Over the shadow disc of radius 19 the dark
    // ring grows from 2 px to 4 px.
    const double radius = down ? 15 : 17;
    const auto cap = down ? c.darker (0.25f) : c;
    auto& disc = addCircle (canvas, 28, 28, radius);
    setFillReference (disc, radialGradient (canvas, { cap.brighter (0.6f), cap, cap.darker (0.3f) }, 0.35, 0.3, 0.85));
    setStroke (addCircle (canvas, 28, 28, radius), black.withAlpha (0.3f), 1);
}

} // namespace quarn::ampsim::artwork
