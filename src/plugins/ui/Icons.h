#pragma once

#include <JuceHeader.h>

/** Line icons in the unit square (x to the right, y downwards), stroked by
    `IconButton` and the views' own tabs; never filled. Each call returns a new path. */
namespace quarn::plugins::ui::icons
{

/** Appends an open line through the points (closed when asked) as a new sub-path. */
void polyline (juce::Path& path, std::initializer_list<juce::Point<float>> points, bool closed = false);

juce::Path back();
juce::Path folder();
juce::Path live();
juce::Path play();
juce::Path save();
juce::Path sliders();
juce::Path trash();
juce::Path undo();

// Editor: rig row and routing graph.
juce::Path row();
juce::Path graph();

// Device bar tabs: front panel and circuit.
juce::Path frontPanel();
juce::Path circuit();

// Circuit view and part inspector.
juce::Path compare();
juce::Path reset();
juce::Path fit();
juce::Path zoom (bool zoomIn);
juce::Path chassis();

} // namespace quarn::plugins::ui::icons
