#pragma once

#include "ampsim/artwork/AssetLibrary.h"

#include <JuceHeader.h>

namespace quarn::ampsim
{

/** The program's configured asset library: the embedded manifest, replacement bitmaps
    from the folder named by QUARN_RIG_ASSET_DIR (then from the embedded bitmap set),
    and the artwork generator for everything else. Editors share one live store through
    a shared pointer. Message thread only, like the library. */
struct RigAssetStore
{
    RigAssetStore();

    RigAssetStore (const RigAssetStore&) = delete;
    RigAssetStore& operator= (const RigAssetStore&) = delete;

    /** Replacement files larger than this are treated as absent. */
    static constexpr juce::int64 maximumAssetFileBytes = 8 * 1024 * 1024;

    /** Asset id of a device's tile: "amp-thumb/" or "cab-thumb/" and the model id for
        amplifiers and cabinets, else "pedal-thumb/" and the type id when the library lists it. */
    juce::String thumbnailId (const juce::String& deviceType, const juce::String& modelId) const;

    /** Bytes of a replacement bitmap by file name (empty when none); the library's loader. */
    static juce::MemoryBlock loadAssetFile (const juce::String& fileName);

    plugins::ui::AssetLibrary library;
};

} // namespace quarn::ampsim
