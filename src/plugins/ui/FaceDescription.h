#pragma once

#include <JuceHeader.h>

#include <vector>

namespace quarn::plugins::ui
{

/** One control on a device face, in face units (the logical pixels of the face asset). */
struct FaceControl
{
    enum Kind : int
    {
        knob = 0,
        toggle = 1,
        selector = 2,
        footswitch = 3,
        led = 4,
        lamp = 5,
        treadle = 6
    };

    int kind = knob;
    juce::String parameterId; // empty for a control without parameter (a pilot lamp)
    float x = 0.0f;           // centre (the treadle uses its area instead)
    float y = 0.0f;
    float size = 0.0f;        // width; switches are size x 5/3 high
    juce::String asset;       // picture of the control (empty for the treadle)
    juce::String label;       // caption; empty means the parameter's name
    bool showLabel = false;
    bool inverted = false;    // an LED or lamp lit while its parameter is below 0.5
    juce::Rectangle<float> area; // the treadle's area
    juce::StringArray positions; // a selector's position names
};

/** A device's face: its picture, name plate and controls. */
struct FaceDescription
{
    juce::String assetId; // empty: the device has no face
    juce::String title;
    bool custom = false;  // a user-built device: its title is drawn even over painted artwork
    juce::Rectangle<float> namePlate;
    juce::uint32 labelColour = 0xffe8e8ea;
    juce::uint32 tint = 0x00000000;
    std::vector<FaceControl> controls;
};

} // namespace quarn::plugins::ui
