/*
 * Checks where the rig's bitmaps come from: a usable file in the folder named by
 * `QUARN_RIG_ASSET_DIR` replaces the generated picture, and anything else falls back to
 * generation. Tests with a folder fill it first, then set the variable, then build the store, and
 * the variable stays set until the store is gone. Image width tells the two sources apart. The
 * last test covers the mapping from a node's type and model to its thumbnail id.
 */
#include <gtest/gtest.h>

#include "ampsim/artwork/RigAssetStore.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"

#include <sys/stat.h>

namespace
{
using quarn::ampsim::RigAssetStore;

// The side length is chosen by the caller to differ from the generated size, so the width alone
// shows which picture was used.
juce::MemoryBlock bluePng (int side)
{
    juce::Image image (juce::Image::ARGB, side, side, true);
    image.clear (image.getBounds(), juce::Colours::blue);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

TEST (RigAssetStore, ReplacementBitmapFromTheAssetFolderWins)
{
    quarn::test::TemporaryFolder folder;
    const auto png = bluePng (20);
    ASSERT_TRUE (folder.child ("knob_pointer-cream@2x.png").replaceWithData (png.getData(), png.getSize()));
    const quarn::test::ScopedEnvironment environment { { "QUARN_RIG_ASSET_DIR", folder.file().getFullPathName().toRawUTF8() } };

    RigAssetStore store;
    // The slash of the id becomes an underscore in the file name, followed by `@2x.png`. The width
    // of 20 shows that the file is used at its own size, where a generated knob is 64 units drawn
    // doubled, 128.
    const auto image = store.library.image ("knob/pointer-cream");
    EXPECT_EQ (image.getWidth(), 20);
    EXPECT_TRUE (quarn::test::pixelIs (image, 10, 10, juce::Colours::blue));
    // Other assets are still generated.
    EXPECT_EQ (store.library.image ("knob/skirt-gold").getWidth(), 128);
}

TEST (RigAssetStore, ReplacementFilesAreReadOnlyWhenRegularAndWithinTheSizeLimit)
{
    quarn::test::TemporaryFolder folder;
    const auto png = bluePng (8);
    // Grows the PNG to an exact byte count with zeros after its end, so size is the one thing that
    // changes and the picture still decodes. The total must not be below the PNG's own size, or
    // the data would be cut.
    const auto padded = [&] (juce::int64 total)
    {
        juce::MemoryBlock bytes (png);
        bytes.setSize ((size_t) total, true); // decoders stop at the image's end
        return bytes;
    };
    const auto atLimit = padded (RigAssetStore::maximumAssetFileBytes);
    const auto overLimit = padded (RigAssetStore::maximumAssetFileBytes + 1);
    ASSERT_TRUE (folder.child ("led_red-on@2x.png").replaceWithData (atLimit.getData(), atLimit.getSize()));
    ASSERT_TRUE (folder.child ("led_red-off@2x.png").replaceWithData (overLimit.getData(), overLimit.getSize()));
    // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did not
    // look at the file type first could hang here.
    ASSERT_EQ (::mkfifo (folder.child ("led_green-on@2x.png").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.child ("led_green-off@2x.png").createDirectory());
    const quarn::test::ScopedEnvironment environment { { "QUARN_RIG_ASSET_DIR", folder.file().getFullPathName().toRawUTF8() } };

    // The limit is inclusive: a file of exactly the maximum size is read in full, while one byte
    // more gives nothing instead of a shortened block.
    EXPECT_EQ (RigAssetStore::loadAssetFile ("led_red-on@2x.png").getSize(), atLimit.getSize());
    for (const char* absent : { "led_red-off@2x.png", "led_green-on@2x.png", "led_green-off@2x.png", "missing@2x.png",
                                "../led_red-on@2x.png", "", ".", ".." })
        EXPECT_EQ (RigAssetStore::loadAssetFile (absent).getSize(), 0u) << absent;

    RigAssetStore store;
    EXPECT_TRUE (store.library.hasBitmap ("led/red", "on"));
    EXPECT_FALSE (store.library.hasBitmap ("led/red", "off"));
    EXPECT_FALSE (store.library.hasBitmap ("led/green", "on"));
    EXPECT_EQ (store.library.image ("led/green", "on").getWidth(), 32); // generated instead
}

TEST (RigAssetStore, WithoutAFolderOnlyTheEmbeddedSetIsAsked)
{
    // An empty value and a null one must behave alike.
    for (const char* value : { "", (const char*) nullptr })
    {
        const quarn::test::ScopedEnvironment environment { { "QUARN_RIG_ASSET_DIR", value } };
        EXPECT_EQ (RigAssetStore::loadAssetFile ("knob_pointer-cream@2x.png").getSize(), 0u);
        EXPECT_EQ (RigAssetStore::loadAssetFile (".gitkeep").getSize(), 0u); // the embedded placeholder
        RigAssetStore store;
        EXPECT_FALSE (store.library.hasBitmap ("knob/pointer-cream"));
        EXPECT_EQ (store.library.image ("knob/pointer-cream").getWidth(), 128);
    }
}

TEST (RigAssetStore, ThumbnailIds)
{
    const RigAssetStore store;
    // Amps and cabinets build the id from the model as given, without checking it, so an empty cab
    // model yields "cab-thumb/". Pedals use the type and ignore the model. Types without a
    // thumbnail, including a known one in the wrong case, give an empty id.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "amp", "tweed-59", "amp-thumb/tweed-59" },
        { "amp", "not-in-the-manifest", "amp-thumb/not-in-the-manifest" },
        { "cab", "4x12-stack", "cab-thumb/4x12-stack" },
        { "cab", "", "cab-thumb/" },
        { "overdrive", "anything", "pedal-thumb/overdrive" },
        { "custom-pedal", "", "pedal-thumb/custom-pedal" },
        { "input", "", "" },
        { "Overdrive", "", "" },
    };
    for (const auto& [type, model, id] : cases)
        EXPECT_EQ (store.thumbnailId (type, model), juce::String (id)) << type;
}
} // namespace
