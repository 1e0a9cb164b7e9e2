#pragma once

#include <JuceHeader.h>

#include <vector>

#include "plugins/Result.h"

namespace quarn::plugins::presets
{

/** The presets of a plug-in: factory presets handed over by the product, then the
    user's preset files from one folder. The current preset is the state's
    "presetName" property, so it travels with the host's project.
    Message thread only. */
class PresetManager
{
public:
    struct Entry
    {
        juce::String name;
        juce::String category;
        bool isFactory = false;
        juce::File file;  // user presets only
        juce::String xml; // factory presets only
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void presetsChanged() = 0;
    };

    /** The extension of user preset files. */
    static constexpr const char* fileExtension = ".quarnpreset";

    /** The most a preset file may hold; larger files are refused unread. */
    static constexpr juce::int64 maximumFileBytes = 8 * 1024 * 1024;

    PresetManager (juce::AudioProcessorValueTreeState& state, juce::File folder);

    void addFactoryPreset (const juce::String& name, const juce::String& category, const juce::String& xml);

    /** Parameters that loading a preset leaves as they are. */
    void setKeptParameters (juce::StringArray ids);

    /** Rebuilds the list: factory presets in the order added, then the user's
        files sorted by name (case ignored). Notifies the listeners. */
    void rescan();

    const std::vector<Entry>& presets() const { return entries; }

    juce::String currentName() const;
    int currentIndex() const;

    Result<void> load (int index);
    Result<void> next();
    Result<void> previous();
    /** Writes the live state as a user preset of that name; the name must pass `checkName`. */
    Result<void> save (const juce::String& name);

    /** A name typed for a new preset: not empty once trimmed, no path separator, no
        "..", no control character. */
    static Result<void> checkName (const juce::String& name);
    Result<void> remove (int index);

    /** The state as a preset file holds it: XML without "presetName"; empty when
        the state gives no XML. */
    juce::String stateText() const;

    /** The legal file name of a preset name, extension included. */
    static juce::String presetFileName (const juce::String& name);

    juce::File folder() const { return presetFolder; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    Result<void> loadText (const Entry& entry, const juce::String& text);
    void notify();

    juce::AudioProcessorValueTreeState& state;
    juce::StringArray keptParameters;
    juce::File presetFolder;
    std::vector<Entry> factoryEntries;
    std::vector<Entry> entries;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

} // namespace quarn::plugins::presets
