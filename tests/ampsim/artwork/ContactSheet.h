#pragma once

// Contact sheets of assets for review: each asset drawn through the library into a
// cell, its id (and state) written under it.

#include "ampsim/artwork/AssetLibrary.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

#include <JuceHeader.h>

#include <vector>

namespace quarn::test
{

struct SheetEntry
{
    juce::String id;
    juce::String state;
};

// Every state of each asset (one empty state for kinds without states).
// The entries in rows of cells at most cellWidth wide; each picture is shown at its
// rendered pixel size, scaled down to fit the cell's picture box.

inline std::vector<SheetEntry> entriesInAllStates (const plugins::ui::AssetLibrary& library, const juce::StringArray& ids)
{
    std::vector<SheetEntry> entries;
    for (const auto& id : ids)
    {
        const auto kind = library.kindOf (id);
        if (kind && ! kind->states.isEmpty())
            for (const auto& state : kind->states)
                entries.push_back ({ id, state });
        else
            entries.push_back ({ id, {} });
    }
    return entries;
}

inline juce::Image contactSheet (const plugins::ui::AssetLibrary& library, const std::vector<SheetEntry>& entries, int columns,
                          int cellWidth, int pictureHeight)
{
    using plugins::ui::UiColours;
    constexpr int margin = 8, labelHeight = 18;
    const int rows = ((int) entries.size() + columns - 1) / columns;
    const int cellHeight = pictureHeight + labelHeight + margin;
    juce::Image sheet (juce::Image::ARGB, margin + columns * (cellWidth + margin), margin + rows * cellHeight, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (UiColours::background));

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        const int x = margin + (int) (i % (size_t) columns) * (cellWidth + margin);
        const int y = margin + (int) (i / (size_t) columns) * cellHeight;
        const auto logical = library.size (entry.id);
        const float pixelWidth = 2.0f * (float) logical.width, pixelHeight = 2.0f * (float) logical.height;
        const float scale = pixelWidth > 0 && pixelHeight > 0
                                ? juce::jmin (1.0f, (float) cellWidth / pixelWidth, (float) pictureHeight / pixelHeight)
                                : 1.0f;
        const auto box = juce::Rectangle<float> (pixelWidth * scale, pixelHeight * scale)
                             .withCentre ({ (float) x + cellWidth / 2.0f, (float) y + pictureHeight / 2.0f });
        library.draw (g, entry.id, box, entry.state);

        auto label = entry.id;
        if (entry.state.isNotEmpty())
            label << " (" << entry.state << ")";
        g.setColour (juce::Colour (UiColours::text));
        g.setFont (plugins::ui::makeFont (11.0f));
        g.drawFittedText (label, { x, y + pictureHeight + 2, cellWidth, labelHeight - 2 }, juce::Justification::centred, 1,
                          0.8f);
    }
    return sheet;
}

} // namespace quarn::test
