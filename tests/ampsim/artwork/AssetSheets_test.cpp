/*
 * Draws the embedded manifest's non-control assets through the store's library and checks each
 * picture's size and coverage before saving it on a labelled sheet. Ids are first grouped by kind,
 * then each sheet pulls in the groups it names and hands its entries to the contact sheet helper.
 * A running count ties the sheets back to the manifest, so an asset whose kind no sheet names is
 * noticed.
 */
#include <gtest/gtest.h>

#include "PainterTestSupport.h"

#include "ContactSheet.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "support/Screenshots.h"


#include <iostream>
#include <set>

namespace
{
// Sheets of every asset but the controls (their sheet, with every state, is written by
// the control artwork test), each rendered by a fresh store so that memory stays bounded.
struct Sheet
{
    const char* name;
    std::vector<const char*> kinds;
    int columns, cellWidth, pictureHeight;
};

TEST (AssetSheets, EveryAssetIsDrawnIntoALabelledContactSheet)
{
    const Sheet sheets[] = {
        { "amp-faces", { "amp-face" }, 3, 600, 150 },
        { "amp-backs", { "amp-back" }, 3, 600, 100 },
        { "cabinets", { "cab-face" }, 6, 240, 240 },
        { "pedal-faces", { "pedal-face", "pedal-face-wide", "pedal-face-treadle", "pedal-template" }, 12, 200, 190 },
        { "thumbnails", { "amp-thumb", "cab-thumb", "pedal-thumb" }, 12, 180, 96 },
        { "surfaces", { "texture", "builder-background", "brand" }, 5, 256, 256 },
        { "node-icons", { "node-icon" }, 10, 170, 96 },
    };
    // Counted into the total below without being drawn here. A manifest kind found neither in this
    // set nor in a sheet leaves the final count short of 401.
    const std::set<juce::String> controlKinds { "knob", "knob-shadow", "switch", "lamp", "led", "footswitch" };

    const auto manifest = quarn::test::embeddedManifest();
    std::map<juce::String, juce::StringArray> idsByKind;
    int total = 0;
    for (const auto& asset : *manifest["assets"].getArray())
    {
        idsByKind[asset["kind"].toString()].add (asset["id"].toString());
        ++total;
    }
    ASSERT_EQ (total, 401);

    int drawn = 0;
    for (const auto& kind : controlKinds)
        drawn += idsByKind[kind].size();

    const auto started = juce::Time::getMillisecondCounterHiRes();
    for (const auto& sheet : sheets)
    {
        const quarn::ampsim::RigAssetStore store;
        std::vector<quarn::test::SheetEntry> entries;
        // A kind missing from the manifest yields an empty group here, so a misspelt name shows up
        // only in the final count.
        for (const char* kind : sheet.kinds)
        {
            for (const auto& id : idsByKind[kind])
            {
                // Every asset has generated artwork: no placeholder, nothing empty.
                const auto image = store.library.image (id);
                ASSERT_TRUE (image.isValid()) << id;
                const auto logical = store.library.size (id);
                // Pictures are rendered at two pixels per logical unit.
                EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (2 * logical.width, 2 * logical.height)) << id;
                int painted = 0;
                for (int y = 0; y < image.getHeight(); y += 4)
                    for (int x = 0; x < image.getWidth(); x += 4)
                        painted += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
                // Every fourth pixel in both directions is sampled, hence the division by 16. A
                // 512 x 512 picture gives 16384 samples and a limit of 327, so 328 must be
                // painted.
                EXPECT_GT (painted, image.getWidth() * image.getHeight() / 16 / 50) << id; // a fiftieth at least
                entries.push_back ({ id, {} });
            }
        }
        drawn += (int) entries.size();
        const auto picture = quarn::test::contactSheet (store.library, entries, sheet.columns, sheet.cellWidth, sheet.pictureHeight);
        EXPECT_TRUE (quarn::test::saveScreenshot (picture, sheet.name).existsAsFile()) << sheet.name;
    }
    EXPECT_EQ (drawn, 401);
    std::cout << "[ artwork  ] 369 assets and their sheets in "
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0, 2) << " s\n";
}
} // namespace
