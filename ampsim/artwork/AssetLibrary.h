#pragma once

#include <JuceHeader.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quarn::plugins::ui
{

/** One kind of the asset manifest: its logical size and how it is drawn. */
struct AssetKind
{
    juce::String name;
    juce::String title; // German display text
    juce::int32 width = 0;
    juce::int32 height = 0;
    bool transparent = false;
    bool rotates = false;
    juce::StringArray states;
};

/** Logical width and height of an asset's kind; {0, 0} when unknown. */
struct AssetSize
{
    juce::int32 width = 0;
    juce::int32 height = 0;

    bool operator== (const AssetSize&) const = default;
};

/** Images by asset id and state, from the asset manifest.

    An image is a replacement bitmap when the loader supplies one, else the generator's
    vector drawing rendered once at twice the logical size; draw() paints a labelled
    placeholder where neither exists. Images, also missing ones, are cached for the
    library's lifetime, so the loader and the generator run at most once per file name.

    Message thread only: the caches fill without locks. */
class AssetLibrary
{
public:
    /** Bytes of a replacement bitmap by file name; empty when there is none. */
    using ImageLoader = std::function<juce::MemoryBlock (const juce::String& fileName)>;
    /** Vector artwork of (asset id, state), or null. */
    using Generator = std::function<std::unique_ptr<juce::Drawable> (const juce::String& id, const juce::String& state)>;

    /** Replacement bitmaps beyond this many pixels a side are treated as absent. */
    static constexpr int maximumBitmapSide = 4096;

    /** Text that is not JSON gives an empty library; both callbacks may be empty. */
    AssetLibrary (const juce::String& manifestText, ImageLoader imageLoader, Generator generator);

    bool contains (const juce::String& id) const;
    std::optional<AssetKind> kindOf (const juce::String& id) const;
    /** The asset's whole manifest record (void when unknown). */
    juce::var style (const juce::String& id) const;
    AssetSize size (const juce::String& id) const;

    /** The id with "/" replaced by "_", then "-" and the state when there is one, then "@2x.png". */
    static juce::String bitmapFileName (const juce::String& id, const juce::String& state);

    juce::Image bitmap (const juce::String& id, const juce::String& state = {}) const;
    bool hasBitmap (const juce::String& id, const juce::String& state = {}) const;

    /** The bitmap, else the rendered vector artwork (2W x 2H), else a null image. */
    juce::Image image (const juce::String& id, const juce::String& state = {}) const;
    bool hasImage (const juce::String& id, const juce::String& state = {}) const;

    /** The image stretched into the area (rotated about its centre by the angle), or the placeholder. */
    void draw (juce::Graphics& g, const juce::String& id, juce::Rectangle<float> area, const juce::String& state = {},
               float angleRadians = 0.0f) const;
    void drawPlaceholder (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& id,
                          const juce::String& state = {}, float angleRadians = 0.0f) const;

private:
    const AssetKind* findKind (const juce::String& id) const;

    std::map<juce::String, AssetKind> kinds;
    std::map<juce::String, juce::String> assetKinds;
    std::map<juce::String, juce::var> records;
    ImageLoader loader;
    Generator generator;
    mutable std::map<juce::String, juce::Image> bitmapCache;
    mutable std::map<juce::String, juce::Image> renderedCache;
};

/** The two label lines of a large placeholder: the id (and state), then the kind's
    title and its pixel size, for example "Kontrolllampe · 64×64 px". */
std::pair<juce::String, juce::String> placeholderLabel (const AssetKind* kind, const juce::String& id,
                                                        const juce::String& state);

/** Pixel width and height that a PNG, JPEG or GIF header declares, or none when the
    bytes are not one of these formats or the header is cut short. */
std::optional<juce::Point<int>> declaredImageSize (const void* data, size_t size);

} // namespace quarn::plugins::ui
