/*
 * Looks up parts and sections by id with a linear search and supplies the shared ohm text; the
 * pointers returned lead into the vectors, so growing or erasing those can leave them dangling.
 */
#include "ampsim/schematic/Schematic.h"

namespace quarn::ampsim::schematic
{

const juce::String& ohmUnit()
{
    static const juce::String unit = juce::String::charToString ((juce::juce_wchar) 0x03a9);
    return unit;
}

Part* Description::findPart (const juce::String& id)
{
    for (auto& p : parts)
        if (p.id == id)
            return &p;
    return nullptr;
}

const Part* Description::findPart (const juce::String& id) const
{
    // The cast is sound because the search it forwards to writes nothing.
    return const_cast<Description*> (this)->findPart (id);
}

Section* Description::findSection (const juce::String& id)
{
    for (auto& s : sections)
        if (s.id == id)
            return &s;
    return nullptr;
}

const Section* Description::findSection (const juce::String& id) const
{
    return const_cast<Description*> (this)->findSection (id);
}

} // namespace quarn::ampsim::schematic
