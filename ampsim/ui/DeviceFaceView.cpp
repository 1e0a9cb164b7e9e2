/*
 * Shows a device as a picture with working controls laid over it, each tied to a plugin parameter.
 * The constructor settles the face size and lettering colour, then builds one part per usable
 * control. Positions are kept in the picture's own units, and a single transform maps them to the
 * view for placing parts in resized() and for drawing the picture, title and captions in paint().
 * User actions go to the parameters through attachments, and parameter changes come back through
 * the same attachments as repaints. Captions are drawn by the face, not by the parts, so a part
 * whose value text changes has to repaint its parent.
 */
#include "ampsim/ui/DeviceFaceView.h"

#include "ampsim/artwork/AssetLibrary.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/TextCase.h"
#include "plugins/ui/UiColours.h"

#include <algorithm>
#include <cmath>

namespace quarn::plugins::ui
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

/** Angle of a knob at a proportion of its travel: -135 degrees to +135, clockwise from twelve o'clock. */
float knobAngle (float proportion) { return proportion * 1.5f * pi - 0.75f * pi; }

/** A style colour text: leading "#" removed, padded on the left with "f" to eight digits, read as ARGB. */
juce::Colour styleColour (juce::String text)
{
    text = text.trimCharactersAtStart ("#");
    // Six digits become opaque: "#3a2b1c" is read as "ff3a2b1c". Eight digits keep the alpha they
    // carry.
    if (text.length() < 8)
        text = juce::String::repeatedString ("f", 8 - text.length()) + text;
    return juce::Colour::fromString (text);
}

/** A font height scaled down so that text this wide fits the available width, not below the floor. */
float shrunkToFit (float height, float textWidth, float available, float floor)
{
    // Relies on text width growing in proportion to height: height 20 with text 100 wide and 80
    // available gives 16. When the floor wins, the text is still too wide, and callers leave the
    // rest to drawFittedText().
    return textWidth > available ? std::max (height * available / textWidth, floor) : height;
}

void setUpSlider (juce::Slider& slider, juce::RangedAudioParameter& parameter)
{
    // No text box, because the value appears in the pop-up that the face enables for its sliders.
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setTooltip (parameter.getName (64));
}
} // namespace

// ---------------------------------------------------------------------------------

DeviceFaceView::Part::Part (FaceControl control, juce::RangedAudioParameter* parameter)
    : faceControl (std::move (control)), attachedParameter (parameter)
{
}

DeviceFaceView::Knob::Knob (const FaceControl& control, juce::RangedAudioParameter& parameter, juce::Colour labelColour,
                            const AssetLibrary& library)
    : Part (control, &parameter), colour (labelColour), assets (library)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // The same travel as knobAngle() plus one full turn: 225 degrees is -135 and 495 is +135.
    // Dragging stops at the ends instead of wrapping round.
    setRotaryParameters (1.25f * pi, 2.75f * pi, true);
    setUpSlider (*this, parameter);
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, *this, nullptr);
    // The slider works in the parameter's real units, so the default, held as 0 to 1, is converted
    // first. An alt-click resets the knob as a double click does.
    setDoubleClickReturnValue (true, (double) parameter.convertFrom0to1 (parameter.getDefaultValue()),
                               juce::ModifierKeys::altModifier);
}

// Ends the attachment while the slider is still whole, so a late parameter change cannot reach a
// half-destroyed component. The other parts do the same.
DeviceFaceView::Knob::~Knob() { attachment.reset(); }

void DeviceFaceView::Knob::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float r = bounds.getWidth() / 2.0f;
    const auto centre = bounds.getCentre();

    g.setColour (colour.withAlpha (0.7f));
    // Eleven ticks in the outer ring, from 0.86 of the radius to its edge; numbers 0, 5 and 10
    // (start, middle and end) are thicker.
    for (int i = 0; i <= 10; ++i)
    {
        const float a = knobAngle ((float) i / 10.0f);
        // The angle runs clockwise from the top and y grows downwards, hence sine for x and minus
        // cosine for y: angle 0 gives (0, -1), straight up.
        const juce::Point<float> direction (std::sin (a), -std::cos (a));
        g.drawLine ({ centre + direction * (0.86f * r), centre + direction * r }, i % 5 == 0 ? 1.6f : 1.0f);
    }

    // Inset by a fifth of the radius, so the picture reaches 0.8 of the radius and stays clear of
    // the ticks.
    const auto picture = bounds.reduced (0.2f * r);
    // The shadow is an optional picture named after the knob's own. It is drawn first and is not
    // rotated, so the light keeps coming from the same side while the knob turns.
    const auto shadow = faceControl.asset.replace ("knob/", "knob-shadow/");
    if (assets.hasImage (shadow))
        assets.draw (g, shadow, picture.translated (0.04f * r, 0.06f * r));
    // The proportion takes the slider's skew into account, so the pointer follows the drag evenly
    // even when the values are not spaced evenly.
    assets.draw (g, faceControl.asset, picture, {}, knobAngle ((float) valueToProportionOfLength (getValue())));
}

// ---------------------------------------------------------------------------------

DeviceFaceView::Toggle::Toggle (const FaceControl& control, juce::RangedAudioParameter& parameter,
                                const AssetLibrary& library)
    : Part (control, &parameter), assets (library)
{
    setTooltip (parameter.getName (64));
    // The new value is ignored because painting and captions read the parameter itself. The parent
    // is still null during the initial update below, which the check allows for.
    attachment = std::make_unique<juce::ParameterAttachment> (
        parameter,
        [this] (float)
        {
            repaint();
            if (auto* face = getParentComponent())
                face->repaint(); // captions show the position's name
        },
        nullptr);
    attachment->sendInitialUpdate();
}

DeviceFaceView::Toggle::~Toggle() { attachment.reset(); }

// Named positions take precedence over the parameter's steps. Fewer than three steps count as two
// positions, so mouseUp() has at least two to cycle through when no names are given.
int DeviceFaceView::Toggle::positionCount() const
{
    if (! faceControl.positions.isEmpty())
        return faceControl.positions.size();
    const int steps = attachedParameter->getNumSteps();
    return steps < 3 ? 2 : steps;
}

// Uses the real value, not the 0 to 1 one, so the parameter's range is expected to count positions
// as 0, 1, 2. The result may lie beyond the named positions; callers limit it.
int DeviceFaceView::Toggle::currentIndex() const
{
    return juce::roundToInt (attachedParameter->convertFrom0to1 (attachedParameter->getValue()));
}

// An empty text tells layoutCaptions() to make a one-line caption, as for a plain toggle.
juce::String DeviceFaceView::Toggle::valueText() const
{
    if (faceControl.kind != FaceControl::selector)
        return {};
    if (faceControl.positions.isEmpty())
        return attachedParameter->getCurrentValueAsText();
    return faceControl.positions[juce::jlimit (0, faceControl.positions.size() - 1, currentIndex())];
}

// A three-step selector runs downwards: 0 is "up", 0.5 is "mid" and 1 is "down". For the others
// the order is reversed, with 0 as "down" and 1 as "up".
juce::String DeviceFaceView::Toggle::pictureState() const
{
    const float v = attachedParameter->getValue();
    if (faceControl.kind == FaceControl::selector && attachedParameter->getNumSteps() == 3)
        return v < 0.25f ? "up" : (v < 0.75f ? "mid" : "down");
    return v < 0.5f ? "down" : "up";
}

void DeviceFaceView::Toggle::paint (juce::Graphics& g)
{
    assets.draw (g, faceControl.asset, getLocalBounds().toFloat(), pictureState());
}

void DeviceFaceView::Toggle::mouseUp (const juce::MouseEvent& e)
{
    // Releasing outside the switch cancels the click.
    if (! getLocalBounds().contains (e.getPosition()))
        return;
    // A value beyond the named positions counts as the last one, as its caption shows.
    const int n = positionCount();
    // With three positions and a value of 4, the index becomes 2 and the next is 0; without the
    // limit, (4 + 1) % 3 would give 2.
    const int index = juce::jlimit (0, n - 1, currentIndex());
    // Takes a real value and sends it as one whole gesture, which lets a host record the click as
    // a single change. After the last position it wraps to the first.
    attachment->setValueAsCompleteGesture ((float) ((index + 1) % n));
}

// ---------------------------------------------------------------------------------

DeviceFaceView::Footswitch::Footswitch (const FaceControl& control, juce::RangedAudioParameter& parameter,
                                        const AssetLibrary& library)
    : Part (control, &parameter), assets (library)
{
    setTooltip (TRANS ("On/off (bypass)"));
    attachment = std::make_unique<juce::ParameterAttachment> (parameter, [this] (float) { repaint(); }, nullptr);
    attachment->sendInitialUpdate();
}

DeviceFaceView::Footswitch::~Footswitch() { attachment.reset(); }

void DeviceFaceView::Footswitch::paint (juce::Graphics& g)
{
    // The picture follows the mouse button, not the parameter: the switch springs back on release,
    // whatever state it leaves behind.
    assets.draw (g, faceControl.asset, getLocalBounds().toFloat(), pressed ? "down" : "up");
}

void DeviceFaceView::Footswitch::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void DeviceFaceView::Footswitch::mouseUp (const juce::MouseEvent& e)
{
    // Cleared before the position is tested, so a press dragged off the switch still springs up
    // but changes nothing.
    pressed = false;
    repaint();
    if (getLocalBounds().contains (e.getPosition()))
        attachment->setValueAsCompleteGesture (attachedParameter->getValue() > 0.5f ? 0.0f : 1.0f);
}

// ---------------------------------------------------------------------------------

DeviceFaceView::Indicator::Indicator (const FaceControl& control, juce::RangedAudioParameter* parameter,
                                      const AssetLibrary& library)
    : Part (control, parameter), assets (library)
{
    // Clicks pass through to whatever lies beneath the lamp.
    setInterceptsMouseClicks (false, false);
    if (parameter == nullptr)
        return; // a pilot lamp: always lit
    attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter,
        [this] (float value)
        {
            // An inverted lamp suits a bypass parameter: at 1 the device is bypassed and the lamp
            // dark, at 0 it is lit. The value arrives in real units, so 0.5 splits a range of 0 to
            // 1.
            lit = faceControl.inverted ? value < 0.5f : value >= 0.5f;
            repaint();
        },
        nullptr);
    attachment->sendInitialUpdate();
}

DeviceFaceView::Indicator::~Indicator() { attachment.reset(); }

void DeviceFaceView::Indicator::paint (juce::Graphics& g)
{
    assets.draw (g, faceControl.asset, getLocalBounds().toFloat(), lit ? "on" : "off");
}

// ---------------------------------------------------------------------------------

DeviceFaceView::Treadle::Treadle (const FaceControl& control, juce::RangedAudioParameter& parameter,
                                  juce::Colour labelColour)
    : Part (control, &parameter), colour (labelColour)
{
    setSliderStyle (juce::Slider::LinearVertical);
    setUpSlider (*this, parameter);
    attachment = std::make_unique<juce::SliderParameterAttachment> (parameter, *this, nullptr);
}

DeviceFaceView::Treadle::~Treadle() { attachment.reset(); }

void DeviceFaceView::Treadle::paint (juce::Graphics& g)
{
    const float p = (float) valueToProportionOfLength (getValue());
    g.setColour (colour.withAlpha (0.6f));
    // Draws just a 4 px bar over the face's picture, centred on the value with the maximum at the
    // top: at a height of 200, a proportion of 0.25 puts it at y = 150.
    g.fillRoundedRectangle (4.0f, (float) getHeight() * (1.0f - p) - 2.0f, (float) getWidth() - 8.0f, 4.0f, 2.0f);
}

// ---------------------------------------------------------------------------------

DeviceFaceView::DeviceFaceView (juce::AudioProcessorValueTreeState& parameters, const AssetLibrary& library,
                                FaceDescription description)
    : assets (library), face (std::move (description))
{
    // Without a usable picture size the face falls back to 200 by 340. This also keeps the size
    // above zero, which heightForWidth() and faceTransform() need for their divisions.
    const auto size = assets.size (face.assetId);
    faceSize = size.width >= 1 && size.height >= 1 ? juce::Point<int> (size.width, size.height)
                                                    : juce::Point<int> (200, 340);

    // Without a picture, the interface's text colour replaces even a colour given in the
    // description.
    if (! assets.hasImage (face.assetId))
        face.labelColour = UiColours::text;
    else
    {
        const auto text = assets.style (face.assetId)["style"]["label"].toString();
        // The picture's style supplies the colour only while the description still holds the
        // default, so an explicit choice wins. A colour set explicitly to the default value counts
        // as not chosen.
        if (text.isNotEmpty() && face.labelColour == FaceDescription{}.labelColour)
            face.labelColour = styleColour (text).getARGB();
    }
    const auto lettering = juce::Colour (face.labelColour);

    // Runs after the label colour is settled, because knobs and the treadle receive it when they
    // are built.
    for (const auto& control : face.controls)
    {
        // An id unknown to the parameter tree also gives null. Such a control is left out, except
        // for a led or lamp, which is built without a parameter.
        auto* parameter = control.parameterId.isNotEmpty() ? parameters.getParameter (control.parameterId) : nullptr;
        std::unique_ptr<Part> part;
        switch (control.kind)
        {
            case FaceControl::knob:
                if (parameter != nullptr)
                    part = std::make_unique<Knob> (control, *parameter, lettering, assets);
                break;
            case FaceControl::toggle:
            case FaceControl::selector:
                if (parameter != nullptr)
                    part = std::make_unique<Toggle> (control, *parameter, assets);
                break;
            case FaceControl::footswitch:
                if (parameter != nullptr)
                    part = std::make_unique<Footswitch> (control, *parameter, assets);
                break;
            case FaceControl::led:
            case FaceControl::lamp:
                part = std::make_unique<Indicator> (control, parameter, assets);
                break;
            case FaceControl::treadle:
                if (parameter != nullptr)
                    part = std::make_unique<Treadle> (control, *parameter, lettering);
                break;
            default:
                break;
        }
        if (part == nullptr)
            continue;
        // The value pop-up of knobs and the treadle shows inside the face, while dragging
        // and on hover, rather than in a window of its own.
        if (auto* slider = dynamic_cast<juce::Slider*> (&part->component()))
            slider->setPopupDisplayEnabled (true, true, this, 2000);
        // Children are stacked in the order they are added, so where two controls overlap, the
        // later one in the description is in front.
        addAndMakeVisible (part->component());
        faceParts.push_back (std::move (part));
    }
}

DeviceFaceView::~DeviceFaceView() = default;

// Keeps the picture's proportions: for a face of 200 by 340, a width of 100 gives 170. The double
// avoids an integer division.
int DeviceFaceView::heightForWidth (int width) const
{
    return juce::roundToInt ((double) faceSize.y * width / faceSize.x);
}

juce::AffineTransform DeviceFaceView::faceTransform (float viewWidth, float viewHeight, float assetWidth,
                                                     float assetHeight)
{
    // The smaller ratio makes the whole face fit, and the spare space is split equally. A 200 by
    // 340 face in a 400 by 340 view gets scale 1 and starts at x = 100.
    const float s = std::min (viewHeight / assetHeight, viewWidth / assetWidth);
    return juce::AffineTransform::scale (s).translated ((viewWidth - s * assetWidth) / 2.0f,
                                                        (viewHeight - s * assetHeight) / 2.0f);
}

juce::AffineTransform DeviceFaceView::transform() const
{
    return faceTransform ((float) getWidth(), (float) getHeight(), (float) faceSize.x, (float) faceSize.y);
}

juce::Rectangle<float> DeviceFaceView::controlArea (const FaceControl& control)
{
    // A treadle has its own rectangle; the other kinds are given by centre and size.
    if (control.kind == FaceControl::treadle)
        return control.area;
    const bool isSwitch = control.kind == FaceControl::toggle || control.kind == FaceControl::selector;
    // Switches are taller than wide: size 30 gives 30 by 50. layoutCaptions() repeats this ratio
    // to find the lower edge, so both must change together.
    const float height = isSwitch ? control.size * 5.0f / 3.0f : control.size;
    return juce::Rectangle<float> (control.size, height).withCentre ({ control.x, control.y });
}

juce::Rectangle<int> DeviceFaceView::mappedBounds (juce::Rectangle<float> area, const juce::AffineTransform& transform)
{
    const auto r = area.transformedBy (transform);
    // Rounds position and size separately, not the two edges, so controls of equal size stay equal
    // on screen wherever they sit.
    return { juce::roundToInt (r.getX()), juce::roundToInt (r.getY()), juce::roundToInt (r.getWidth()),
             juce::roundToInt (r.getHeight()) };
}

// Finds how far a caption may reach to either side of its anchor, in picture units: at most 70,
// and ending 6 short of the picture's edge. The result can be negative for an anchor close to the
// edge.
std::vector<float> DeviceFaceView::captionHalfWidths (const std::vector<juce::Point<float>>& anchors, float assetWidth)
{
    std::vector<float> halfWidths;
    for (size_t i = 0; i < anchors.size(); ++i)
    {
        const auto a = anchors[i];
        float v = std::min ({ a.x - 6.0f, assetWidth - 6.0f - a.x, 70.0f });
        // Anchors less than 18 apart vertically share a row, and their captions split the distance
        // with a gap of 6. At x = 50 and 110, both get at most 60 / 2 - 3 = 27.
        for (size_t j = 0; j < anchors.size(); ++j)
            if (j != i && std::abs (anchors[j].y - a.y) < 18.0f)
                v = std::min (v, std::abs (anchors[j].x - a.x) / 2.0f - 3.0f);
        halfWidths.push_back (v);
    }
    return halfWidths;
}

// Works in two passes, because a caption's width depends on its neighbours: the first collects
// texts and anchors, the second sizes them. The two lists are filled together, so an index means
// the same control in both.
std::vector<DeviceFaceView::Caption> DeviceFaceView::layoutCaptions() const
{
    std::vector<Caption> captions;
    std::vector<juce::Point<float>> anchors;
    for (const auto& part : faceParts)
    {
        const auto& c = part->control();
        const bool captioned = c.kind == FaceControl::knob || c.kind == FaceControl::toggle
                               || c.kind == FaceControl::selector;
        if (! c.showLabel || ! captioned || part->parameter() == nullptr)
            continue;
        Caption caption;
        caption.caption = upperCase (c.label.isNotEmpty() ? c.label : part->parameter()->getName (32));
        caption.value = upperCase (part->valueText());
        captions.push_back (caption);
        const float h = c.kind == FaceControl::knob ? c.size : c.size * 5.0f / 3.0f;
        // The anchor is the caption's top centre, 4 units below the control: a knob of size 40 at
        // y = 100 gives 124.
        anchors.push_back ({ c.x, c.y + h / 2.0f + 4.0f });
    }

    const auto t = transform();
    // The transform scales both axes alike and does not rotate, so this one element is the scale
    // from picture units to pixels.
    const float s = t.mat00;
    const auto halfWidths = captionHalfWidths (anchors, (float) faceSize.x);
    for (size_t i = 0; i < captions.size(); ++i)
    {
        auto& caption = captions[i];
        const bool withValue = caption.value.isNotEmpty();
        // At least one pixel, which also catches a negative half width before it is used to shrink
        // the font.
        const float available = std::max (2.0f * halfWidths[i] * s, 1.0f);
        auto wider = [&caption] (float height)
        {
            const auto font = makeFont (height, true);
            return std::max (textWidth (font, caption.caption), textWidth (font, caption.value));
        };
        // Two-line captions start smaller. The size follows the face but not below 8 px: 13 units
        // at scale 0.5 would be 6.5 and becomes 8.
        float f = std::max ((withValue ? 10.5f : 13.0f) * s, 8.0f);
        f = shrunkToFit (f, wider (f), available, 8.0f);
        // Measured again at the final size. If the text is still too wide at 8 px, the box keeps
        // the available width and drawing squeezes the text into it.
        const float width = std::min (wider (f), available);
        const auto anchor = anchors[i].transformedBy (t);
        caption.fontHeight = f;
        // A line takes 1.1 times the font height: at 10 px, one line is 11 high and two are 22.
        // paint() relies on the two lines being equal.
        caption.bounds = { anchor.x - width / 2.0f, anchor.y, width, f * 1.1f * (withValue ? 2.0f : 1.0f) };
    }
    return captions;
}

void DeviceFaceView::resized()
{
    const auto t = transform();
    for (auto& part : faceParts)
        part->component().setBounds (mappedBounds (controlArea (part->control()), t));
}

void DeviceFaceView::paint (juce::Graphics& g)
{
    const auto t = transform();
    const float s = t.mat00;
    const auto faceArea = juce::Rectangle<float> ((float) faceSize.x, (float) faceSize.y).transformedBy (t);
    // The face paints before its child components, so picture, tint and lettering all lie beneath
    // the controls.
    assets.draw (g, face.assetId, faceArea);

    // A fully transparent tint means none. It covers the picture but not the lettering, which is
    // drawn afterwards.
    if (juce::Colour (face.tint).getAlpha() != 0)
    {
        g.setColour (juce::Colour (face.tint));
        g.fillRoundedRectangle (faceArea, 6.0f * s);
    }

    const auto lettering = juce::Colour (face.labelColour);
    g.setColour (lettering);
    if (face.custom || ! assets.hasBitmap (face.assetId))
    {
        // A plate without area means the default one, 12 units in from both sides: on a face 200
        // wide, it is 176 by 40.
        const auto plate = face.namePlate.getWidth() > 0.0f && face.namePlate.getHeight() > 0.0f
                               ? face.namePlate
                               : juce::Rectangle<float> (12.0f, 36.0f, (float) faceSize.x - 24.0f, 40.0f);
        // A title too long for the plate gets a smaller font before it is squeezed.
        const auto box = mappedBounds (plate, t);
        // The title takes 60 percent of the plate's height on screen, between 10 and 40 px: a 40
        // unit plate gives 24 at scale 1, while at scale 2 the 48 is cut to 40.
        const float height = juce::jlimit (10.0f, 40.0f, 0.6f * plate.getHeight() * s);
        const float wide = textWidth (makeFont (height, true), face.title);
        g.setFont (makeFont (shrunkToFit (height, wide, (float) box.getWidth(), 10.0f), true));
        g.drawFittedText (face.title, box, juce::Justification::centred, 1);
    }

    // Laid out again at each paint, because a selector's value text can change while the size
    // stays the same.
    for (const auto& caption : layoutCaptions())
    {
        g.setFont (makeFont (caption.fontHeight, true));
        if (caption.value.isEmpty())
        {
            g.drawFittedText (caption.caption, caption.bounds.getSmallestIntegerContainer(),
                              juce::Justification::centred, 1);
            continue;
        }
        auto upper = caption.bounds;
        // removeFromBottom() also shortens the upper rectangle, so caption and value get one half
        // each. The integer boxes are rounded outwards to avoid clipping the glyphs.
        const auto lower = upper.removeFromBottom (upper.getHeight() / 2.0f);
        g.drawFittedText (caption.caption, upper.getSmallestIntegerContainer(), juce::Justification::centred, 1);
        g.drawFittedText (caption.value, lower.getSmallestIntegerContainer(), juce::Justification::centred, 1);
    }
}

} // namespace quarn::plugins::ui
