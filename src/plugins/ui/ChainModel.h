#pragma once

#include <JuceHeader.h>

#include <functional>
#include <vector>

namespace quarn::plugins::ui
{

/** One tile of the chain view: a device, or an insertion point ("+stomps",
    "+post") where a device can be added. */
struct ChainItem
{
    juce::String id;
    juce::String name;
    juce::String description;
    juce::RangedAudioParameter* bypass = nullptr;
    bool removable = false;
    bool movable = false;
    bool insertionPoint = false;
    bool selected = false;
    std::function<void (juce::Graphics&, juce::Rectangle<float>)> paintPicture;
};

/** One entry of the chain view's menu of devices to insert. */
struct ChainChoice
{
    juce::String id;
    juce::String name;
};

/** What the chain view shows and edits. Message thread only. */
class ChainModel
{
public:
    virtual ~ChainModel() = default;

    virtual std::vector<ChainItem> getChainItems() const = 0;

    /** The devices that can be inserted at an insertion point. */
    virtual std::vector<ChainChoice> addableDevices (const juce::String& point) const = 0;

    virtual void insertDevice (const juce::String& point, const juce::String& deviceId) = 0;
    virtual void removeDevice (const juce::String& deviceId) = 0;

    /** Moves a device to the tile index `position` of the getChainItems list. */
    virtual void moveDevice (const juce::String& deviceId, int position) = 0;

    virtual void selectDevice (const juce::String& deviceId) = 0;
};

} // namespace quarn::plugins::ui
