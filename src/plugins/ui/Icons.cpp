/*
 * Builds icons as outlines with coordinates between 0 and 1, so that a caller can scale them to
 * any bounds. Each icon function composes a local path from the small helpers here, from JUCE's
 * own path calls or from both, and returns it by value. No state is shared between calls.
 */
#include "plugins/ui/Icons.h"

namespace quarn::plugins::ui::icons
{
// The first point starts a sub-path, so nothing joins it to what the path already holds. With
// closed set the list needs a point, because closing acts on the path's latest sub-path.
void polyline (juce::Path& p, std::initializer_list<juce::Point<float>> points, bool closed)
{
    bool first = true;
    for (auto pt : points)
    {
        if (first)
            p.startNewSubPath (pt);
        else
            p.lineTo (pt);
        first = false;
    }
    if (closed)
        p.closeSubPath();
}

namespace
{
void line (juce::Path& p, float x1, float y1, float x2, float y2) { polyline (p, { { x1, y1 }, { x2, y2 } }); }

void circle (juce::Path& p, float cx, float cy, float diameter)
{
    p.addEllipse (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter);
}

// Angles are in radians, clockwise from the top. The final true starts a new sub-path; without it
// a line would join the arc to the previous shape.
void arc (juce::Path& p, float cx, float cy, float r, float from, float to)
{
    p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
}
} // namespace

juce::Path back()
{
    juce::Path p;
    polyline (p, { { 0.65f, 0.15f }, { 0.30f, 0.50f }, { 0.65f, 0.85f } });
    return p;
}

juce::Path folder()
{
    juce::Path p;
    polyline (p, { { 0.10f, 0.25f }, { 0.40f, 0.25f }, { 0.50f, 0.35f }, { 0.90f, 0.35f }, { 0.90f, 0.80f }, { 0.10f, 0.80f } },
              true);
    return p;
}

juce::Path live()
{
    juce::Path p;
    circle (p, 0.5f, 0.5f, 0.2f);
    // The arcs are centred on the horizontal: 0.60 to 2.54 has its middle at 1.57, to the right,
    // and 3.74 to 5.68 at 4.71, to the left.
    arc (p, 0.5f, 0.5f, 0.28f, 0.60f, 2.54f);
    arc (p, 0.5f, 0.5f, 0.28f, 3.74f, 5.68f);
    arc (p, 0.5f, 0.5f, 0.44f, 0.70f, 2.44f);
    arc (p, 0.5f, 0.5f, 0.44f, 3.84f, 5.58f);
    return p;
}

juce::Path play()
{
    juce::Path p;
    polyline (p, { { 0.30f, 0.20f }, { 0.80f, 0.50f }, { 0.30f, 0.80f } }, true);
    return p;
}

juce::Path save()
{
    juce::Path p;
    p.addRoundedRectangle (0.15f, 0.15f, 0.70f, 0.70f, 0.08f);
    p.addRectangle (0.30f, 0.15f, 0.40f, 0.25f);
    p.addRectangle (0.30f, 0.60f, 0.40f, 0.25f);
    return p;
}

juce::Path sliders()
{
    juce::Path p;
    const float ys[] = { 0.25f, 0.50f, 0.75f };
    const float xs[] = { 0.34f, 0.66f, 0.44f };
    for (int i = 0; i < 3; ++i)
    {
        line (p, 0.15f, ys[i], 0.85f, ys[i]);
        circle (p, xs[i], ys[i], 0.12f);
    }
    return p;
}

juce::Path trash()
{
    juce::Path p;
    line (p, 0.15f, 0.25f, 0.85f, 0.25f);
    polyline (p, { { 0.40f, 0.25f }, { 0.40f, 0.12f }, { 0.60f, 0.12f }, { 0.60f, 0.25f } });
    polyline (p, { { 0.22f, 0.30f }, { 0.28f, 0.90f }, { 0.72f, 0.90f }, { 0.78f, 0.30f } });
    return p;
}

juce::Path undo()
{
    juce::Path p;
    p.startNewSubPath (0.30f, 0.45f);
    p.cubicTo (0.40f, 0.25f, 0.85f, 0.30f, 0.82f, 0.62f);
    line (p, 0.30f, 0.45f, 0.22f, 0.22f);
    line (p, 0.30f, 0.45f, 0.52f, 0.48f);
    return p;
}

juce::Path row()
{
    juce::Path p;
    // Boxes 0.22 wide at a pitch of 0.31 leave gaps of 0.09 and a margin of 0.08 on both sides.
    for (float x : { 0.08f, 0.39f, 0.70f })
        p.addRectangle (x, 0.36f, 0.22f, 0.28f);
    return p;
}

juce::Path graph()
{
    juce::Path p;
    circle (p, 0.14f, 0.50f, 0.16f);
    circle (p, 0.50f, 0.22f, 0.16f);
    circle (p, 0.50f, 0.78f, 0.16f);
    circle (p, 0.86f, 0.50f, 0.16f);
    // The links start and end at the sides of the circles: 0.14 plus the radius 0.08 gives x =
    // 0.22.
    line (p, 0.22f, 0.46f, 0.42f, 0.24f);
    line (p, 0.22f, 0.54f, 0.42f, 0.76f);
    line (p, 0.58f, 0.24f, 0.78f, 0.46f);
    line (p, 0.58f, 0.76f, 0.78f, 0.54f);
    return p;
}

juce::Path frontPanel()
{
    juce::Path p;
    p.addRoundedRectangle (0.04f, 0.24f, 0.92f, 0.52f, 0.08f);
    p.addEllipse (0.20f, 0.38f, 0.22f, 0.22f);
    p.addEllipse (0.58f, 0.38f, 0.22f, 0.22f);
    return p;
}

juce::Path circuit()
{
    juce::Path p;
    polyline (p, { { 0.02f, 0.50f }, { 0.20f, 0.50f }, { 0.27f, 0.28f }, { 0.39f, 0.72f }, { 0.51f, 0.28f },
                   { 0.63f, 0.72f }, { 0.73f, 0.28f }, { 0.80f, 0.50f }, { 0.98f, 0.50f } });
    return p;
}

juce::Path compare()
{
    juce::Path p;
    polyline (p, { { 0.06f, 0.82f }, { 0.22f, 0.22f }, { 0.38f, 0.82f } });
    line (p, 0.12f, 0.6f, 0.32f, 0.6f);
    line (p, 0.5f, 0.1f, 0.5f, 0.9f);
    p.startNewSubPath (0.64f, 0.22f);
    p.lineTo (0.64f, 0.82f);
    p.lineTo (0.86f, 0.82f);
    p.quadraticTo (0.98f, 0.66f, 0.84f, 0.52f);
    p.lineTo (0.64f, 0.52f);
    // The upper bowl needs its own sub-path, as the lower one has ended at the stem.
    p.startNewSubPath (0.84f, 0.52f);
    p.quadraticTo (0.94f, 0.38f, 0.82f, 0.22f);
    p.lineTo (0.64f, 0.22f);
    return p;
}

juce::Path reset()
{
    juce::Path p;
    arc (p, 0.5f, 0.52f, 0.34f, -2.2f, 2.6f);
    polyline (p, { { 0.2f, 0.06f }, { 0.22f, 0.3f }, { 0.46f, 0.26f } });
    return p;
}

juce::Path fit()
{
    juce::Path p;
    constexpr float arm = 0.24f;
    // dx and dy point from the corner inwards: the corner 0.9, 0.1 with -1, 1 gives 0.66, 0.1,
    // then the corner, then 0.9, 0.34. The first entry names std::tuple to fix the element type
    // for the other braces.
    for (auto [x, y, dx, dy] : { std::tuple { 0.1f, 0.1f, 1.0f, 1.0f }, { 0.9f, 0.1f, -1.0f, 1.0f },
                                 { 0.1f, 0.9f, 1.0f, -1.0f }, { 0.9f, 0.9f, -1.0f, -1.0f } })
        polyline (p, { { x + dx * arm, y }, { x, y }, { x, y + dy * arm } });
    return p;
}

juce::Path zoom (bool zoomIn)
{
    juce::Path p;
    p.addEllipse (0.1f, 0.1f, 0.56f, 0.56f);
    // The handle starts just outside the lens: 0.6, 0.6 is 0.31 from its centre, and the radius is
    // 0.28.
    line (p, 0.6f, 0.6f, 0.92f, 0.92f);
    line (p, 0.24f, 0.38f, 0.52f, 0.38f);
    if (zoomIn)
        line (p, 0.38f, 0.24f, 0.38f, 0.52f);
    return p;
}

juce::Path chassis()
{
    juce::Path p;
    p.addRoundedRectangle (0.06f, 0.24f, 0.88f, 0.56f, 0.08f);
    line (p, 0.5f, 0.38f, 0.5f, 0.66f);
    line (p, 0.36f, 0.52f, 0.64f, 0.52f);
    return p;
}

} // namespace quarn::plugins::ui::icons
