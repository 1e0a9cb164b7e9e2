/*
 * Paints pedal faces and pedal tiles as shapes layered from back to front. A face gets shadow,
 * body, finish and bevel, then the treadle plate or a pattern graphic placed by the zone table,
 * and last a sheen and an edge line. One random source, passed in by the caller, serves the finish
 * first and the graphic second, so an added or moved draw changes everything painted after it. The
 * tile painter works from fixed coordinates and uses no randomness.
 */
#include "ampsim/artwork/Painters.h"

#include <cmath>

namespace quarn::ampsim::artwork
{

namespace
{
// Internal linkage keeps these apart from the equally named colours of the surface painters.
const juce::Colour white (0xffffffff);
const juce::Colour black (0xff000000);
} // namespace

// Expects the full document width, because the margins are taken off here: at 200, the zones of an
// ordinary face start at x 6 and are 188 wide. An unknown kind gets the last layout.
std::array<juce::Rectangle<float>, 3> pedalZones (const juce::String& kind, float w)
{
    // The plate takes up most of the face, so the third zone is an empty rectangle that callers
    // must be ready for.
    if (kind == "pedal-face-treadle")
        return { juce::Rectangle<float> (20, 40, w - 40, 300), juce::Rectangle<float> (10, 345, w - 20, 30), juce::Rectangle<float>() };
    if (kind == "pedal-face-wide")
        return { juce::Rectangle<float> (6, 30, w - 12, 140), juce::Rectangle<float> (6, 180, w - 12, 60),
                 juce::Rectangle<float> (6, 250, w - 12, 80) };
    return { juce::Rectangle<float> (6, 30, w - 12, 120), juce::Rectangle<float> (6, 160, w - 12, 80),
             juce::Rectangle<float> (6, 250, w - 12, 80) };
}

float pedalCornerRadius (const juce::String& kind, const juce::String& form, float innerWidth)
{
    // The form is tested before the kind, so a round or compact treadle ignores the treadle's own
    // radius. Half the inner width turns the top and bottom into full arcs.
    if (form == "round")
        return innerWidth / 2;
    if (form == "compact")
        return 24;
    return kind == "pedal-face-treadle" ? 14.0f : 10.0f;
}

// The zone is in document coordinates. An unknown pattern paints nothing, and only the stars
// advance the random source.
void paintPedalGraphic (Canvas& canvas, juce::Rectangle<float> zone, const AssetStyle& style, juce::Random& random)
{
    const double x = zone.getX(), y = zone.getY(), width = zone.getWidth(), height = zone.getHeight();
    const auto a = style.accent;
    const auto& pattern = style.pattern;

    if (pattern == "band")
    {
        setFill (addRect (canvas, x + 8, y + 6, width - 16, 4, 2), a.withAlpha (0.9f));
        setFill (addRect (canvas, x + 8, y + height - 10, width - 16, 4, 2), a.withAlpha (0.9f));
    }
    else if (pattern == "stripes")
    {
        // Each stripe leans 20 to the right, so the test looks at its far end: a zone from 6 to
        // 106 gets stripes starting at 12, 28, 44, 60 and 76.
        for (double s = x + 6; s + 20 < x + width; s += 16)
            setRoundCaps (setStroke (addLine (canvas, s, y + height - 6, s + 20, y + 6), a.withAlpha (0.3f), 5));
    }
    else if (pattern == "stars")
    {
        for (int i = 0; i < 18; ++i)
        {
            // Three draws per star, in the order x, y, size; swapping these statements would move
            // every star. The points reach 2k from the centre, which is 2 to 7 units.
            const double cx = x + random.nextFloat() * width;
            const double cy = y + 6 + random.nextFloat() * (height - 12);
            const double k = 1 + 2.5 * random.nextFloat();
            setFill (addPolygon (canvas, { { cx, cy - 2 * k }, { cx + 0.5 * k, cy - 0.5 * k }, { cx + 2 * k, cy },
                                           { cx + 0.5 * k, cy + 0.5 * k }, { cx, cy + 2 * k }, { cx - 0.5 * k, cy + 0.5 * k },
                                           { cx - 2 * k, cy }, { cx - 0.5 * k, cy - 0.5 * k } }),
                     a.withAlpha (0.75f));
        }
    }
    else if (pattern == "dots")
    {
        // Stopping 4 short of the right and bottom edges keeps the dots of radius 2 inside the
        // zone.
        for (double u = x + 10; u < x + width - 4; u += 12)
            for (double v = y + 8; v < y + height - 4; v += 12)
                setFill (addCircle (canvas, u, v, 2), a.withAlpha (0.35f));
    }
    else if (pattern == "warning")
    {
        for (double top : { y, y + height - 10 })
            for (double p = x; p < x + width; p += 16)
                setFill (addPolygon (canvas, { { p, top + 10 }, { p + 8, top }, { juce::jmin (p + 16, x + width), top },
                                               { juce::jmin (p + 8, x + width), top + 10 } }),
                         a);
    }
    else if (pattern == "wave")
    {
        // The baseline sits 10 above the zone's bottom, which leaves room for the swing of 6 and
        // half the stroke. Dividing by 14 gives a wavelength of about 88 units, sampled every 4.
        const double b = y + height - 10;
        juce::String d;
        d << "M" << formatNumber (x + 6) << " " << formatNumber (b);
        for (double p = x + 6; p < x + width - 6; p += 4)
            d << " L" << formatNumber (p) << " " << formatNumber (b + 6 * std::sin ((p - x) / 14));
        setRoundCaps (setStroke (addPath (canvas, d), a.withAlpha (0.85f), 2.5));
    }
    else if (pattern == "gradient")
    {
        // Unlike the other patterns, this covers the body from top to bottom and not just the
        // zone. The fixed 328 fits a document 340 high, since the face painter takes 12 off the
        // height.
        setFillReference (addRect (canvas, 6, 6, width, 328, 10),
                          linearGradient (canvas, { a.withAlpha (0.0f), a.withAlpha (0.55f) }, true));
    }
    else if (pattern == "mirror")
    {
        const double cx = x + width / 2, t = y + 6, b = y + height - 6, m = y + height / 2;
        setFill (addPolygon (canvas, { { cx - 4, t }, { cx - 40, m }, { cx - 4, b } }), a.withAlpha (0.25f));
        setFill (addPolygon (canvas, { { cx + 4, t }, { cx + 40, m }, { cx + 4, b } }), a.withAlpha (0.6f));
    }
    else if (pattern == "sliders")
    {
        for (double u = x + 18; u < x + width - 10; u += 22)
            setRoundCaps (setStroke (addLine (canvas, u, y + 8, u, y + height - 8), a.withAlpha (0.35f), 2));
    }
    else if (pattern == "window")
    {
        // The clamps keep a zone narrower than 28 or lower than 20 from producing a negative size.
        setStroke (setFill (addRect (canvas, x + 14, y + 10, juce::jmax (width - 28, 0.0), juce::jmax (height - 20, 0.0), 6),
                            style.colour.darker (0.25f)),
                   a.withAlpha (0.8f), 2);
    }
    else if (pattern == "arrows")
    {
        const double m = y + height / 2;
        setFill (addPolygon (canvas, { { x + 8, m }, { x + 22, m - 10 }, { x + 22, m + 10 } }), a.withAlpha (0.7f));
        setFill (addPolygon (canvas, { { x + width - 8, m }, { x + width - 22, m - 10 }, { x + width - 22, m + 10 } }),
                 a.withAlpha (0.7f));
    }
    else if (pattern == "round")
    {
        setStroke (addCircle (canvas, zone.getCentreX(), zone.getCentreY(), 0.45 * juce::jmin (width, height)),
                   a.withAlpha (0.6f), 3);
    }
}

void paintPedalFace (Document& document, const juce::String& kind, const AssetStyle& style, juce::Random& random)
{
    auto canvas = bodyCanvas (document);
    // The body keeps 6 units free on every side, which leaves space for the shadow shifted by 2
    // and 3.
    const float w = (float) document.width - 12, h = (float) document.height - 12;
    const auto c = style.colour;
    const float r = pedalCornerRadius (kind, style.form, w);
    const juce::Rectangle<float> bodyArea (6, 6, w, h);

    setFill (addRect (canvas, 8, 9, w, h, r), black.withAlpha (0.35f));
    if (style.form == "vintage-box")
    {
        setFill (addRect (canvas, bodyArea, 4), c.darker (0.4f));
        // Insetting the coloured panel by 8 on each side leaves the darker box showing as a frame.
        setFill (addRect (canvas, 14, 14, juce::jmax (w - 16, 0.0f), juce::jmax (h - 16, 0.0f), r), c);
    }
    else
    {
        setFill (addRect (canvas, bodyArea, r), c);
    }

    // The finish is a square-cornered rectangle, so it is inset by 0.6 of the radius; a corner arc
    // needs only about 0.3 to contain it. With a radius of 10 the inset is 6, and on a round pedal
    // the finish is 0.4 of the body width.
    if (style.material.isNotEmpty())
        paintMaterial (canvas, { 6 + 0.6f * r, 6 + 0.6f * r, juce::jmax (w - 1.2f * r, 0.0f), juce::jmax (h - 1.2f * r, 0.0f) },
                       style.material, c, style.accent, random);

    if (style.form == "modern-bevel")
    {
        // Right and bottom edges of the inner face, which starts at 20. That makes each bevel 14
        // wide: for w = 188 the inner right edge is 180 and the outer one 194. Light top and left
        // sides against dark bottom and right ones suggest light from the upper left.
        const double ir = juce::jmax (w - 28, 0.0f) + 20, ib = juce::jmax (h - 28, 0.0f) + 20;
        setFill (addPolygon (canvas, { { 6, 6 }, { w + 6, 6 }, { ir, 20 }, { 20, 20 } }), white.withAlpha (0.25f));
        setFill (addPolygon (canvas, { { 6, 6 }, { 20, 20 }, { 20, ib }, { 6, h + 6 } }), white.withAlpha (0.12f));
        setFill (addPolygon (canvas, { { 6, h + 6 }, { 20, ib }, { ir, ib }, { w + 6, h + 6 } }), black.withAlpha (0.25f));
        setFill (addPolygon (canvas, { { w + 6, 6 }, { w + 6, h + 6 }, { ir, ib }, { ir, 20 } }), black.withAlpha (0.15f));
    }

    // Pass the document width here, not w, or the margin would be subtracted twice.
    const auto zones = pedalZones (kind, (float) document.width);
    if (kind == "pedal-face-treadle")
    {
        const auto plate = zones[0];
        setFillReference (addRect (canvas, plate, 10),
                          linearGradient (canvas, { juce::Colour (0xffd8dadd), juce::Colour (0xff8e9296) }, true));
        const juce::Rectangle<float> pad (plate.getX() + 12, plate.getY() + 16, juce::jmax (plate.getWidth() - 24, 0.0f),
                                          juce::jmax (plate.getHeight() - 32, 0.0f));
        setFill (addRect (canvas, pad, 6), juce::Colour (0xff1c1c1c));
        // Ribs of the tread: the pad runs from 56 to 324, so they lie at 64, 74 and so on up to
        // 314.
        for (float v = pad.getY() + 8; v < pad.getBottom() - 4; v += 10)
            setRoundCaps (setStroke (addLine (canvas, pad.getX() + 6, v, pad.getRight() - 6, v), white.withAlpha (0.12f), 3));
        setFill (addRect (canvas, plate.getX() + 10, plate.getBottom() - 6, plate.getWidth() - 20, 8, 3), black.withAlpha (0.5f));
    }
    else
    {
        // Must stay after the finish, both to lie on top of it and to keep the order of random
        // draws.
        paintPedalGraphic (canvas, zones[1], style, random);
    }

    addSheen (canvas, bodyArea, r, 1);
    // Inset by 1 so that the 1.5 stroke, centred on its outline, stays within the body.
    setStroke (addRect (canvas, 7, 7, juce::jmax (w - 2, 0.0f), juce::jmax (h - 2, 0.0f), r), white.withAlpha (0.18f), 1.5);
}

void paintPedalThumb (Document& document, const AssetStyle& style)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour, a = style.accent;
    const juce::Rectangle<float> bodyArea (4, 4, 64, 88);

    setFill (addRect (canvas, 5, 6, 64, 88, 7), black.withAlpha (0.35f));
    setFill (addRect (canvas, bodyArea, 7), c);
    // The only pattern the tile shows; with any other, the accent appears just in the bar below
    // the knobs.
    if (style.pattern == "gradient")
        setFillReference (addRect (canvas, bodyArea, 7), linearGradient (canvas, { a.withAlpha (0.0f), a.withAlpha (0.6f) }, true));
    for (double x : { 18.0, 36.0, 54.0 })
        setStroke (setFill (addCircle (canvas, x, 22, 5.5), juce::Colour (0xff141414)), white.withAlpha (0.25f), 1);
    setFill (addRect (canvas, 12, 40, 48, 4, 2), a.withAlpha (0.85f));
    setFill (addCircle (canvas, 36, 56, 2.5), juce::Colour (0xffff3030));
    setFillReference (addCircle (canvas, 36, 74, 9),
                      radialGradient (canvas, { juce::Colour (0xffe8eaee), juce::Colour (0xff6a6e74) }, 0.35, 0.3, 0.75));
    addSheen (canvas, bodyArea, 7, 1);
}

} // namespace quarn::ampsim::artwork
