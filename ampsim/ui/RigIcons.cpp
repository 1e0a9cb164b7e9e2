/*
 * Draws the icons as paths inside a unit square with y growing downwards, so one shape can be
 * scaled to different sizes. Each function builds and returns a fresh path and shares no state
 * with the others.
 */
#include "ampsim/ui/RigIcons.h"

#include "plugins/ui/Icons.h"

#include <array>

namespace quarn::ampsim::icons
{
using plugins::ui::icons::polyline;

juce::Path plus()
{
    juce::Path p;
    polyline (p, { { 0.5f, 0.15f }, { 0.5f, 0.85f } });
    polyline (p, { { 0.15f, 0.5f }, { 0.85f, 0.5f } });
    return p;
}

juce::Path power()
{
    juce::Path p;
    // Angles run clockwise from the top in radians, so starting at 0.6 and ending 0.6 short of a
    // full turn leaves a gap of 1.2 at the top, where the stem passes through.
    p.addCentredArc (0.5f, 0.55f, 0.35f, 0.35f, 0.0f, 0.6f, juce::MathConstants<float>::twoPi - 0.6f, true);
    polyline (p, { { 0.5f, 0.1f }, { 0.5f, 0.5f } });
    return p;
}

juce::Path duplicate()
{
    juce::Path p;
    p.addRoundedRectangle (0.15f, 0.15f, 0.5f, 0.5f, 0.06f);
    p.addRoundedRectangle (0.35f, 0.35f, 0.5f, 0.5f, 0.06f);
    return p;
}

juce::Path arrange()
{
    juce::Path p;
    p.addRectangle (0.1f, 0.38f, 0.22f, 0.24f);
    p.addRectangle (0.68f, 0.14f, 0.22f, 0.24f);
    p.addRectangle (0.68f, 0.62f, 0.22f, 0.24f);
    // Both lines meet at (0.5, 0.5), so the second only has to add the lower branch.
    polyline (p, { { 0.32f, 0.5f }, { 0.5f, 0.5f }, { 0.5f, 0.26f }, { 0.68f, 0.26f } });
    polyline (p, { { 0.5f, 0.5f }, { 0.5f, 0.74f }, { 0.68f, 0.74f } });
    return p;
}

juce::Path fitAll()
{
    juce::Path p;
    constexpr float arm = 0.22f;
    // Each entry is a corner point and the directions its two arms take inwards. The first one
    // gives (0.37, 0.15), (0.15, 0.15), (0.15, 0.37).
    const std::initializer_list<std::array<float, 4>> corners { { 0.15f, 0.15f, 1.0f, 1.0f },
                                                                { 0.85f, 0.15f, -1.0f, 1.0f },
                                                                { 0.15f, 0.85f, 1.0f, -1.0f },
                                                                { 0.85f, 0.85f, -1.0f, -1.0f } };
    for (const auto& [cx, cy, dx, dy] : corners)
        polyline (p, { { cx + arm * dx, cy }, { cx, cy }, { cx, cy + arm * dy } });
    return p;
}

juce::Path magnifier (bool zoomIn)
{
    juce::Path p;
    p.addEllipse (0.14f, 0.14f, 0.5f, 0.5f);
    // The lens has its centre at 0.39 and radius 0.25, so its edge on the diagonal is near 0.57
    // and the handle starts just outside it.
    polyline (p, { { 0.58f, 0.58f }, { 0.86f, 0.86f } });
    polyline (p, { { 0.27f, 0.39f }, { 0.51f, 0.39f } });
    if (zoomIn)
        polyline (p, { { 0.39f, 0.27f }, { 0.39f, 0.51f } });
    return p;
}

juce::Path chain()
{
    juce::Path p;
    p.addRectangle (0.08f, 0.38f, 0.2f, 0.24f);
    p.addRectangle (0.4f, 0.38f, 0.2f, 0.24f);
    p.addRectangle (0.72f, 0.38f, 0.2f, 0.24f);
    polyline (p, { { 0.28f, 0.5f }, { 0.4f, 0.5f } });
    polyline (p, { { 0.6f, 0.5f }, { 0.72f, 0.5f } });
    return p;
}

juce::Path mirrored (juce::Path path)
{
    // Negating x moves the shape to the range -1 to 0, and the shift by 1 brings it back into the
    // square: 0.35 becomes 0.65.
    path.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (1.0f, 0.0f));
    return path;
}

} // namespace quarn::ampsim::icons
