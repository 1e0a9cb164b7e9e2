#pragma once

#include <JuceHeader.h>

#include <mutex>

namespace quarn::ampsim
{

/** Content built from embedded records with translated texts, kept once per
    process and built again when the language changes (seen through the
    translation of a marker text). Safe to use from several threads. */
template <typename Content>
class LanguageFollowingCache
{
public:
    /** The content, loaded by `load()` on first use and after a language change. */
    template <typename Load>
    Content get (Load&& load)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto marker = TRANS ("Channel 1");
        if (! loaded || marker != lastMarker)
        {
            content = load();
            lastMarker = marker;
            loaded = true;
            ++loads;
        }
        return content;
    }

    /** How often the content was built. */
    int loadCount() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return loads;
    }

private:
    mutable std::mutex lock;
    bool loaded = false;
    juce::String lastMarker;
    Content content {};
    int loads = 0;
};

} // namespace quarn::ampsim
