/*
 * Reads the asset manifest into lookup tables and supplies, caches and draws the picture for an
 * asset id and state. A lookup goes from the id to its kind's name and from there to the kind. A
 * picture request tries the replacement bitmap first and then the generated drawing, each with its
 * own cache under the same file name. Drawing falls back to a placeholder whose look depends on
 * the kind, the area and the state.
 */
#include "ampsim/artwork/AssetLibrary.h"

#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

namespace quarn::plugins::ui
{

namespace
{
// The caller must make sure that the bytes exist. At most 4 fit into the result; the two bytes
// 0x01 0x02 give 258.
juce::uint32 bigEndian (const juce::uint8* p, int bytes)
{
    juce::uint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// Walks the JPEG segments from the one after the two-byte start marker, which the caller has
// already checked, up to the first frame header. The loop condition guarantees that the marker and
// a two-byte length can be read.
std::optional<juce::Point<int>> jpegSize (const juce::uint8* p, size_t size)
{
    size_t at = 2;
    while (at + 4 <= size)
    {
        if (p[at] != 0xff)
            return std::nullopt;
        const auto marker = p[at + 1];
        // Advances by one byte only, because the second 0xff may itself begin the real marker.
        if (marker == 0xff) // fill byte
        {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) // markers without a length
        {
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) // image data before any frame header
            return std::nullopt;

        const auto length = (size_t) bigEndian (p + at + 2, 2);
        // The codes 0xc4, 0xc8 and 0xcc lie inside the range of frame headers but mark other
        // segments, so their bytes hold no picture size.
        const bool frameHeader = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frameHeader)
        {
            // The size fields end at byte at + 8, so 9 bytes must be there. The smallest usable
            // length is 7: two for the length itself, one for the precision and two each for
            // height and width.
            if (at + 9 > size || length < 7)
                return std::nullopt;
            // JPEG stores the height before the width, hence the swapped offsets.
            return juce::Point<int> ((int) bigEndian (p + at + 7, 2), (int) bigEndian (p + at + 5, 2));
        }
        if (length < 2)
            return std::nullopt;
        // The length counts its own two bytes but not the marker's two: a length of 16 moves on by
        // 18. A position past the end stops the loop and gives no size.
        at += 2 + length;
    }
    return std::nullopt;
}

// Matches by prefix, so all kinds of a family share a colour. An empty name, as used for an
// unknown asset, gets the last colour.
juce::Colour placeholderColour (const juce::String& kindName)
{
    if (kindName.startsWith ("amp"))
        return juce::Colour (0xffc08a3e);
    if (kindName.startsWith ("pedal"))
        return juce::Colour (0xff4f8cff);
    if (kindName.startsWith ("cab"))
        return juce::Colour (0xff8e8e93);
    if (kindName.startsWith ("node") || kindName.startsWith ("builder"))
        return juce::Colour (0xff30c56a);
    return juce::Colour (0xffb070e0);
}
} // namespace

std::optional<juce::Point<int>> declaredImageSize (const void* data, size_t size)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    if (p == nullptr)
        return std::nullopt;

    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    // The width starts at byte 16, after the 8-byte signature, the chunk length and the chunk
    // name, and the height ends at byte 23. The limit keeps values above the int range from
    // turning negative in the cast.
    if (size >= 24 && std::memcmp (p, pngSignature, 8) == 0 && std::memcmp (p + 12, "IHDR", 4) == 0)
        return juce::Point<int> ((int) juce::jmin (bigEndian (p + 16, 4), 0x7fffffffu),
                                 (int) juce::jmin (bigEndian (p + 20, 4), 0x7fffffffu));

    // GIF stores the low byte first, so bigEndian does not fit here: the bytes 0x40 0x01 mean 320.
    if (size >= 10 && (std::memcmp (p, "GIF87a", 6) == 0 || std::memcmp (p, "GIF89a", 6) == 0))
        return juce::Point<int> (p[6] | (p[7] << 8), p[8] | (p[9] << 8));

    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8)
        return jpegSize (p, size);

    return std::nullopt;
}

// The size is doubled to match the pixel size that image() renders. Without a kind the title is
// left out and the size reads 0×0.
std::pair<juce::String, juce::String> placeholderLabel (const AssetKind* kind, const juce::String& id,
                                                        const juce::String& state)
{
    auto heading = id;
    if (state.isNotEmpty())
        heading << " (" << state << ")";
    juce::String detail;
    if (kind != nullptr)
        detail << kind->title << " " << juce::String::charToString (0x00b7) << " ";
    const int width = kind != nullptr ? kind->width : 0, height = kind != nullptr ? kind->height : 0;
    detail << juce::String (2 * width) << juce::String::charToString (0x00d7) << juce::String (2 * height) << " px";
    return { heading, detail };
}

AssetLibrary::AssetLibrary (const juce::String& manifestText, ImageLoader imageLoader, Generator drawableGenerator)
    : loader (std::move (imageLoader)), generator (std::move (drawableGenerator))
{
    juce::var manifest;
    // The callbacks are already stored at this point, so a library without a readable manifest can
    // still return replacement bitmaps.
    if (juce::JSON::parse (manifestText, manifest).failed())
        return;

    if (auto* kindObject = manifest["kinds"].getDynamicObject())
    {
        for (const auto& member : kindObject->getProperties())
        {
            AssetKind kind;
            const auto& record = member.value;
            kind.name = member.name.toString();
            kind.title = record["title"].toString();
            kind.width = (juce::int32) record["width"];
            kind.height = (juce::int32) record["height"];
            kind.transparent = (bool) record["transparent"];
            kind.rotates = (bool) record["rotates"];
            if (const auto* states = record["states"].getArray())
                for (const auto& state : *states)
                    kind.states.add (state.toString());
            kinds[kind.name] = kind;
        }
    }

    // The kind's name is stored unchecked, so contains() can be true for an asset for which
    // kindOf() is empty. When an id occurs twice, the later entry replaces the earlier one.
    if (const auto* assets = manifest["assets"].getArray())
    {
        for (const auto& asset : *assets)
        {
            const auto id = asset["id"].toString();
            assetKinds[id] = asset["kind"].toString();
            records[id] = asset;
        }
    }
}

// The pointer leads into the kinds map, which is filled only by the constructor, so it stays valid
// while the library exists. Null means that the id or its kind is unknown.
const AssetKind* AssetLibrary::findKind (const juce::String& id) const
{
    const auto asset = assetKinds.find (id);
    if (asset == assetKinds.end())
        return nullptr;
    const auto kind = kinds.find (asset->second);
    return kind != kinds.end() ? &kind->second : nullptr;
}

bool AssetLibrary::contains (const juce::String& id) const
{
    return assetKinds.count (id) > 0;
}

std::optional<AssetKind> AssetLibrary::kindOf (const juce::String& id) const
{
    if (const auto* kind = findKind (id))
        return *kind;
    return std::nullopt;
}

// Copies of a var share the same underlying object, so callers should treat the record as
// read-only: a change to it would show up in the library too.
juce::var AssetLibrary::style (const juce::String& id) const
{
    const auto record = records.find (id);
    return record != records.end() ? record->second : juce::var();
}

AssetSize AssetLibrary::size (const juce::String& id) const
{
    if (const auto* kind = findKind (id))
        return { kind->width, kind->height };
    return {};
}

juce::String AssetLibrary::bitmapFileName (const juce::String& id, const juce::String& state)
{
    auto name = id.replaceCharacter ('/', '_');
    if (state.isNotEmpty())
        name << "-" << state;
    return name + "@2x.png";
}

// Does not look the id up in the manifest; only the file name decides. A null image found in the
// cache means that an earlier attempt gave nothing usable, and it is returned without asking the
// loader again.
juce::Image AssetLibrary::bitmap (const juce::String& id, const juce::String& state) const
{
    const auto fileName = bitmapFileName (id, state);
    if (const auto cached = bitmapCache.find (fileName); cached != bitmapCache.end())
        return cached->second;

    juce::Image decoded;
    if (loader)
    {
        const auto bytes = loader (fileName);
        // Replacement files are outside input: only images of a bounded size are decoded.
        if (bytes.getSize() > 4)
        {
            // Checks the declared size before decoding, so that a small file cannot demand a huge
            // pixel buffer. Data in formats that declaredImageSize does not recognise is dropped
            // here as well.
            const auto declared = declaredImageSize (bytes.getData(), bytes.getSize());
            if (declared && declared->x > 0 && declared->y > 0 && declared->x <= maximumBitmapSide
                && declared->y <= maximumBitmapSide)
            {
                decoded = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
                // The decoder reads the size on its own, so the limit is applied to its result
                // too.
                if (decoded.getWidth() > maximumBitmapSide || decoded.getHeight() > maximumBitmapSide)
                    decoded = {};
            }
        }
    }
    bitmapCache[fileName] = decoded;
    return decoded;
}

bool AssetLibrary::hasBitmap (const juce::String& id, const juce::String& state) const
{
    return bitmap (id, state).isValid();
}

juce::Image AssetLibrary::image (const juce::String& id, const juce::String& state) const
{
    if (auto found = bitmap (id, state); found.isValid())
        return found;

    const auto fileName = bitmapFileName (id, state);
    if (const auto cached = renderedCache.find (fileName); cached != renderedCache.end())
        return cached->second;

    const auto logical = size (id);
    juce::Image rendered;
    // An unknown asset has the size {0, 0} and is never rendered. The null image is then cached
    // like a finished one.
    if (generator && logical.width > 0 && logical.height > 0)
    {
        if (auto drawable = generator (id, state))
        {
            // The image starts out cleared, so parts that the drawing leaves open stay
            // transparent. The scale below must match the factor 2 used here.
            rendered = juce::Image (juce::Image::ARGB, 2 * logical.width, 2 * logical.height, true);
            juce::Graphics g (rendered);
            drawable->draw (g, 1.0f, juce::AffineTransform::scale (2.0f));
        }
    }
    renderedCache[fileName] = rendered;
    return rendered;
}

bool AssetLibrary::hasImage (const juce::String& id, const juce::String& state) const
{
    return image (id, state).isValid();
}

void AssetLibrary::draw (juce::Graphics& g, const juce::String& id, juce::Rectangle<float> area,
                         const juce::String& state, float angleRadians) const
{
    const auto picture = image (id, state);
    if (! picture.isValid())
    {
        drawPlaceholder (g, area, id, state, angleRadians);
        return;
    }

    // Restores the caller's transform and resampling quality on return.
    juce::Graphics::ScopedSaveState saved (g);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (angleRadians != 0.0f)
        g.addTransform (juce::AffineTransform::rotation (angleRadians, area.getCentreX(), area.getCentreY()));
    g.drawImage (picture, area, juce::RectanglePlacement::stretchToFit, false);
}

// Chooses between three looks: a round cap with a pointer for rotating kinds, a plain box when
// either side is below 60, and otherwise a hatched panel with a label. Only the first one uses the
// angle.
void AssetLibrary::drawPlaceholder (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& id,
                                    const juce::String& state, float angleRadians) const
{
    juce::Graphics::ScopedSaveState saved (g);
    const auto* kind = findKind (id);
    const auto colour = placeholderColour (kind != nullptr ? kind->name : juce::String());
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (kind != nullptr && kind->rotates)
    {
        g.addTransform (juce::AffineTransform::rotation (angleRadians, area.getCentreX(), area.getCentreY()));
        const float inset = 0.08f * w;
        const juce::Rectangle<float> cap (x + inset, y + inset, juce::jmax (0.0f, w - 2 * inset),
                                          juce::jmax (0.0f, h - 2 * inset));
        g.setColour (colour.withAlpha (0.35f));
        g.fillEllipse (cap);
        g.setColour (colour);
        g.drawEllipse (cap, 1.5f);
        // Drawn straight up from the centre; the transform set above turns it, so an angle of 0
        // points to the top.
        g.drawLine (cap.getCentreX(), cap.getCentreY(), cap.getCentreX(), cap.getY() + 2.0f, 2.5f);
        return;
    }

    if (w < 60.0f || h < 60.0f)
    {
        const juce::Rectangle<float> box (x + 1, y + 1, juce::jmax (0.0f, w - 2), juce::jmax (0.0f, h - 2));
        const bool lit = state == "on" || state == "down";
        g.setColour (lit ? colour : colour.withAlpha (0.25f));
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (colour);
        g.drawRoundedRectangle (box, 3.0f, 1.0f);
        if (state == "up" || state == "down")
        {
            // The sign of s flips the triangle. With w = 40, "up" gives s = -10 and d = -5, so the
            // base lies at cy + 5 and the tip at cy - 5; "down" swaps the two.
            const float s = (state == "up" ? -1.0f : 1.0f) * w / 4.0f, d = s / 2.0f;
            const float cx = area.getCentreX(), cy = area.getCentreY();
            juce::Path triangle;
            triangle.addTriangle (cx - std::abs (s), cy - d, cx + std::abs (s), cy - d, cx, cy + d);
            g.setColour (juce::Colour (UiColours::text));
            g.fillPath (triangle);
        }
        return;
    }

    g.setColour (colour.withAlpha (0.12f));
    g.fillRoundedRectangle (area, 6.0f);
    {
        // The inner scope ends the clipping before the outline is drawn.
        juce::Graphics::ScopedSaveState hatch (g);
        g.reduceClipRegion (area.toNearestInt());
        g.setColour (colour.withAlpha (0.18f));
        // Each line moves h to the right while it rises by h, so the first one must start at x - h
        // to reach the upper left corner. The clip region cuts off what sticks out.
        for (float u = x - h; u < x + w; u += 14.0f)
            g.drawLine (u, y + h, u + h, y, 1.0f);
    }

    juce::Path outline, dashed;
    outline.addRoundedRectangle (x + 1, y + 1, juce::jmax (0.0f, w - 2), juce::jmax (0.0f, h - 2), 6.0f);
    const float dashes[] = { 6.0f, 4.0f };
    // The dashes come back as a closed shape, which is why the outline is filled and not stroked.
    juce::PathStrokeType (1.5f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (colour);
    g.fillPath (dashed);

    // The text is laid out from the bottom up. With h = 100 the font height is 10, inner is 92 and
    // the lines are 13 and 14 high, so the detail starts at y + 83 and the heading at y + 69. The
    // jmin calls make the heading give way first when space runs out.
    const float fontHeight = juce::jlimit (9.0f, 13.0f, h * 0.1f);
    const float inner = juce::jmax (0.0f, h - 8);
    const float line2Height = juce::jmin (inner, 1.3f * fontHeight);
    const float line1Height = juce::jmin (inner - line2Height, 1.4f * fontHeight);
    const float columnX = x + 8, columnWidth = juce::jmax (0.0f, w - 16);
    const float line2Top = y + 4 + inner - line2Height;
    const auto line2 = juce::Rectangle<float> (columnX, line2Top, columnWidth, line2Height).toNearestInt();
    const auto line1 = juce::Rectangle<float> (columnX, line2Top - line1Height, columnWidth, line1Height).toNearestInt();

    const auto [heading, detail] = placeholderLabel (kind, id, state);

    g.setFont (makeFont (fontHeight, true));
    g.setColour (juce::Colour (UiColours::text).withAlpha (0.7f));
    g.drawFittedText (heading, line1, juce::Justification::bottomLeft, 1);
    g.setFont (makeFont (0.9f * fontHeight));
    g.setColour (juce::Colour (UiColours::textDim).withAlpha (0.8f));
    g.drawFittedText (detail, line2, juce::Justification::bottomLeft, 1);
}

} // namespace quarn::plugins::ui
