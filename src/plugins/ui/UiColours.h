#pragma once

#include <JuceHeader.h>

namespace quarn::plugins::ui
{

/** The palette every view paints with (ARGB, alpha in the top byte). Views take
    their colours from here by name; none is computed at run time. */
struct UiColours
{
    static constexpr juce::uint32 background = 0xff1a1b1e; // window, editors, canvases
    static constexpr juce::uint32 surface = 0xff222327;    // header bands, section frames, disabled knob body
    static constexpr juce::uint32 raised = 0xff2a2b30;     // buttons, menus, tooltips, enabled knob body
    static constexpr juce::uint32 field = 0xff151618;      // wells: combo boxes, meters, text displays, tuner
    static constexpr juce::uint32 border = 0xff2e2f34;     // frame lines
    static constexpr juce::uint32 outline = 0xff3c3d43;    // knob track and rim, toggle outline, scroll bar thumb
    static constexpr juce::uint32 text = 0xffe8e8ea;       // primary text, knob pointer, toggle thumb
    static constexpr juce::uint32 textDim = 0xff9a9ba3;    // captions, section titles, combo arrow
    static constexpr juce::uint32 textFaint = 0xff5c5d64;  // disabled text and pointers, faint icons
    static constexpr juce::uint32 accent = 0xff4f8cff;     // selection and "on" states
    static constexpr juce::uint32 accentSoft = 0x334f8cff; // the accent at 20 % opacity
    static constexpr juce::uint32 error = 0xffe5484d;      // nodes with problems
    static constexpr juce::uint32 changed = 0xfff5a623;    // changed parts and values, response curves
    static constexpr juce::uint32 good = 0xff30c56a;       // valid status, in tune, lower meter range
    static constexpr juce::uint32 caution = 0xffe0c341;    // near pitch, middle meter range
    static constexpr juce::uint32 warning = 0xfff08a24;    // problems, off pitch, upper meter range
    static constexpr juce::uint32 clip = 0xffe5484d;       // meter at clipping (same value as error)
    static constexpr juce::uint32 stage = 0xff2c2d32;      // floor of the microphone stage view

    /** One of the values above as a colour. */
    static juce::Colour colour (juce::uint32 argb) noexcept { return juce::Colour (argb); }
};

} // namespace quarn::plugins::ui
