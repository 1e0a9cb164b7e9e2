/*
 * Turns a schematic description into hit boxes or into pixels with one set of coordinates.
 * layoutSchematic runs Drawer without graphics and collects boxes; paintSchematic runs it with
 * graphics and collects nothing, so what is clicked matches what is seen as long as both get the
 * same scene. A description with its own width and placements goes through freeDrawing. Otherwise
 * its sections stand in a row from left to right, and drawerFor picks a tube stage, a tone stack
 * or a block of cells for each. Drawer holds the glow of the current section as shared state,
 * which has to be set before the wires and symbols that read it.
 */
#include "ampsim/circuitviews/SchematicDrawing.h"

#include "ampsim/schematic/PartValueText.h"
#include "ampsim/circuitviews/SchematicSymbols.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/UiColours.h"

#include <algorithm>
#include <cmath>

namespace quarn::ampsim
{
namespace
{
using plugins::ui::makeFont;
using plugins::ui::textWidth;
using plugins::ui::UiColours;
using schematic::Kind;
using schematic::Place;
using schematic::SectionKind;
using juce::Colour;
using juce::Justification;
using juce::Point;
using juce::Rectangle;

// The block spans y 8 to 332. The section methods below use fixed y values inside that span
// instead of deriving them from these constants, so moving or shrinking the block means moving
// those values too.
constexpr float blockTop = 8.0f;
constexpr float blockHeight = 324.0f;
constexpr float gapNormal = 10.0f;
constexpr float gapPlacing = 40.0f;
constexpr juce::uint32 drawingAccent = 0xff53c6a2;
constexpr juce::uint32 railLabel = 0xffb08cff;
const Colour white { 0xffffffff };

// Both passes take the gap from here. Offering places widens it by 30, so the section at index 2
// moves right by 60, and boxes recorded before the switch no longer match the painting.
float gapOf (const SchematicScene& scene)
{
    return scene.placesOffered ? gapPlacing : gapNormal;
}

/** The text of the chosen entry of a part with choices (index rounded and clamped). */
juce::String chosenText (const schematic::Part& part)
{
    // Besides giving empty text, this keeps the clamp below valid: without choices its upper bound
    // would be -1, under the lower bound of 0.
    if (part.choices.isEmpty())
        return {};
    // With three choices a value of 1.6 rounds to index 2, 7 is held at 2 and -1 at 0.
    const int index = std::clamp ((int) std::lround (part.value), 0, part.choices.size() - 1);
    return part.choices[index];
}

/** The content height of a description's own drawing: never below a row of blocks, and tall
    enough for the drawing's own height. */
float drawingHeight (const schematic::Description& description)
{
    // freeDrawing sizes the panel with this and layoutSchematic reports it as the content height,
    // so the two stay in step.
    return std::max (contentHeight, description.height);
}

// Made for one pass and gone after it: it keeps references to the scene and raw pointers to the
// graphics and the box record, so all of these must outlive it. A null g means the layout pass.
// Methods that use g directly either test it first or are reached only once it is known to be set.
class Drawer
{
public:
    Drawer (const SchematicScene& sceneToShow, juce::Graphics* graphics, SchematicBoxes* boxes)
        : scene (sceneToShow), d (sceneToShow.description), g (graphics), record (boxes)
    {
    }

    /** The section's content at block left edge x. */
    void section (int index, float x)
    {
        // The index is not checked here; both callers loop over the sections of the same
        // description.
        const auto& s = d.sections[(size_t) index];
        // Set before any drawing because wire and styleOf read it. It also stays set after the
        // call, and paintSchematic uses it then for the wire to the next section.
        glow = glowOf (s.id);
        switch (drawerFor (d, s))
        {
            case SectionDrawer::tubeStage: tubeStage (s, x); break;
            case SectionDrawer::toneStack: toneStack (s, x); break;
            case SectionDrawer::block: blockSection (s, x); break;
        }
    }

    // Works in three steps: panel, wires and fixed texts when painting, then the choice of label
    // sides, then the parts on top. The middle step runs in both passes, because a part's hit box
    // includes its label and so needs the same side as the painted one.
    void freeDrawing()
    {
        // The drawing as a whole belongs to no section, so its wires and symbols get the default
        // glow.
        glow = {};
        const float w = d.width;
        if (g != nullptr)
        {
            // Taking off the top offset and 6 more leaves a margin of 6 under the panel: it ends
            // at drawingHeight - 6.
            symbols::drawBlock (*g, { 0.0f, blockTop, w, drawingHeight (d) - blockTop - 6.0f }, Colour (drawingAccent), false);
            g->setColour (Colour (UiColours::text));
            g->setFont (makeFont (12.5f, true));
            g->drawText (d.title, Rectangle<float> (19.0f, blockTop, 220.0f, 32.0f), Justification::centredLeft, true);

            // Starting at the second point means that a polyline with no point or a single one
            // draws nothing.
            for (const auto& polyline : d.wires)
                for (size_t i = 1; i < polyline.size(); ++i)
                    wire (polyline[i - 1], polyline[i]);
            for (const auto& p : d.dots)
                symbols::drawTerminal (*g, p);
            for (const auto& p : d.grounds)
                symbols::drawGroundLug (*g, p.translated (0.0f, 2.0f));
            for (const auto& rail : d.rails)
            {
                // The stub is 6 long and points away from the circuit. For a rail at y 100 that is
                // not below, the bar lies at 94 and the label spans 79 to 92; with below set they
                // are 106 and 108 to 121. The reserved text areas further down repeat this
                // arithmetic and must change with it.
                const float end = rail.at.y + (rail.below ? 6.0f : -6.0f);
                wire (rail.at, { rail.at.x, end });
                g->setColour (Colour (UiColours::textDim));
                g->drawLine (rail.at.x - 9.0f, end, rail.at.x + 9.0f, end, 2.2f);
                g->setColour (Colour (railLabel));
                g->setFont (makeFont (10.0f, true));
                const Rectangle<float> label (rail.at.x - 30.0f, rail.below ? end + 2.0f : end - 15.0f, 60.0f, 13.0f);
                g->drawText (rail.text, label, Justification::centred, false);
            }
            g->setFont (makeFont (10.0f));
            for (const auto& [p, text] : { std::pair { d.input, TRANS ("Input") }, std::pair { d.output, TRANS ("Output") } })
            {
                symbols::drawJack (*g, p);
                g->setColour (Colour (UiColours::textDim));
                g->drawText (text, Rectangle<float> (p.x - 30.0f, p.y + 12.0f, 60.0f, 13.0f), Justification::centred, true);
            }
        }

        // labels take the first free side when their own would cover another text
        std::vector<Rectangle<float>> fixed;
        // These fonts have to equal the ones the title, rails and jacks are drawn with above, or
        // the reserved areas would not fit the visible text.
        const auto titleFont = makeFont (12.5f, true), railFont = makeFont (10.0f, true), jackFont = makeFont (10.0f);
        // The title is centred in a row 32 high, so its middle is at blockTop + 16 = 24. The width
        // stops at 220, where drawText shortens the title.
        fixed.push_back ({ 19.0f, blockTop + 16.0f - titleFont.getHeight() / 2.0f, std::min (220.0f, textWidth (titleFont, d.title)),
                           titleFont.getHeight() });
        for (const auto& rail : d.rails)
        {
            const float end = rail.at.y + (rail.below ? 6.0f : -6.0f);
            fixed.push_back (textArea ({ rail.at.x - 30.0f, rail.below ? end + 2.0f : end - 15.0f, 60.0f, 13.0f },
                                       Justification::centred, textWidth (railFont, rail.text)));
        }
        for (const auto& [p, text] : { std::pair { d.input, TRANS ("Input") }, std::pair { d.output, TRANS ("Output") } })
            fixed.push_back (textArea ({ p.x - 30.0f, p.y + 12.0f, 60.0f, 13.0f }, Justification::centred, textWidth (jackFont, text)));

        // parts, wishes and the later sides run in parallel: entry i of each belongs to the same
        // placement. A skipped placement must therefore be left out of both lists.
        std::vector<int> parts;
        std::vector<LabelWish> wishes;
        for (const auto& placement : d.placements)
        {
            // A placement whose part id is unknown is dropped entirely, without the plain wire
            // that partBetween draws for a negative index.
            const int part = lastPartWithId (placement.partId);
            if (part < 0)
                continue;
            const auto& p = d.parts[(size_t) part];
            const auto value = partValueText (p);
            // Two widths are measured because a label can stand on two rows or on one. With a
            // symbol 14 wide and a value 30 wide, the stacked label needs 30, while one row needs
            // 14 + 5 + 30 + 2 = 51 (the bold symbol is slightly smaller there). Fonts and spacing
            // mirror those in partBetween.
            const float symbolWidth = textWidth (makeFont (11.0f, true), p.symbol);
            const float valueWidth = textWidth (makeFont (10.5f), value);
            const float pairWidth = textWidth (makeFont (10.5f, true), p.symbol) + 5.0f + textWidth (makeFont (10.5f), value) + 2.0f;
            parts.push_back (part);
            wishes.push_back ({ placement.from, placement.to, placement.labelSide, placement.labelAt,
                                std::max (symbolWidth, valueWidth), pairWidth });
        }
        const auto sides = placeLabelsApart (wishes, fixed);
        // The fixed texts replace whatever the record held, and the part labels are appended after
        // them. Labels with an empty area are left out, so positions in texts do not line up with
        // part indices.
        if (record != nullptr && g == nullptr)
            record->texts = fixed;
        for (size_t i = 0; i < wishes.size(); ++i)
        {
            const auto& wish = wishes[i];
            const auto label = placedLabelArea (wish.a, wish.b, sides[i], wish.labelAt);
            const auto just = placedLabelJustification (sides[i]);
            // A label area lower than 20 is a single row. partBetween makes the same test when it
            // paints, so the two limits must stay equal.
            if (record != nullptr && g == nullptr && ! label.isEmpty())
                record->texts.push_back (textArea (label, just, label.getHeight() < 20.0f ? wish.lineWidth : wish.textWidth));
            partBetween (parts[i], wish.a, wish.b, label, just);
        }
    }

    // Public because paintSchematic reads it after section() to light the connecting wire.
    SectionGlow glow;

private:
    const SchematicScene& scene;
    const schematic::Description& d;
    juce::Graphics* g;
    SchematicBoxes* record;

    // A scene without a glow map and a section missing from the map both give the default glow, so
    // callers need no check of their own.
    SectionGlow glowOf (const juce::String& sectionId) const
    {
        if (scene.glow == nullptr)
            return {};
        const auto it = scene.glow->find (sectionId);
        return it != scene.glow->end() ? it->second : SectionGlow {};
    }

    // Searches from the back, so of several parts with the same id the last one is placed. Gives
    // -1 when there is none; an empty list ends the loop at once.
    int lastPartWithId (const juce::String& id) const
    {
        for (int i = (int) d.parts.size(); --i >= 0;)
            if (d.parts[(size_t) i].id == id)
                return i;
        return -1;
    }

    // The test for a non-empty selection keeps a part with an empty id from counting as selected.
    // Duplicate ids would all show as selected.
    bool isSelected (int part) const
    {
        return part >= 0 && scene.selectedPart.isNotEmpty() && d.parts[(size_t) part].id == scene.selectedPart;
    }

    // The selection flag stays false here because partBetween and cell show the selection by a
    // filled background and by colour. cell also passes withChange as false, so a change shows
    // there in the colour of the value text.
    SymbolStyle styleOf (const schematic::Part& part, bool withChange) const
    {
        return { false, withChange && part.changed, ! part.editable, glow.level, glow.peak };
    }

    /** Without graphics (the layout pass) records a part's hit box and returns true. */
    bool measured (int index, Rectangle<float> hit)
    {
        // With graphics nothing is recorded and the caller goes on to draw.
        if (g != nullptr)
            return false;
        // The answer is true even when there is no record, which stops the caller before it would
        // use the null g.
        if (record != nullptr)
            record->parts.push_back ({ index, hit });
        return true;
    }

    // Does nothing in the layout pass, as do pin and ground, so the section methods can call them
    // without testing g.
    void wire (Point<float> a, Point<float> b) const
    {
        if (g != nullptr)
            symbols::drawWire (*g, a, b, symbols::signalWire, glow.level);
    }

    // Joins neighbouring points, so three points give two wires. The list needs at least one
    // point, because the loop looks one step ahead before it compares with the end.
    void wires (std::initializer_list<Point<float>> points) const
    {
        for (auto it = points.begin(); it + 1 != points.end(); ++it)
            wire (*it, *(it + 1));
    }

    void pin (Point<float> p) const
    {
        if (g != nullptr)
            symbols::drawTerminal (*g, p);
    }

    void ground (Point<float> p) const
    {
        if (g != nullptr)
            symbols::drawGroundLug (*g, p);
    }

    /** A part drawn from a to b with its label (rule for tube stages, tone stacks and drawings). */
    void partBetween (int index, Point<float> a, Point<float> b, Rectangle<float> label, Justification just)
    {
        // An empty slot is bridged with a plain wire so that the signal path stays unbroken, and
        // it gets no hit box. Callers that lead to ground must therefore test the slot themselves,
        // or a missing part would appear as a short to ground.
        if (index < 0)
        {
            wire (a, b);
            return;
        }
        // Equal end points mean a symbol drawn around one point, which needs the larger margin: 21
        // gives a box of 42 by 42. A part from (8, 170) to (56, 170) gets a box at (-2, 160), 68
        // by 20, so a flat line can still be hit.
        const float pad = a == b ? 21.0f : 10.0f;
        const Rectangle<float> bounds (std::min (a.x, b.x) - pad, std::min (a.y, b.y) - pad,
                                       std::abs (b.x - a.x) + 2.0f * pad, std::abs (b.y - a.y) + 2.0f * pad);
        // The label belongs to the click target, and the selection background covers the same
        // area.
        const auto hit = label.isEmpty() ? bounds : bounds.getUnion (label);
        // The layout pass ends here, so g is known to be set in the rest of the method.
        if (measured (index, hit))
            return;

        const auto& part = d.parts[(size_t) index];
        const bool selected = isSelected (index);
        // Filled before the symbol and the label so that it lies behind them.
        if (selected)
        {
            g->setColour (Colour (UiColours::accentSoft));
            g->fillRoundedRectangle (hit.expanded (2.0f), 5.0f);
        }

        const auto ink = partColour (&part, selected);
        const auto style = styleOf (part, true);
        const auto middle = (a + b) / 2.0f;
        // Tubes use just the middle of the two points: (134, 154) and (166, 186) centre one on
        // (150, 170). The "EF86" and "LED" tests compare the displayed choice text, so rewording
        // such a choice also changes its symbol.
        switch (part.kind)
        {
            case Kind::resistor: symbols::drawResistor (*g, a, b, part.value, style); break;
            case Kind::capacitor: symbols::drawCapacitor (*g, a, b, part.value, style); break;
            case Kind::potentiometer: symbols::drawPot (*g, a, b, style); break;
            case Kind::preampTube: symbols::drawTube (*g, middle, 26.0f, false, chosenText (part) == "EF86", style); break;
            case Kind::powerTube: symbols::drawTube (*g, middle, 28.0f, true, true, style); break;
            case Kind::rectifier: symbols::drawDiode (*g, a, b, false, style); break;
            case Kind::voltage:
                // The supply symbol sits at b, so callers must pass the far end second. The supply
                // wire gets level 0 and does not glow with the signal.
                symbols::drawWire (*g, a, b, symbols::supplyWire, 0.0f);
                symbols::drawSupplySymbol (*g, b, style);
                break;
            case Kind::toggle: symbols::drawSwitch (*g, a, b, part.value > 0.5, style); break;
            case Kind::diode: symbols::drawDiode (*g, a, b, chosenText (part) == "LED", style); break;
            case Kind::transistor:
                // Transistors and chips have a symbol just for a single point. With two different
                // ends they appear as a wire, though the label and hit box remain.
                if (a == b)
                    symbols::drawTransistor (*g, a, 18.0f, style);
                else
                    wire (a, b);
                break;
            case Kind::amplifierChip:
                if (a == b)
                    symbols::drawChip (*g, a, 20.0f, style);
                else
                    wire (a, b);
                break;
            case Kind::inductor: symbols::drawInductor (*g, a, b, style); break;
            // These kinds have no symbol between two points here, so a wire keeps the path closed
            // and the label tells what it is.
            case Kind::transformer:
            case Kind::value:
            default: wire (a, b); break;
        }

        if (label.isEmpty())
            return;
        const auto value = partValueText (part);
        // Selection wins over the change mark, the same order as in partColour.
        const auto valueColour = selected       ? Colour (UiColours::accent)
                                 : part.changed ? Colour (UiColours::changed)
                                                : Colour (UiColours::textDim);
        // Symbol and value are centred as a pair, whatever just says. For a symbol 14 wide and a
        // value 20 wide in a label 60 wide, s is 19, t is 22 and the pair starts 9.5 in. If the
        // value were 58 wide, the pair would be held at 60; the symbol keeps its 19 and the value
        // gets the remaining 41.
        if (label.getHeight() < 20.0f)
        {
            const auto symbolFont = makeFont (10.5f, true), valueFont = makeFont (10.5f);
            const float s = textWidth (symbolFont, part.symbol) + 5.0f;
            const float t = textWidth (valueFont, value) + 2.0f;
            const float pair = std::min (s + t, label.getWidth());
            const float k = std::min (pair, s);
            const float left = label.getX() + (label.getWidth() - pair) / 2.0f;
            g->setColour (ink);
            g->setFont (symbolFont);
            g->drawText (part.symbol, Rectangle<float> (left, label.getY(), k, label.getHeight()),
                         Justification::centredLeft, false);
            g->setColour (valueColour);
            g->setFont (valueFont);
            g->drawText (value, Rectangle<float> (left + k, label.getY(), pair - k, label.getHeight()),
                         Justification::centredLeft, false);
        }
        else
        {
            // A copy is needed because removeFromTop cuts the upper half off the rectangle it is
            // called on. A label 26 high gives two rows of 13.
            auto lower = label;
            const auto upper = lower.removeFromTop (label.getHeight() / 2.0f);
            g->setColour (ink);
            g->setFont (makeFont (11.0f, true));
            g->drawText (part.symbol, upper, just, false);
            g->setColour (valueColour);
            g->setFont (makeFont (10.5f));
            g->drawText (value, lower, just, false);
        }
    }

    // Draws a stage on a fixed grid: x is relative to the block's left edge, y is absolute. The
    // signal comes in at (0, 170) and leaves at x 262, or at 392 with a follower. Those two ends
    // must equal the widths in sectionWidth, since the wire to the next block starts there.
    void tubeStage (const schematic::Section& s, float x)
    {
        const auto slot = [&] (Place p) { return partInSlot (d, s, p); };
        const auto at = [x] (float dx, float y) { return Point<float> (x + dx, y); };
        const auto box = [x] (float dx, float y, float w, float h) { return Rectangle<float> (x + dx, y, w, h); };
        const auto C = Justification::centred, L = Justification::centredLeft, R = Justification::centredRight;

        const int seriesCap = slot (Place::seriesCapacitor);
        // The capacitor bridges the series resistor in parallel, 24 above it. Its own label needs
        // the space over the resistor, which is why the resistor's label then moves below the
        // line, from y 134 to 178.
        if (seriesCap >= 0)
        {
            wire (at (8, 170), at (8, 146));
            wire (at (56, 170), at (56, 146));
            partBetween (seriesCap, at (8, 146), at (56, 146), box (2, 108, 60, 26), C);
        }
        wire (at (0, 170), at (8, 170));
        partBetween (slot (Place::seriesResistor), at (8, 170), at (56, 170),
                     seriesCap >= 0 ? box (2, 178, 58, 26) : box (2, 134, 60, 26), C);
        wire (at (56, 170), at (72, 170));

        // Both slots share the one leg to ground at x 64. The shunt resistor comes first, and the
        // grid leak is used when that slot is empty.
        int shunt = slot (Place::shuntResistor);
        if (shunt < 0)
            shunt = slot (Place::gridLeak);
        // The leg is drawn just for an existing part; with -1 partBetween would run a wire from
        // the grid line straight to ground. The capacitor legs below are guarded for the same
        // reason.
        if (shunt >= 0)
        {
            pin (at (64, 170));
            wire (at (64, 170), at (64, 204));
            partBetween (shunt, at (64, 204), at (64, 256), box (4, 218, 52, 26), R);
            ground (at (64, 258));
        }
        if (const int shuntCap = slot (Place::shuntCapacitor); shuntCap >= 0)
        {
            pin (at (64, 204));
            wires ({ at (64, 204), at (30, 204), at (30, 262) });
            partBetween (shuntCap, at (30, 262), at (30, 292), box (4, 298, 60, 26), L);
            ground (at (30, 292));
        }

        partBetween (slot (Place::gridStopper), at (72, 170), at (118, 170), box (66, 134, 58, 26), C);
        wire (at (118, 170), at (124, 170));

        // The two corners set centre and hit box together: with the margin of 10 the box runs from
        // 124 to 176, which is 52 wide and fits the preamp tube's radius of 26.
        partBetween (slot (Place::tube), at (134, 154), at (166, 186), box (182, 156, 54, 28), L);

        wire (at (150, 144), at (150, 110));
        pin (at (150, 110));
        partBetween (slot (Place::plateResistor), at (150, 110), at (150, 58), box (76, 70, 62, 26), R);
        // Runs upwards, so the supply symbol lands at the top end, y 50.
        partBetween (slot (Place::supply), at (150, 58), at (150, 50), box (164, 36, 70, 26), L);

        if (const int plateCap = slot (Place::plateCapacitor); plateCap >= 0)
        {
            pin (at (170, 110));
            partBetween (plateCap, at (170, 110), at (170, 136), {}, C);
            ground (at (170, 137));
        }

        // Without a follower the output is taken from the plate through the coupling capacitor.
        // With one, the plate feeds the second tube directly, and the capacitor moves to that
        // tube's cathode at y 210.
        const int follower = slot (Place::follower);
        if (follower < 0)
        {
            wire (at (150, 110), at (186, 110));
            partBetween (slot (Place::couplingCapacitor), at (186, 110), at (226, 110), box (176, 74, 62, 26), C);
            wires ({ at (226, 110), at (244, 110), at (244, 170), at (262, 170) });
        }
        else
        {
            wires ({ at (150, 110), at (244, 110), at (244, 170), at (270, 170) });
            // The supply and the cathode resistor of the follower are scenery: they belong to no
            // part, use the default style and get no hit box, so they cannot be selected.
            if (g != nullptr)
            {
                const auto& part = d.parts[(size_t) follower];
                SymbolStyle style { isSelected (follower), part.changed, ! part.editable, glow.level, glow.peak };
                symbols::drawTube (*g, at (292, 170), 22.0f, false, false, style);
                wire (at (292, 148), at (292, 66));
                symbols::drawWire (*g, at (292, 66), at (292, 58), symbols::supplyWire, 0.0f);
                symbols::drawSupplySymbol (*g, at (292, 58), {});
                wire (at (292, 192), at (292, 210));
                pin (at (292, 210));
                symbols::drawResistor (*g, at (292, 210), at (292, 262), 100000.0, {});
                ground (at (292, 264));
            }
            // Equal end points give a box of 42 by 42 around the tube. Joined with the label it
            // reaches from x 271 to 370 and from y 149 to 191.
            partBetween (follower, at (292, 170), at (292, 170), box (320, 156, 50, 28), L);
            wire (at (292, 210), at (330, 210));
            partBetween (slot (Place::couplingCapacitor), at (330, 210), at (366, 210), box (318, 220, 62, 26), C);
            wires ({ at (366, 210), at (380, 210), at (380, 170), at (392, 170) });
        }

        if (const int screen = slot (Place::screen); screen >= 0)
        {
            wire (at (168.2f, 178), at (186, 200));
            partBetween (screen, at (186, 200), at (232, 200), box (178, 208, 66, 26), C);
        }

        wire (at (150, 196), at (150, 210));
        partBetween (slot (Place::cathodeResistor), at (150, 210), at (150, 262), box (76, 222, 62, 26), R);
        ground (at (150, 264));

        if (const int bypassSwitch = slot (Place::cathodeSwitch); bypassSwitch >= 0)
        {
            pin (at (150, 210));
            partBetween (bypassSwitch, at (154, 210), at (184, 210), {}, C);
            wire (at (184, 210), at (190, 210));
            // The capacitor leg returns to the foot of the cathode resistor, so the two stand in
            // parallel. With a switch but no capacitor, a dashed line marks the open place
            // instead.
            if (const int bypass = slot (Place::cathodeCapacitor); bypass >= 0)
            {
                partBetween (bypass, at (190, 210), at (190, 262), box (202, 222, 58, 26), L);
                wire (at (190, 262), at (150, 262));
            }
            else if (g != nullptr)
            {
                juce::Path line, dashed;
                line.startNewSubPath (at (190, 210));
                line.lineTo (at (190, 262));
                // Dashes of 3 with gaps of 3; the 2 in the next call is the number of entries in
                // this array.
                const float dashes[] = { 3.0f, 3.0f };
                juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
                g->setColour (Colour (UiColours::textFaint));
                g->fillPath (dashed);
            }
        }
    }

    // Draws a fixed network whose parts are found by the ending of their ids instead of by slot. A
    // missing part becomes a wire through partBetween, and a part with another ending gets neither
    // symbol nor hit box.
    void toneStack (const schematic::Section& s, float x)
    {
        const auto find = [&] (const char* ending) -> int
        {
            // The first match in the section's order wins. The range test comes first in the
            // condition because it protects the access to d.parts.
            for (int index : s.parts)
                if (index >= 0 && index < (int) d.parts.size() && d.parts[(size_t) index].id.endsWith (ending))
                    return index;
            return -1;
        };
        const auto at = [x] (float dx, float y) { return Point<float> (x + dx, y); };
        const auto box = [x] (float dx, float y, float w, float h) { return Rectangle<float> (x + dx, y, w, h); };
        const auto C = Justification::centred, L = Justification::centredLeft;

        wire (at (0, 170), at (22, 170));
        pin (at (22, 170));
        wire (at (22, 170), at (22, 88));
        partBetween (find (".c1"), at (22, 88), at (132, 88), box (60, 54, 66, 26), C);
        wire (at (132, 88), at (172, 88));
        // Drawn from the bottom up. The middle of y 222 and 88 is 155, the height at which the
        // output wire below starts.
        partBetween (find (".r1"), at (172, 222), at (172, 88), box (182, 92, 76, 26), L);
        // Ends at x 272, the width that sectionWidth gives a tone stack.
        wires ({ at (189, 155), at (252, 155), at (252, 170), at (272, 170) });
        // Leads from the input node down to the node at (22, 222), which feeds both .c2 and .c3.
        partBetween (find (".r4"), at (22, 170), at (22, 222), box (32, 180, 44, 26), L);
        pin (at (22, 222));
        wire (at (22, 222), at (70, 222));
        partBetween (find (".c2"), at (70, 222), at (124, 222), box (64, 190, 66, 26), C);
        wire (at (124, 222), at (172, 222));
        pin (at (172, 222));
        partBetween (find (".r2"), at (172, 272), at (172, 222), box (194, 234, 76, 26), L);
        wires ({ at (22, 222), at (22, 272), at (70, 272) });
        partBetween (find (".c3"), at (70, 272), at (124, 272), box (64, 282, 66, 26), C);
        wire (at (124, 272), at (172, 272));
        pin (at (172, 272));
        partBetween (find (".r3"), at (172, 316), at (172, 272), box (194, 282, 76, 26), L);
        ground (at (172, 318));
    }

    // Fills columns of five cells to the right of the section symbol. sectionWidth counts columns
    // the same way, so the two must change together.
    void blockSection (const schematic::Section& s, float x)
    {
        const float width = sectionWidth (d, s);
        if (g != nullptr)
            blockSymbol (s, x, width);

        // The rows leave out y 130 to 198, so the wire along the signal line runs between the
        // cells.
        static constexpr float rowY[] = { 50.0f, 92.0f, 198.0f, 240.0f, 282.0f };
        for (size_t i = 0; i < s.parts.size(); ++i)
        {
            // An index out of range leaves its place empty and later cells do not move up, because
            // the position comes from i.
            const int index = s.parts[i];
            if (index < 0 || index >= (int) d.parts.size())
                continue;
            // Part 7 goes to column 1, row 2, so its cell starts at x + 252 and y 198. The step of
            // 168 is the cell width of 160 plus a gap of 8.
            cell (index, { x + 84.0f + (float) (i / 5) * 168.0f, rowY[i % 5], 160.0f, 38.0f });
        }
    }

    // Called just when painting, so it uses g without a test. The two wires leave x + 20 to x + 64
    // open for the symbol, which is centred on x + 42.
    void blockSymbol (const schematic::Section& s, float x, float width)
    {
        wire ({ x, signalLineY }, { x + 20.0f, signalLineY });
        wire ({ x + 64.0f, signalLineY }, { x + width, signalLineY });

        const auto ink = sectionColour (s.kind).interpolatedWith (Colour (UiColours::text), 0.4f);
        const SymbolStyle style { false, false, false, glow.level, glow.peak };
        const Point<float> centre (x + 42.0f, signalLineY);
        const Point<float> left (x + 20.0f, signalLineY), right (x + 64.0f, signalLineY);
        switch (s.kind)
        {
            case SectionKind::input: symbols::drawJack (*g, centre); break;
            // A stage comes here when it lacks a tube or a plate resistor; otherwise drawerFor
            // sends it to tubeStage.
            case SectionKind::stage:
            case SectionKind::phaseInverter: symbols::drawTube (*g, centre, 20.0f, false, false, style); break;
            case SectionKind::powerAmp: symbols::drawTube (*g, centre, 22.0f, true, true, style); break;
            case SectionKind::powerSupply: symbols::drawDiode (*g, left, right, false, style); break;
            case SectionKind::outputTransformer: symbols::drawTransformer (*g, { x + 17.0f, 150.0f, 50.0f, 40.0f }, style); break;
            case SectionKind::load: symbols::drawSpeaker (*g, { x + 19.0f, 147.0f, 46.0f, 46.0f }, style); break;
            case SectionKind::circuit: semiconductorSymbol (s, x, ink); break;
            case SectionKind::computed:
                g->setColour (ink);
                g->drawRoundedRectangle ({ x + 20.0f, 155.0f, 44.0f, 30.0f }, 5.0f, 1.4f);
                g->setFont (makeFont (10.0f, true));
                g->drawText ("DSP", Rectangle<float> (x + 20.0f, 155.0f, 44.0f, 30.0f), Justification::centred, false);
                break;
            // The fallback symbol is a potentiometer. A tone section gets it when drawerFor did
            // not recognise a tone stack.
            case SectionKind::gain:
            case SectionKind::tone:
            case SectionKind::master:
            default: symbols::drawPot (*g, left, right, style); break;
        }
    }

    /** The outline symbol of a semiconductor section, chosen by its first transistor, chip or supply part. */
    void semiconductorSymbol (const schematic::Section& s, float x, Colour ink)
    {
        Kind kind = Kind::value;
        bool found = false;
        // The order of the parts decides: a resistor, a chip and then a transistor give the chip
        // outline, because the loop stops at the first match. With no match a plain rounded box is
        // drawn.
        for (int index : s.parts)
        {
            if (index < 0 || index >= (int) d.parts.size())
                continue;
            const auto k = d.parts[(size_t) index].kind;
            if (k == Kind::transistor || k == Kind::amplifierChip || k == Kind::voltage)
            {
                kind = k;
                found = true;
                break;
            }
        }

        g->setColour (ink);
        const float cx = x + 42.0f, cy = signalLineY, r = 18.0f;
        if (! found)
        {
            g->drawRoundedRectangle ({ x + 22.0f, 156.0f, 40.0f, 28.0f }, 4.0f, 1.4f);
            return;
        }
        if (kind == Kind::transistor)
        {
            g->drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.4f);
            // With r at 18 the bar stands 5.4 left of the centre and reaches 9.9 up and down.
            // Scaling by r keeps the proportions if the size changes.
            const float bar = cx - 0.3f * r;
            g->drawLine (bar, cy - 0.55f * r, bar, cy + 0.55f * r, 2.0f);
            g->drawLine (cx - r, cy, bar, cy, 1.4f);
            g->drawLine (bar, cy - 0.2f * r, cx + 0.45f * r, cy - 0.8f * r, 1.4f);
            g->drawLine (bar, cy + 0.2f * r, cx + 0.45f * r, cy + 0.8f * r, 1.4f);
        }
        else if (kind == Kind::amplifierChip)
        {
            juce::Path triangle;
            triangle.addTriangle (x + 24.0f, 152.0f, x + 24.0f, 188.0f, x + 60.0f, 170.0f);
            g->strokePath (triangle, juce::PathStrokeType (1.4f));
            g->drawLine (x + 27.0f, 161.0f, x + 33.0f, 161.0f, 1.0f);
            g->drawLine (x + 27.0f, 179.0f, x + 33.0f, 179.0f, 1.0f);
            g->drawLine (x + 30.0f, 176.0f, x + 30.0f, 182.0f, 1.0f);
        }
        else
        {
            g->drawLine (cx - 9.0f, 156.0f, cx + 9.0f, 156.0f, 2.2f);
            g->drawLine (cx, 156.0f, cx, 184.0f, 1.4f);
            symbols::drawGroundLug (*g, { cx, 184.0f });
        }
    }

    // One table entry of a block: symbol on the left, name and value on the first row, description
    // under them. The hit box is the whole cell, without the label logic of partBetween.
    void cell (int index, Rectangle<float> r)
    {
        if (measured (index, r))
            return;

        const auto& part = d.parts[(size_t) index];
        const bool selected = isSelected (index);
        g->setColour (Colour (selected ? UiColours::accentSoft : UiColours::raised));
        g->fillRoundedRectangle (r, 5.0f);
        if (selected)
        {
            g->setColour (Colour (UiColours::accent));
            // Half a pixel inwards keeps the 1 px outline inside the filled area.
            g->drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 5.0f, 1.0f);
        }

        const auto ink = partColour (&part, selected);
        // In a cell 38 high the symbol line lies 19 below the top. The symbol has 30 px of width,
        // from 6 to 36, and the texts start at 44.
        const float my = r.getY() + 6.0f + (r.getHeight() - 12.0f) / 2.0f;
        const Point<float> a (r.getX() + 6.0f, my), b (r.getX() + 36.0f, my), centre (r.getX() + 21.0f, my);
        const auto style = styleOf (part, false);
        switch (part.kind)
        {
            case Kind::resistor: symbols::drawResistor (*g, a, b, part.value, style); break;
            case Kind::capacitor: symbols::drawCapacitor (*g, a, b, part.value, style); break;
            case Kind::potentiometer: symbols::drawPot (*g, a, b, style); break;
            case Kind::preampTube: symbols::drawTube (*g, centre, 10.0f, false, false, style); break;
            case Kind::powerTube: symbols::drawTube (*g, centre, 10.5f, true, true, style); break;
            case Kind::rectifier: symbols::drawDiode (*g, a, b, false, style); break;
            case Kind::voltage: symbols::drawSupplySymbol (*g, centre, style); break;
            case Kind::transformer: symbols::drawTransformer (*g, { r.getX() + 8.0f, my - 9.0f, 26.0f, 18.0f }, style); break;
            case Kind::toggle: symbols::drawSwitch (*g, a, b, part.value > 0.5, style); break;
            case Kind::diode: symbols::drawDiode (*g, a, b, ! part.choices.isEmpty() && chosenText (part) == "LED", style); break;
            case Kind::transistor: symbols::drawTransistor (*g, centre, 11.0f, style); break;
            case Kind::amplifierChip: symbols::drawChip (*g, centre, 11.0f, style); break;
            case Kind::inductor: symbols::drawInductor (*g, a, b, style); break;
            case Kind::value: symbols::drawFunctionBlock (*g, { r.getX() + 7.0f, my - 8.0f, 28.0f, 16.0f }, style); break;
            default: break;
        }

        const auto value = partValueText (part);
        // Splits the first row between name and value. A cell 160 wide leaves o = 116 and c = 112.
        // A value 40 wide takes v = 46, the name gets 116 - 46 - 4 = 66, and the value starts
        // exactly there. The 0.6 limit stops a long value at 69.6 so the name keeps some room.
        const float o = std::max (r.getWidth() - 44.0f, 0.0f);
        const auto valueFont = makeFont (11.0f);
        const float v = std::min (textWidth (valueFont, value) + 6.0f, o * 0.6f);
        const float c = std::max (o - 4.0f, 0.0f);
        const float textX = r.getX() + 44.0f;

        g->setColour (ink);
        g->setFont (makeFont (11.0f, true));
        g->drawText (part.symbol, Rectangle<float> (textX, r.getY() + 4.0f, std::max (o - v - 4.0f, 0.0f), 15.0f),
                     Justification::centredLeft, true);

        g->setColour (Colour (selected ? UiColours::accent : part.changed ? UiColours::changed : UiColours::text));
        g->setFont (valueFont);
        // Matters just for narrow cells, where the value column could be wider than the text area;
        // at a width of 160 v is already smaller than c.
        const float vw = std::min (c, v);
        g->drawText (value, Rectangle<float> (textX + c - vw, r.getY() + 4.0f, vw, 15.0f), Justification::centredRight, true);

        g->setColour (Colour (UiColours::textDim));
        g->setFont (makeFont (9.5f));
        g->drawText (part.label, Rectangle<float> (textX, r.getY() + 19.0f, c, std::max (r.getHeight() - 23.0f, 0.0f)),
                     Justification::centredLeft, true);
    }
};
} // namespace

// The one place that decides a section's shape. Drawer::section, sectionWidth and the subtitle
// position all ask it, so a section's width and content cannot disagree on the shape. A stage
// needs both a tube and a plate resistor to be drawn as a circuit.
SectionDrawer drawerFor (const schematic::Description& description, const schematic::Section& section)
{
    if (section.kind == SectionKind::stage && partInSlot (description, section, Place::tube) >= 0
        && partInSlot (description, section, Place::plateResistor) >= 0)
        return SectionDrawer::tubeStage;
    // Just the first part is looked at. An empty section or an index out of range falls through to
    // the block shape.
    if (section.kind == SectionKind::tone && ! section.parts.empty() && section.parts.front() >= 0
        && section.parts.front() < (int) description.parts.size())
    {
        const auto& id = description.parts[(size_t) section.parts.front()].id;
        // An id such as "x.tone.c1" selects the tone stack, while "x.tone.e1" is kept as a block.
        // Renaming part ids can therefore change the drawing.
        if (id.contains (".tone.") && ! id.contains (".tone.e"))
            return SectionDrawer::toneStack;
    }
    return SectionDrawer::block;
}

float sectionWidth (const schematic::Description& description, const schematic::Section& section)
{
    switch (drawerFor (description, section))
    {
        // These are the x positions where the last wire of tubeStage ends, with and without a
        // follower.
        case SectionDrawer::tubeStage: return partInSlot (description, section, Place::follower) >= 0 ? 392.0f : 262.0f;
        case SectionDrawer::toneStack: return 272.0f;
        case SectionDrawer::block: break;
    }
    // Without parts the block holds just the symbol area, which is where the first column of cells
    // would begin.
    if (section.parts.empty())
        return 84.0f;
    // Adding 4 rounds up to full columns: 5 parts give 1 column and a width of 258, 6 parts give 2
    // and 426. Entries with a bad index count too, since blockSection keeps their places free.
    const int columns = ((int) section.parts.size() + 4) / 5;
    return 90.0f + 168.0f * (float) columns;
}

// Both conditions are needed; a width without placements, or placements without a width, falls
// back to the row of blocks.
bool hasOwnDrawing (const schematic::Description& description)
{
    return description.width > 0.0f && ! description.placements.empty();
}

// The first part in the section's order wins when several share a slot. Callers rely on -1 for an
// empty slot, and indices outside the parts list are passed over.
int partInSlot (const schematic::Description& description, const schematic::Section& section, schematic::Place place)
{
    for (int index : section.parts)
        if (index >= 0 && index < (int) description.parts.size() && description.parts[(size_t) index].place == place)
            return index;
    return -1;
}

// Measures by running the drawing code without graphics; part boxes are added by Drawer, section
// boxes here. The stepping of x has to stay the same as in paintSchematic, or clicks would land
// beside the blocks.
SchematicBoxes layoutSchematic (const SchematicScene& scene)
{
    SchematicBoxes boxes;
    const auto& d = scene.description;
    Drawer drawer (scene, nullptr, &boxes);
    if (hasOwnDrawing (d))
    {
        drawer.freeDrawing();
        boxes.size = { d.width, drawingHeight (d) };
        return boxes;
    }

    const float gap = gapOf (scene);
    float x = 0.0f;
    for (int i = 0; i < (int) d.sections.size(); ++i)
    {
        const float w = sectionWidth (d, d.sections[(size_t) i]);
        drawer.section (i, x);
        boxes.sections.push_back ({ i, { x, blockTop, w, blockHeight } });
        x += w + gap;
    }
    // Takes off the gap after the last block: widths of 262 and 84 with gaps of 10 leave x at 366,
    // so the size is 356. Without sections the difference is negative, and the minimum of 1 keeps
    // the width positive.
    boxes.size = { std::max (x - gap, 1.0f), contentHeight };
    return boxes;
}

// The block background goes first, then title and subtitle, then the section's content, so that
// nothing is covered by its own block.
void paintSchematic (juce::Graphics& g, const SchematicScene& scene)
{
    const auto& d = scene.description;
    Drawer drawer (scene, &g, nullptr);
    if (hasOwnDrawing (d))
    {
        drawer.freeDrawing();
        return;
    }

    const float gap = gapOf (scene);
    float x = 0.0f;
    for (int i = 0; i < (int) d.sections.size(); ++i)
    {
        const auto& s = d.sections[(size_t) i];
        const float w = sectionWidth (d, s);
        // Testing for a non-empty selection keeps a section with an empty id from being shown as
        // selected.
        symbols::drawBlock (g, { x, blockTop, w, blockHeight }, sectionColour (s.kind),
                            scene.selectedSection.isNotEmpty() && s.id == scene.selectedSection);

        g.setColour (Colour (UiColours::text));
        g.setFont (makeFont (12.5f, true));
        g.drawText (s.title, Rectangle<float> (x + 19.0f, blockTop, std::max (w - 25.0f, 0.0f), 32.0f),
                    Justification::centredLeft, true);
        // Outside tube stages the subtitle's width is held between 70 and 150: a block 84 wide
        // gives 70, one 258 wide gives 150. It may wrap onto two lines there.
        if (s.subtitle.isNotEmpty())
        {
            g.setColour (Colour (UiColours::textDim));
            g.setFont (makeFont (10.0f));
            // a tube stage's subtitle sits along the bottom, just above the row of screws
            if (drawerFor (d, s) == SectionDrawer::tubeStage)
                g.drawText (s.subtitle, Rectangle<float> (x + 10.0f, 300.0f, std::max (w - 16.0f, 0.0f), 20.0f),
                            Justification::centredLeft, true);
            else
                g.drawFittedText (s.subtitle,
                                  juce::Rectangle<int> ((int) std::round (x + 10.0f), 36,
                                                        (int) std::round (std::max (std::min (w - 14.0f, 150.0f), 70.0f)), 24),
                                  Justification::topLeft, 2);
        }

        drawer.section (i, x);
        // Comes after section() because it needs the glow left by this section, so the wire lights
        // with the block on its left. The last block has no wire.
        if (i + 1 < (int) d.sections.size())
            symbols::drawWire (g, { x + w, signalLineY }, { x + w + gap, signalLineY }, symbols::signalWire, drawer.glow.level);
        x += w + gap;
    }
}

// The boxes should come from a layout with the places offered, since that sets the wider gaps. A
// place without an area is skipped. Hovering changes just the strength of the colours and the
// outline, not the size.
void paintPlaceMarkers (juce::Graphics& g, const SchematicBoxes& boxes, const schematic::Description& description,
                        const juce::StringArray& places, const juce::String& hovered)
{
    const Colour accent (UiColours::accent);
    for (const auto& place : places)
    {
        const auto area = placeMarkerArea (boxes, description, places, place);
        if (area.isEmpty())
            continue;
        const bool h = place == hovered;
        g.setColour (accent.withAlpha (h ? 0.5f : 0.16f));
        g.fillRoundedRectangle (area, 7.0f);

        juce::Path outline, dashed;
        outline.addRoundedRectangle (area, 7.0f);
        const float dashes[] = { 5.0f, 4.0f };
        juce::PathStrokeType (h ? 1.8f : 1.2f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (accent.withAlpha (h ? 1.0f : 0.75f));
        g.fillPath (dashed);

        // The plus sign sits on the signal line, where the new block would be wired in, and not in
        // the middle of the marker's height.
        const float mx = area.getCentreX();
        g.setColour (h ? accent : accent.withAlpha (0.85f));
        g.fillEllipse (mx - 11.0f, signalLineY - 11.0f, 22.0f, 22.0f);
        g.setColour (white);
        g.drawLine (mx - 5.5f, signalLineY, mx + 5.5f, signalLineY, 2.0f);
        g.drawLine (mx, signalLineY - 5.5f, mx, signalLineY + 5.5f, 2.0f);
    }
}

void paintMoveHighlight (juce::Graphics& g, juce::Rectangle<float> box)
{
    const Colour accent (UiColours::accent);
    g.setColour (accent.withAlpha (0.16f));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (accent);
    // Pulling the outline in by 0.5 leaves the 1.6 wide stroke just 0.3 outside the box instead of
    // 0.8.
    g.drawRoundedRectangle (box.reduced (0.5f), 8.0f, 1.6f);
}

juce::Colour sectionColour (schematic::SectionKind kind)
{
    // There is no default case, so a compiler with switch warnings on can point out a newly added
    // kind without a colour. The return after the switch covers such a value at run time.
    switch (kind)
    {
        case SectionKind::input:
        case SectionKind::load: return Colour (0xff6d7078);
        case SectionKind::stage: return Colour (0xfff0a24a);
        case SectionKind::gain:
        case SectionKind::master:
        case SectionKind::computed: return Colour (0xff8a8f98);
        case SectionKind::tone:
        case SectionKind::circuit: return Colour (0xff53c6a2);
        case SectionKind::phaseInverter: return Colour (0xffd9c14c);
        case SectionKind::powerAmp: return Colour (0xffe5704d);
        case SectionKind::powerSupply: return Colour (0xffb08cff);
        case SectionKind::outputTransformer: return Colour (0xff4f8cff);
    }
    return Colour (UiColours::textDim);
}

// The order of the tests is the priority: no part, selected, changed, editable. A part that is
// both changed and selected shows the selection colour, and a null part is dim even when selected
// is true.
juce::Colour partColour (const schematic::Part* part, bool selected)
{
    if (part == nullptr)
        return Colour (UiColours::textDim);
    if (selected)
        return Colour (UiColours::accent);
    if (part->changed)
        return Colour (UiColours::changed);
    return Colour (part->editable ? UiColours::text : UiColours::textDim);
}

// Choices win over the number, so a value of 1 shows the second entry's text. Label measuring and
// painting both use this text, which keeps the reserved widths true to what is drawn.
juce::String partValueText (const schematic::Part& part)
{
    if (! part.choices.isEmpty())
        return chosenText (part);
    return schematic::formatValue (part.value, part.unit);
}

} // namespace quarn::ampsim
