#include <JuceHeader.h>

#include <cstdio>
#include <cstdlib>

#include "ampsim/AmpSimProcessor.h"
#include "common/Language.h"

namespace
{
/** The standalone program opens its window at once; with no display to open it
    on, it says so and ends with the exit code of a failure. */
void leaveStandaloneWithoutDisplay()
{
    if (! juce::JUCEApplicationBase::isStandaloneApp()
        || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        return;
    const auto message = TRANS ("Quarn Rig needs a graphical display: start it in a desktop session, "
                                "or set DISPLAY to a running X server.");
    std::fprintf (stderr, "%s\n", message.toRawUTF8());
    std::fflush (stderr);
    std::_Exit (EXIT_FAILURE);
}
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using namespace quarn::products;
    // The language is installed before anything is built, so every name made in
    // the constructors is already translated.
    auto tables = productTranslations ({ rigProductTable() });
    applyLanguage (tables);
    leaveStandaloneWithoutDisplay();
    auto* processor = new quarn::ampsim::AmpSimProcessor();
    processor->setTranslations (std::move (tables));
    return processor;
}
