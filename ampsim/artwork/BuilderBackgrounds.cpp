/*
 * Paints a square background tile in the style's colour, either a perforated panel for the "holes"
 * pattern or, for other patterns, circuit traces with pads. Both looks draw from one random stream
 * obtained for the id, so adding or reordering a draw changes all that follows.
 */
#include "ampsim/artwork/Painters.h"

#include <cmath>

namespace quarn::ampsim::artwork
{

void paintBuilderBackground (Document& document, const juce::String& id, const AssetStyle& style)
{
    auto canvas = bodyCanvas (document);
    auto random = assetRandom (id);
    const double side = document.width;
    const juce::Colour white (0xffffffff), black (0xff000000);
    setFill (addRect (canvas, 0, 0, side, side), style.colour);

    if (style.pattern == "holes")
    {
        for (double y = 0; y < side; y += 2)
            setStroke (addLine (canvas, 0, y + 1, side, y + 1),
                       random.nextBool() ? white.withAlpha (0.015f) : black.withAlpha (0.03f), 1);
        // Starting half a pitch in keeps the 64 px spacing across the seam when the side is a
        // multiple of 64.
        for (double y = 32; y < side; y += 64)
            for (double x = 32; x < side; x += 64)
            {
                setFill (addCircle (canvas, x, y, 5), black.withAlpha (0.6f));
                setStroke (addCircle (canvas, x + 0.8, y + 0.8, 5), white.withAlpha (0.08f), 1);
            }
        return;
    }

    for (int trace = 0; trace < 26; ++trace)
    {
        juce::Point<double> points[5];
        points[0] = { std::floor (16 * random.nextFloat()) * 32, std::floor (16 * random.nextFloat()) * 32 };
        for (int i = 1; i < 5; ++i)
        {
            const int direction = random.nextInt (3);
            const double length = (random.nextInt (2) + 1) * 32;
            // Direction 0 runs right, 1 runs down and 2 runs diagonally, so a trace never turns
            // back left or up.
            points[i] = points[i - 1] + juce::Point<double> (direction == 1 ? 0 : length, direction == 0 ? 0 : length);
        }
        // Traces overrun just the right and bottom edges, so copies shifted back by one side bring
        // the cut-off part in at the opposite edge.
        for (double dx : { 0.0, -side })
            for (double dy : { 0.0, -side })
            {
                juce::String d;
                for (int i = 0; i < 5; ++i)
                    d << (i == 0 ? "M" : " L") << formatNumber (points[i].x + dx) << " " << formatNumber (points[i].y + dy);
                setRoundCaps (setStroke (addPath (canvas, d), style.accent.withAlpha (0.55f), 3));
                for (int end : { 0, 4 })
                    setFill (addCircle (canvas, points[end].x + dx, points[end].y + dy, 5),
                             juce::Colour (0xffc9a54a).withAlpha (0.7f));
            }
    }
}

} // namespace quarn::ampsim::artwork
