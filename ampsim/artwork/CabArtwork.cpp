/*
 * Paints a speaker cabinet twice, as a large front view and as a small thumbnail with a drawn side
 * and top. Both views read the speaker list through speakersOf, in the coordinates of the large
 * face, and the thumbnail maps those positions into its own small panel. Layers go from back to
 * front, so the order of calls decides what stays visible.
 */
#include "ampsim/artwork/Painters.h"

namespace quarn::ampsim::artwork
{

namespace
{
const juce::Colour white (0xffffffff);
const juce::Colour black (0xff000000);

void threads (Canvas& canvas, juce::Rectangle<float> zone, double step)
{
    const double x = zone.getX(), y = zone.getY(), width = zone.getWidth(), height = zone.getHeight();
    for (double u = x + 2; u < x + width; u += step)
        setStroke (addLine (canvas, u, y, u, y + height), white.withAlpha (0.07f), 1);
    for (double v = y + 2; v < y + height; v += step)
        setStroke (addLine (canvas, x, v, x + width, v), black.withAlpha (0.1f), 1);
}
} // namespace

// Returns the speakers in face coordinates, in the order of the style's list. The guide overlay
// uses the same list for its rings, so both skip the same entries.
std::vector<Speaker> speakersOf (const AssetStyle& style)
{
    std::vector<Speaker> speakers;
    for (const auto& entry : style.speakers)
    {
        // Entries that are not three numbers are skipped.
        const auto* numbers = entry.getArray();
        // An entry with more than three values passes, and the surplus is ignored.
        if (numbers == nullptr || numbers->size() < 3)
            continue;
        bool valid = true;
        // Testing the types first keeps out text such as "300", which the casts below would
        // otherwise turn into a number.
        for (int i = 0; i < 3; ++i)
            valid = valid && ((*numbers)[i].isInt() || (*numbers)[i].isInt64() || (*numbers)[i].isDouble());
        if (valid)
            speakers.push_back ({ (double) (*numbers)[0], (double) (*numbers)[1], (double) (*numbers)[2] });
    }
    return speakers;
}

void paintGrille (Canvas& canvas, juce::Rectangle<float> zone, juce::Colour cloth, const juce::String& pattern)
{
    const double x = zone.getX(), y = zone.getY(), width = zone.getWidth(), height = zone.getHeight();
    setFill (addRect (canvas, zone, 6), cloth);

    if (pattern == "basketweave")
    {
        // Cells are 24 px and may start inside the zone yet end beyond it. In a 512 px zone the
        // last column starts at 504, and its horizontal strands are cut to 8 px.
        for (int row = 0; y + 24 * row < y + height; ++row)
            for (int column = 0; x + 24 * column < x + width; ++column)
            {
                const double left = x + 24 * column, top = y + 24 * row;
                for (double o : { 4.0, 12.0, 20.0 })
                {
                    // Cells with an odd row plus column get vertical strands and the rest
                    // horizontal ones, which gives the woven look.
                    auto& strand = (row + column) % 2 == 1
                                       ? addLine (canvas, left + o, top, left + o, juce::jmin (top + 24, y + height))
                                       : addLine (canvas, left, top + o, juce::jmin (left + 24, x + width), top + o);
                    setStroke (strand, white.withAlpha (0.16f), 3);
                }
            }
    }
    else if (pattern == "diamond")
    {
        for (double d = -height; d < width; d += 30)
        {
            setStroke (addLine (canvas, x + d, y + height, x + d + height, y), black.withAlpha (0.25f), 2);
            setStroke (addLine (canvas, x + d, y, x + d + height, y + height), black.withAlpha (0.25f), 2);
        }
    }
    else if (pattern == "mesh")
    {
        threads (canvas, zone, 8);
    }
    else
    {
        threads (canvas, zone, 4);
    }
}

void paintCabFace (Document& document, const AssetStyle& style, juce::Random& random)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour;

    setFill (addRect (canvas, 10, 10, 580, 580, 18), c);
    // Light bodies get tweed and dark ones tolex, judged by perceived brightness. The material
    // lies 2 px inside the body, leaving a plain rim.
    paintMaterial (canvas, { 12, 12, 576, 576 }, c.getPerceivedBrightness() > 0.5f ? "tweed" : "tolex", c, c.darker (0.4f),
                   random);
    // This 44 to 556 square is also the source range in thumbnailSpeaker, so change the two
    // together.
    paintGrille (canvas, { 44, 44, 512, 512 }, style.panel, style.pattern);

    for (const auto& speaker : speakersOf (style))
    {
        addSoftDisc (canvas, speaker.x, speaker.y, 0.6 * speaker.r, speaker.r, black, 0.3);
        setStroke (addCircle (canvas, speaker.x, speaker.y, speaker.r), black.withAlpha (0.2f), 3);
        setFill (addCircle (canvas, speaker.x, speaker.y, 0.22 * speaker.r), black.withAlpha (0.18f));
    }

    if (style.form == "slant")
        setFillReference (addRect (canvas, 44, 44, 512, 90),
                          linearGradient (canvas, { white.withAlpha (0.14f), white.withAlpha (0.0f) }, true));

    addSheen (canvas, { 10, 10, 580, 580 }, 18, 0.8);
    // The far corners start at 544 because 544 + 46 meets the body's edge at 590.
    for (const auto& [x, y] : { std::pair (10, 10), std::pair (10, 544), std::pair (544, 10), std::pair (544, 544) })
        setFillReference (addRect (canvas, x, y, 46, 46, 10),
                          radialGradient (canvas, { juce::Colour (0xffc9ccd0), juce::Colour (0xff4a4d52) }, 0.35, 0.35, 0.8));
}

// Maps the 512 px grille square onto the 58 by 64 thumbnail panel at (12, 20). The radius uses the
// horizontal scale alone, so the disc stays round: a speaker at (300, 300) with radius 128 becomes
// (41, 52) with radius 14.5.
Speaker thumbnailSpeaker (const Speaker& face)
{
    return { 12 + (face.x - 44) / 512 * 58, 20 + (face.y - 44) / 512 * 64, face.r / 512 * 58 };
}

void paintCabThumb (Document& document, const AssetStyle& style)
{
    auto canvas = bodyCanvas (document);
    const auto c = style.colour;

    // The dark side and the light top share their edges with the front panel, at x = 76 and y =
    // 14, which makes the flat shapes read as a box.
    setFill (addPolygon (canvas, { { 76, 14 }, { 90, 6 }, { 90, 82 }, { 76, 90 } }), c.darker (0.5f));
    setFill (addPolygon (canvas, { { 6, 14 }, { 20, 6 }, { 90, 6 }, { 76, 14 } }), c.brighter (0.2f));
    setFill (addRect (canvas, 6, 14, 70, 76, 4), c);
    setFill (addRect (canvas, 12, 20, 58, 64, 2), style.panel);
    for (const auto& speaker : speakersOf (style))
    {
        const auto disc = thumbnailSpeaker (speaker);
        setFill (addCircle (canvas, disc.x, disc.y, disc.r), black.withAlpha (0.25f));
    }
    addSheen (canvas, { 6, 14, 70, 76 }, 4, 1);
}

} // namespace quarn::ampsim::artwork
