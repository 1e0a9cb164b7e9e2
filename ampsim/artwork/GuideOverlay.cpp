/*
 * Adds a layer of designer's marks over an artwork: dashed zones to keep free or fill, outlines
 * where controls will sit, and captions. The asset kind chooses the fixed zones, while
 * GuideOptions supplies the title area and the controls, which are drawn last. The marks also
 * carry their meaning as data attributes, so it can be read from the file without interpreting the
 * drawing. For pedal faces, guideOptionsForPedalFace proposes such options from the library entry.
 */
#include "ampsim/artwork/GuideOverlay.h"

#include "ampsim/artwork/AssetLibrary.h"
#include "ampsim/artwork/Painters.h"

#include <cmath>

namespace quarn::ampsim
{

namespace artwork
{

namespace
{
const juce::String dataAttribute ("data-");

// Finds the layer by its id or creates it at the end of the root, which puts it above what is
// already drawn. A second call on the same document appends to the existing layer and does not
// clear it.
juce::XmlElement& guideLayer (Document& document)
{
    if (auto* existing = document.root->getChildByAttribute ("id", "guide"))
        return *existing;
    auto* layer = document.root->createNewChildElement ("g");
    layer->setAttribute ("id", "guide");
    return *layer;
}

void cross (Canvas& canvas, double x, double y, double arm, double width)
{
    setStroke (addLine (canvas, x - arm, y, x + arm, y), guideColour(), width);
    setStroke (addLine (canvas, x, y - arm, x, y + arm), guideColour(), width);
}

// Insets the frame by m on all four sides, hence the 2 * m taken from width and height.
void contentMargin (Canvas& canvas, double w, double h, double m)
{
    auto& frame = setDashArray (setStroke (addRect (canvas, m, m, w - 2 * m, h - 2 * m), zoneColour(), 1), 4, 3);
    frame.setAttribute (dataAttribute + "zone", "content");
    frame.setAttribute (dataAttribute + "note", "keep the object inside, margin transparent");
}

// Gives the word written to the "kind" attribute. A value outside the list gives an empty string.
juce::String controlKindName (int kind)
{
    switch (kind)
    {
        case plugins::ui::FaceControl::knob: return "knob";
        case plugins::ui::FaceControl::toggle: return "toggle";
        case plugins::ui::FaceControl::selector: return "selector";
        case plugins::ui::FaceControl::footswitch: return "footswitch";
        case plugins::ui::FaceControl::led: return "led";
        case plugins::ui::FaceControl::lamp: return "lamp";
        case plugins::ui::FaceControl::treadle: return "treadle";
        default: return {};
    }
}
} // namespace

juce::Colour guideColour()
{
    return juce::Colour (0xff00d0ff);
}

juce::Colour zoneColour()
{
    return juce::Colour (0xffff2d6f);
}

// Draws a tinted, dashed box with its label inside the top left corner. Zone and note are stored
// as separate attributes, while the visible label joins them as "zone: note", or shows the zone
// alone when the note is empty.
void addGuideZone (Canvas& canvas, juce::Rectangle<float> area, const juce::String& zone, const juce::String& note)
{
    auto& box = setDashArray (setStroke (setFill (addRect (canvas, area), zoneColour().withAlpha (0.08f)), zoneColour(), 1), 6, 4);
    box.setAttribute (dataAttribute + "zone", zone);
    box.setAttribute (dataAttribute + "note", note);
    addText (canvas, area.getX() + 3, area.getY() + 10, note.isNotEmpty() ? zone + ": " + note : zone, 8, zoneColour(), "start",
             false);
}

void addControlGuides (Canvas& canvas, const GuideOptions& options)
{
    // Empty options have an empty title area and no controls, so the whole method then draws
    // nothing.
    if (options.titleArea.getWidth() > 0 && options.titleArea.getHeight() > 0)
        addGuideZone (canvas, options.titleArea, "title",
                      options.lettering.isNotEmpty() ? "name lettering allowed: " + options.lettering : juce::String ("name set by code"));

    for (const auto& control : options.controls)
    {
        // A control without a caption in the map is labelled with its parameter id.
        const auto label = options.labels.find (control.parameterId);
        const auto caption = label != options.labels.end() ? label->second : control.parameterId;
        const auto kind = controlKindName (control.kind);

        // A treadle is described by its area and not by a centre and size, so it gets a plain
        // dashed box and skips the steps below, including the asset attribute.
        if (control.kind == plugins::ui::FaceControl::treadle)
        {
            auto& mark = setDashArray (setStroke (addRect (canvas, control.area), guideColour(), 1.5), 3, 4);
            mark.setAttribute (dataAttribute + "control", control.parameterId);
            mark.setAttribute (dataAttribute + "kind", kind);
            continue;
        }

        const bool isSwitch = control.kind == plugins::ui::FaceControl::toggle || control.kind == plugins::ui::FaceControl::selector;
        // Switch art is 3 wide to 5 high and size means its width, so a size of 24 gives a box of
        // 24 by 40. Round controls use size as their diameter.
        const double height = isSwitch ? control.size * 5.0 / 3.0 : control.size;
        auto& mark = isSwitch ? addRect (canvas, control.x - control.size / 2.0, control.y - height / 2, control.size, height, 3)
                              : addCircle (canvas, control.x, control.y, control.size / 2.0);
        setStroke (setFill (mark, guideColour().withAlpha (0.12f)), guideColour(), 1.5);
        mark.setAttribute (dataAttribute + "control", control.parameterId);
        mark.setAttribute (dataAttribute + "kind", kind);
        mark.setAttribute (dataAttribute + "asset", control.asset);
        // Size is written for the round controls alone.
        if (! isSwitch)
            mark.setAttribute (dataAttribute + "size", formatNumber (control.size));

        cross (canvas, control.x, control.y, 4, 1);
        // LEDs, lamps and footswitches get a mark and a cross but no caption. The text is placed
        // 11 px below the lower edge of the mark.
        if (isSwitch || control.kind == plugins::ui::FaceControl::knob)
            addText (canvas, control.x, control.y + height / 2 + 11, caption, 9, guideColour(), "middle", false);
    }
}

// Chooses the fixed marks by kind. A kind that matches no branch gets no fixed marks but still
// shows the title and controls from the options.
void addGuideOverlay (Document& document, const juce::String& kind, const juce::var& asset, const GuideOptions& options)
{
    // Drawing into the guide group and not the body canvas keeps the marks apart from the artwork.
    Canvas canvas { &guideLayer (document), document.adder() };
    const float w = (float) document.width, h = (float) document.height;

    if (kind == "amp-face")
    {
        addGuideZone (canvas, { 0, 0, w, 24 }, "covering", "visible tolex/tweed, 24 px");
        addGuideZone (canvas, { 0, h - 24, w, 24 }, "covering", "visible tolex/tweed, 24 px");
        addGuideZone (canvas, { 300, 120, 850, 110 }, "controls", "keep free, code places knobs on y = 170");
    }
    else if (kind == "amp-back")
    {
        addGuideZone (canvas, { 0, 60, w, 100 }, "controls", "keep free for jacks and switches");
    }
    else if (kind.startsWith ("pedal-face"))
    {
        // For the plain faces the zones come as knobs, title and footswitch; for the treadle face
        // the first one is the treadle. The title zone is not drawn in this branch, because the
        // title area arrives with the options.
        const auto zones = pedalZones (kind, w);
        if (kind == "pedal-face-treadle")
        {
            addGuideZone (canvas, zones[0], "treadle", "part of the image");
            // This 24 px box is centred on (w - 24, 24), the spot where guideOptionsForPedalFace
            // puts the treadle's LED. Move both together.
            addGuideZone (canvas, { w - 36, 12, 24, 24 }, "led", "keep free");
        }
        else
        {
            addGuideZone (canvas, zones[0], "knobs", "keep free");
            addGuideZone (canvas, zones[2], "footswitch", "keep free, code places LED and footswitch");
        }
    }
    else if (kind == "pedal-template")
    {
        // The template borrows the zones of the plain pedal face, so it asks for them under that
        // kind's name and not its own.
        const auto zones = pedalZones ("pedal-face", w);
        addGuideZone (canvas, zones[0], "knobs", "keep free");
        addGuideZone (canvas, zones[1], "title", "name set by code, tinted by code");
        addGuideZone (canvas, zones[2], "footswitch", "keep free");
    }
    else if (kind == "cab-face")
    {
        for (const auto& speaker : speakersOf (parseAssetStyle (asset)))
        {
            // The same speaker list drives the painted cones, so ring and cone share a centre. The
            // "size" attribute holds the diameter, twice the radius.
            auto& ring = setDashArray (setStroke (addCircle (canvas, speaker.x, speaker.y, speaker.r), guideColour(), 1.5), 6, 4);
            ring.setAttribute (dataAttribute + "speaker", formatNumber (speaker.x) + "," + formatNumber (speaker.y));
            ring.setAttribute (dataAttribute + "size", formatNumber (2 * speaker.r));
            cross (canvas, speaker.x, speaker.y, 10, 1.5);
            addText (canvas, speaker.x, speaker.y + 22, "speaker centre (mic target)", 11, guideColour(), "middle", false);
        }
    }
    else if (kind == "knob")
    {
        const double c = w / 2;
        cross (canvas, c, c, 6, 1);
        // Returns a point on a circle of radius 30 as path text. Since y grows downwards, 135
        // degrees lies at the lower left and 45 degrees at the lower right.
        const auto at = [c] (double degrees)
        {
            const double a = juce::degreesToRadians (degrees);
            return formatNumber (c + 30 * std::cos (a)) + " " + formatNumber (c + 30 * std::sin (a));
        };
        // The flags "1 1" take the long way round, clockwise over the top, which gives the 270
        // degree travel. With c = 32 the arc runs from about (10.8, 53.2) to (53.2, 53.2).
        auto& arc = setDashArray (setStroke (addPath (canvas, "M" + at (135) + " A30 30 0 1 1 " + at (45)), zoneColour(), 1), 3, 3);
        arc.setAttribute (dataAttribute + "note", "rotated by code -135..+135 degrees, pointer must face up");
    }
    else if (kind == "amp-thumb" || kind == "node-icon")
        contentMargin (canvas, w, h, 8);
    else if (kind == "cab-thumb")
        contentMargin (canvas, w, h, 6);
    else if (kind == "pedal-thumb")
        contentMargin (canvas, w, h, 4);
    else if (kind == "texture" || kind == "builder-background")
    {
        // Marks the full edge of the tile, with no margin, because the artwork has to run on
        // across it.
        auto& tile = setDashArray (setStroke (addRect (canvas, 0, 0, w, h), zoneColour(), 2), 8, 6);
        tile.setAttribute (dataAttribute + "zone", "tile");
        tile.setAttribute (dataAttribute + "note", "seamless: edges must match");
    }

    addControlGuides (canvas, options);
}

} // namespace artwork

// Builds a typical layout from the face's width and kind. Parameter ids take the last part of the
// asset id, as in "name.knob1".
GuideOptions guideOptionsForPedalFace (const plugins::ui::AssetLibrary& library, const juce::String& id)
{
    const auto kind = library.kindOf (id);
    if (! kind || ! kind->name.startsWith ("pedal-face"))
        return {};

    using plugins::ui::FaceControl;
    GuideOptions options;
    options.lettering = library.style (id)["subject"].toString();
    const auto name = id.fromLastOccurrenceOf ("/", false, false);
    const float w = (float) kind->width;
    // Appends a control and returns a pointer into the vector. The next append may move the
    // storage, so use the pointer at once, as the treadle does to set its area.
    const auto control = [&] (int controlKind, const juce::String& parameter, float x, float y, float size, const char* asset)
    {
        FaceControl c;
        c.kind = controlKind;
        c.parameterId = parameter;
        c.x = x;
        c.y = y;
        c.size = size;
        c.asset = asset;
        options.controls.push_back (c);
        return &options.controls.back();
    };

    if (kind->name == "pedal-face-treadle")
    {
        options.titleArea = { 10, 345, w - 20, 30 };
        control (FaceControl::treadle, name + ".position", 0, 0, 48, "")->area = { 20, 40, w - 40, 300 };
        control (FaceControl::led, name + ".bypass", w - 24, 24, 16, "led/red");
        return options;
    }

    options.titleArea = { 10, 175, w - 20, 50 };
    // Faces wider than 250 px get six knobs of size 46 in rows of four and two. Narrower ones get
    // three of size 60 in a single row.
    const int knobs = w > 250 ? 6 : 3, perRow = w > 250 ? 4 : 3;
    const float size = knobs > perRow ? 46.0f : 60.0f;
    for (int t = 1; t <= knobs; ++t)
    {
        const int i = t - 1, row = i / perRow, column = i % perRow;
        // Each row is shared out evenly among the knobs it really holds, so a short row is centred
        // too. With w = 300 the first row falls at 45, 115, 185 and 255, and the second at 80 and
        // 220.
        const float x = (w - 20) / (float) juce::jmin (knobs - row * perRow, perRow) * ((float) column + 0.5f) + 10;
        const float y = knobs <= perRow ? 80.0f : (row == 0 ? 52.0f : 124.0f);
        const auto parameter = name + ".knob" + juce::String (t);
        control (FaceControl::knob, parameter, x, y, size, "knob/davies-black");
        options.labels[parameter] = "Knob " + juce::String (t);
    }
    // The LED and the footswitch carry the same bypass parameter, one to show it and one to change
    // it. The LED ends at y = 266 and the footswitch starts at 272, so they do not touch.
    control (FaceControl::led, name + ".bypass", w / 2, 258, 16, "led/red");
    control (FaceControl::footswitch, name + ".bypass", w / 2, 300, 56, "footswitch/chrome");
    return options;
}

} // namespace quarn::ampsim
