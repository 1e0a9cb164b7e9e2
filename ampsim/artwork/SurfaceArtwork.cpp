/*
 * Paints surfaces: finishes that fill a given rectangle, and square tiles meant to repeat. Both
 * start from an opaque base colour and lay mostly translucent marks over it, chosen by a name. A
 * finish draws from the caller's random source and so affects whatever the caller paints next,
 * while a tile seeds its own source from its id and depends on nothing painted before. In both,
 * the order of the random draws is part of the picture.
 */
#include "ampsim/artwork/Painters.h"

#include <cmath>

namespace quarn::ampsim::artwork
{

namespace
{
const juce::Colour white (0xffffffff);
const juce::Colour black (0xff000000);

void fillGradient (Canvas& canvas, juce::Rectangle<float> area, std::initializer_list<juce::Colour> colours)
{
    setFillReference (addRect (canvas, area), linearGradient (canvas, colours, true));
}

void line (Canvas& canvas, double x1, double y1, double x2, double y2, juce::Colour colour, double width)
{
    setStroke (addLine (canvas, x1, y1, x2, y2), colour, width);
}

// Draws a shape at (x + ox, y + oy) for the nine offsets of a tile of side T, for the
// copies whose centre lies within the margin around the tile: dots crossing an edge
// reappear on the opposite edge.
template <typename Draw>
void wrapped (double x, double y, double side, double margin, Draw&& draw)
{
    // With side 128 and margin 3, a dot at x 1, y 50 is drawn there and again at x 129, where its
    // left part fills the right edge. The margin should be no smaller than the shape's reach, or a
    // needed copy is dropped.
    for (double ox : { -side, 0.0, side })
        for (double oy : { -side, 0.0, side })
            if (x + ox > -margin && x + ox < side + margin && y + oy > -margin && y + oy < side + margin)
                draw (x + ox, y + oy);
}
} // namespace

void paintMaterial (Canvas& canvas, juce::Rectangle<float> area, const juce::String& material, juce::Colour c,
                    juce::Colour second, juce::Random& random)
{
    const double x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Mesh, wood, tweed and tolex add only translucent marks, so this fill gives them their
    // colour.
    setFill (addRect (canvas, area), c);

    if (material == "brushed")
    {
        fillGradient (canvas, area, { c.brighter (0.25f), c, c.darker (0.25f) });
        // One random draw per line, so the height of the area decides how far the source advances.
        for (double v = y + 1; v < y + h; v += 3)
            line (canvas, x, v, x + w, v, random.nextBool() ? white.withAlpha (0.06f) : black.withAlpha (0.06f), 1);
    }
    else if (material == "plexi")
    {
        fillGradient (canvas, area, { c.brighter (0.35f), c, c.darker (0.2f) });
        setFill (addRect (canvas, x, y, w, juce::jmax (0.0, 0.45 * h)), white.withAlpha (0.12f));
    }
    else if (material == "diamond")
    {
        fillGradient (canvas, area, { c.brighter (0.3f), c.darker (0.15f) });
        for (double v = y + 8; v < y + h; v += 22)
        {
            // Tells alternate rows apart by position: with y = 6 the rows fall at 14, 36 and 58,
            // giving remainders 14, 36 and 14. Odd rows start 11 further right, half the column
            // step, which staggers the studs.
            const bool evenRow = std::fmod (std::floor (v), 44.0) < 22.0;
            double turn = 45;
            for (double u = x + (evenRow ? 8 : 19); u < x + w; u += 22)
            {
                setRotation (setFill (addRect (canvas, u - 7, v - 2, 14, 4, 2), white.withAlpha (0.35f)), turn, u, v);
                turn = -turn;
            }
        }
    }
    else if (material == "mesh")
    {
        for (double u = x; u < x + w; u += 6)
            line (canvas, u, y, u, y + h, second.withAlpha (0.12f), 1);
        for (double v = y; v < y + h; v += 6)
            line (canvas, x, v, x + w, v, second.withAlpha (0.12f), 1);
        // Goes on after the wires so that they are shaded along with the background.
        fillGradient (canvas, area, { white.withAlpha (0.05f), black.withAlpha (0.2f) });
    }
    else if (material == "metal")
    {
        fillGradient (canvas, area, { c.brighter (0.4f), c.darker (0.25f), c.brighter (0.3f), c.darker (0.1f) });
    }
    else if (material == "wood")
    {
        for (double v = y + 4; v < y + h; v += 9)
        {
            juce::String d;
            d << "M" << formatNumber (x) << " " << formatNumber (v);
            for (double u = x; u <= x + w; u += 60)
            {
                // Bends each 60-unit stretch by moving its control point up to 3 above or below
                // the line. The ends stay at v, so neighbouring stretches join.
                const double r = random.nextFloat();
                d << " Q" << formatNumber (u + 30) << " " << formatNumber (v + 6 * (r - 0.5)) << " "
                  << formatNumber (u + 60) << " " << formatNumber (v);
            }
            setStroke (addPath (canvas, d), c.darker (0.35f).withAlpha (0.35f), 1.2);
        }
    }
    else if (material == "tweed")
    {
        // The lines rise to the right by the full height, so they must start that far left of the
        // area; starting at x would leave the upper left corner bare.
        for (double u = x - h; u < x + w; u += 7)
        {
            line (canvas, u, y + h, u + h, y, second.withAlpha (0.25f), 2);
            line (canvas, u + 3.5, y + h, u + 3.5 + h, y, white.withAlpha (0.12f), 1);
        }
    }
    else if (material == "tolex")
    {
        // One grain per 220 square units: an area of 440 by 100 gets 200, and an empty one gets
        // none.
        const auto grains = (int) std::floor (w * h / 220.0);
        for (int i = 0; i < grains; ++i)
        {
            // The vertical position is drawn before the horizontal one, then the tone; keep this
            // order or the grain changes.
            const double gy = y + h * random.nextFloat();
            const double gx = x + w * random.nextFloat();
            setFill (addRect (canvas, gx, gy, 2, 2), random.nextBool() ? white.withAlpha (0.05f) : black.withAlpha (0.12f));
        }
    }
    else
    {
        fillGradient (canvas, area, { c.brighter (0.08f), c.darker (0.1f) });
    }
}

// The document's width serves as the side of the tile. An unknown pattern leaves the plain base
// colour.
void paintTexture (Document& document, const juce::String& id, const AssetStyle& style)
{
    auto canvas = bodyCanvas (document);
    auto random = assetRandom (id);
    const double t = document.width;
    const auto a = style.accent;
    const auto& pattern = style.pattern;
    setFill (addRect (canvas, 0, 0, t, t), style.colour);

    if (pattern == "tolex" || pattern == "speckle")
    {
        const int dots = pattern == "tolex" ? 1400 : 900;
        for (int i = 0; i < dots; ++i)
        {
            // One value sets both tone and size: above 0.5 the dot is light and large, otherwise
            // dark and small. Radii run from 0.8 to 2.4, within the margin of 3. All values are
            // drawn before wrapping, so the copies at opposite edges match.
            const double px = t * random.nextFloat(), fy = random.nextFloat(), g = random.nextFloat();
            const auto colour = g > 0.5 ? white.withAlpha (0.06f) : black.withAlpha (0.14f);
            wrapped (px, t * fy, t, 3, [&] (double cx, double cy) { setFill (addCircle (canvas, cx, cy, 1.6 * g + 0.8), colour); });
        }
    }
    else if (pattern == "hammertone")
    {
        for (int i = 0; i < 140; ++i)
        {
            const double px = t * random.nextFloat(), fy = random.nextFloat(), g = random.nextFloat();
            const double r = 14 * g + 8;
            // Rings have radii of 8 to 22 and so need a much wider margin than the dots. The dark
            // ring, shifted down and right, makes the light one look raised.
            wrapped (px, t * fy, t, 24, [&] (double cx, double cy)
                     {
                         setStroke (addCircle (canvas, cx, cy, r), white.withAlpha (0.12f), 2);
                         setStroke (addCircle (canvas, cx + 1.5, cy + 1.5, r), black.withAlpha (0.12f), 2);
                     });
        }
    }
    else if (pattern == "tweed")
    {
        // Stripes meet across the seam only if the side is a multiple of the step, here 8;
        // starting at -t covers the corner the slanted lines would otherwise miss.
        for (double d = -t; d < t; d += 8)
        {
            line (canvas, d, t, d + t, 0, a.withAlpha (0.35f), 3);
            line (canvas, d + 4, 0, d + 4 + t, t, white.withAlpha (0.1f), 1.5);
        }
    }
    else if (pattern == "weave")
    {
        for (double f = 0; f < t; f += 4)
        {
            line (canvas, f + 1, 0, f + 1, t, a.withAlpha (0.35f), 1.5);
            line (canvas, 0, f + 3, t, f + 3, black.withAlpha (0.15f), 1.5);
        }
    }
    else if (pattern == "diamond-grille")
    {
        for (double f = 0; f < t; f += 4)
            line (canvas, f + 1, 0, f + 1, t, white.withAlpha (0.05f), 1);
        // Both diagonals share the same starting points, so they cross into diamonds 32 wide; the
        // side has to be a multiple of 32 to repeat.
        for (double d = -t; d < t; d += 32)
        {
            line (canvas, d, t, d + t, 0, a.withAlpha (0.8f), 3);
            line (canvas, d, 0, d + t, t, a.withAlpha (0.8f), 3);
        }
    }
    else if (pattern == "basketweave")
    {
        for (int r = 0; 32 * r < t; ++r)
            for (int c = 0; 32 * c < t; ++c)
                for (double o : { 5.0, 16.0, 27.0 })
                {
                    // Cells alternate between horizontal and vertical strands like a chessboard,
                    // so the tile repeats properly only with an even number of cells, that is a
                    // side divisible by 64.
                    auto& strand = (r + c) % 2 == 0 ? addLine (canvas, 32 * c + 1, 32 * r + o, 32 * c + 31, 32 * r + o)
                                                    : addLine (canvas, 32 * c + o, 32 * r + 1, 32 * c + o, 32 * r + 31);
                    setRoundCaps (setStroke (strand, a.withAlpha (0.55f), 5));
                }
    }
    else if (pattern == "diamond")
    {
        for (int r = 0; 16 + 32 * r < t; ++r)
            for (int c = 0; 16 + 32 * c < t; ++c)
            {
                const double cx = 16 + 32 * c, cy = 16 + 32 * r;
                // Neighbouring studs lean opposite ways. The shade on the lower half turns about
                // the same centre, so it stays attached to its stud.
                const double turn = (r % 2) != (c % 2) ? -45 : 45;
                setRotation (setFill (addRect (canvas, cx - 12, cy - 3, 24, 6, 3), a.withAlpha (0.6f)), turn, cx, cy);
                setRotation (setFill (addRect (canvas, cx - 11, cy, 22, 3, 1.5), black.withAlpha (0.15f)), turn, cx, cy);
            }
    }
    else if (pattern == "brushed")
    {
        for (double f = 0; f < t; f += 2)
        {
            const bool light = random.nextBool();
            // Tone first, then strength: light lines get an alpha of 0.04 to 0.10 and dark ones
            // 0.03 to 0.09.
            const float alpha = (light ? 0.04f : 0.03f) + 0.06f * random.nextFloat();
            line (canvas, 0, f + 1, t, f + 1, (light ? white : black).withAlpha (alpha), 1);
        }
    }
}

} // namespace quarn::ampsim::artwork
