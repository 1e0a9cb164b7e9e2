#include <JuceHeader.h>

#include "ampsim/AmpSimProcessor.h"
#include "common/Language.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using namespace quarn::products;
    // The language is installed before anything is built, so every name made in
    // the constructors is already translated.
    auto tables = productTranslations ({ rigProductTable() });
    applyLanguage (tables);
    auto* processor = new quarn::ampsim::AmpSimProcessor();
    processor->setTranslations (std::move (tables));
    return processor;
}
