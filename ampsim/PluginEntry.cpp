#include <JuceHeader.h>

#include "plugins/InternalPlugin.h"

namespace
{
// Plays input to output until the rig processor takes over.
class RigShell final : public quarn::plugins::InternalPlugin
{
public:
    RigShell() : InternalPlugin (info(), {}) {}

    static Info info()
    {
        Info i;
        i.name = "Quarn Rig";
        i.category = "Gitarre";
        i.uid = 0x516e1001;
        return i;
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new RigShell();
}
