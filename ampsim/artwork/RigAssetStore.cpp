/*
 * Connects the asset library to its sources: the manifest built into the program, a loader for
 * bitmap files and the generator that draws an asset. The loader tries the folder named by the
 * environment variable first and then the embedded bitmaps, and reports a miss as an empty block.
 */
#include "ampsim/artwork/RigAssetStore.h"

#include "ampsim/artwork/ArtworkGenerator.h"
#include "plugins/FileReading.h"

#include "AssetBinaryData.h"
#include "BinaryData.h"

namespace quarn::ampsim
{

namespace
{
juce::String embeddedManifest()
{
    int size = 0;
    if (const char* data = BinaryData::getNamedResource ("assets_manifest_json", size))
        return juce::String::fromUTF8 (data, size);
    return {};
}

// A replacement file is read only when it is a regular file within the size limit
// whose name stays inside the folder; anything else counts as missing.
juce::MemoryBlock readReplacementFile (const juce::File& folder, const juce::String& fileName)
{
    // Both separators are refused on every platform, since getChildFile would otherwise follow
    // them out of the folder.
    if (fileName.isEmpty() || fileName.containsAnyOf ("/\\") || fileName == "." || fileName == "..")
        return {};
    if (auto bytes = plugins::readRegularFile (folder.getChildFile (fileName), (size_t) RigAssetStore::maximumAssetFileBytes))
        return std::move (*bytes);
    return {};
}
} // namespace

// The generator callback holds this store's address and reads the member being built, so it must
// not run before the library is complete, and the store must not be copied or moved.
RigAssetStore::RigAssetStore()
    : library (embeddedManifest(), &RigAssetStore::loadAssetFile,
               [this] (const juce::String& id, const juce::String& state)
               { return generateAssetDrawable (library, id, state); })
{
}

juce::MemoryBlock RigAssetStore::loadAssetFile (const juce::String& fileName)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QUARN_RIG_ASSET_DIR", {});
    // Read on each call. A relative folder is resolved against the working directory; an empty or
    // unreadable file falls through to the embedded set.
    if (folder.isNotEmpty())
        if (auto bytes = readReplacementFile (juce::File::getCurrentWorkingDirectory().getChildFile (folder), fileName);
            bytes.getSize() > 0)
            return bytes;

    for (int i = 0; i < AssetBinaryData::namedResourceListSize; ++i)
    {
        // Resource names are altered to be valid identifiers, so the match is made on the original
        // file name.
        const char* name = AssetBinaryData::namedResourceList[i];
        const char* original = AssetBinaryData::getNamedResourceOriginalFilename (name);
        if (original != nullptr && fileName == original)
        {
            int size = 0;
            const char* data = AssetBinaryData::getNamedResource (name, size);
            return data != nullptr && size > 0 ? juce::MemoryBlock (data, (size_t) size) : juce::MemoryBlock();
        }
    }
    return {};
}

// Only the last case is checked against the library; amplifier and cabinet ids are returned even
// if unlisted.
juce::String RigAssetStore::thumbnailId (const juce::String& deviceType, const juce::String& modelId) const
{
    if (deviceType == "amp")
        return "amp-thumb/" + modelId;
    if (deviceType == "cab")
        return "cab-thumb/" + modelId;
    const auto id = "pedal-thumb/" + deviceType;
    return library.contains (id) ? id : juce::String();
}

} // namespace quarn::ampsim
