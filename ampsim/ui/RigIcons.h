#pragma once

#include <JuceHeader.h>

/** Line icons of the rig views in the unit square (stroked, never filled), beside
    the shared set of `plugins::ui::icons`. Each call returns a new path. */
namespace quarn::ampsim::icons
{

/** A plus: insert or add. */
juce::Path plus();

/** The power symbol of a device's on/off switch: an open ring and a stem. */
juce::Path power();

// The routing view's toolbar.
juce::Path duplicate();
juce::Path arrange();
juce::Path fitAll();
juce::Path magnifier (bool zoomIn);
juce::Path chain();

/** A path mirrored left to right within the unit square. */
juce::Path mirrored (juce::Path path);

} // namespace quarn::ampsim::icons
