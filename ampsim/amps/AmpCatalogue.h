#pragma once

#include "ampsim/amps/AmpModel.h"
#include "plugins/Result.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quarn::ampsim
{

/** Reads one amp record (the parsed JSON of a resource) into a model. Keys of the wrong
    JSON type keep their defaults; only a record that is no object, lacks an id or a name,
    or has a channel without stages fails. */
Result<AmpModel> parseAmpRecord (const juce::var& record);

/** Reads one channel object; the model is only used for its id in the error message. */
Result<AmpModel::Channel> parseAmpChannel (const juce::var& channel, const juce::String& defaultName, const AmpModel& model);

/** Reads one stage object; never fails. */
AmpModel::Stage parseAmpStage (const juce::var& stage);

/** Replaces each of the seven values that the object gives as a number. */
ToneStackValues parseToneStackValues (const juce::var& toneStack, ToneStackValues values);

/** A tone network, absent unless "elements" is a non-empty array. */
std::optional<ToneNetwork> parseToneNetwork (const juce::var& toneNetwork);

/** The tube-set seed of a JSON number: truncated toward zero; values from 2^63 up wrap
    through the unsigned range, negative values wrap as two's complement; huge values are
    clamped to the 64-bit range first and non-finite ones give the default seed 1. */
std::uint64_t toleranceSeedFromNumber (const juce::var& number);

/** Every factory record of the index that parses, in index order. */
std::vector<AmpModel> loadFactoryAmps();

/** A copy of the cached factory catalogue; reloaded when the interface language changed. */
std::vector<AmpModel> ampCatalogue();

/** How often the cached catalogue has been (re)loaded since start. */
int ampCatalogueLoadCount();

} // namespace quarn::ampsim
