#pragma once

#include <JuceHeader.h>

#include "plugins/ui/FaceDescription.h"

#include <memory>
#include <vector>

namespace quarn::plugins::ui
{

class AssetLibrary;

/** One amplifier or pedal drawn as its front: the face picture scaled uniformly into
    the view and centred, the name plate, captions, and live controls on the picture,
    each bound to its plug-in parameter through a parameter attachment (no undo
    manager). Positions of the description are in face units, the asset's logical
    pixels. The parameter state and the library are borrowed for the view's lifetime.

    Message thread only. */
class DeviceFaceView : public juce::Component
{
public:
    /** One live control on the face. */
    class Part
    {
    public:
        Part (FaceControl control, juce::RangedAudioParameter* parameter);
        virtual ~Part() = default;

        virtual juce::Component& component() = 0;
        virtual bool hasParameter() const { return false; }
        /** Second caption line: a selector's current position, else empty. */
        virtual juce::String valueText() const { return {}; }

        const FaceControl& control() const noexcept { return faceControl; }
        juce::RangedAudioParameter* parameter() const noexcept { return attachedParameter; }

    protected:
        FaceControl faceControl;
        juce::RangedAudioParameter* attachedParameter;
    };

    class Knob;
    class Toggle;
    class Footswitch;
    class Indicator;
    class Treadle;

    DeviceFaceView (juce::AudioProcessorValueTreeState& parameters, const AssetLibrary& library,
                    FaceDescription description);
    ~DeviceFaceView() override;

    /** The height that shows the whole face at this width, rounded. */
    int heightForWidth (int width) const;
    const juce::String& assetId() const noexcept { return face.assetId; }
    /** The face's size in face units (200 x 340 when the library does not know it). */
    juce::Point<int> assetSize() const noexcept { return faceSize; }
    /** The lettering colour after the face asset's "label" style was applied. */
    juce::Colour labelColour() const noexcept { return juce::Colour (face.labelColour); }
    const std::vector<std::unique_ptr<Part>>& parts() const noexcept { return faceParts; }

    /** Scales a face of the asset size uniformly into the view and centres it. */
    static juce::AffineTransform faceTransform (float viewWidth, float viewHeight, float assetWidth, float assetHeight);
    /** The control's rectangle in face units: the treadle's area, switches size x 5/3
        high, everything else a square of the control's size, centred on its point. */
    static juce::Rectangle<float> controlArea (const FaceControl& control);
    /** The area through the transform, with position and size each rounded. */
    static juce::Rectangle<int> mappedBounds (juce::Rectangle<float> area, const juce::AffineTransform& transform);
    /** Half width in face units of each caption anchored at these points: at most 70
        and 6 short of the face's edges, and 3 short of halfway to any other caption
        whose anchor is less than 18 units higher or lower. */
    static std::vector<float> captionHalfWidths (const std::vector<juce::Point<float>>& anchors, float assetWidth);

    /** One caption under a knob or switch, in view pixels. */
    struct Caption
    {
        juce::String caption, value; // upper case; value empty for knobs and toggles
        float fontHeight = 0.0f;
        juce::Rectangle<float> bounds;
    };
    std::vector<Caption> layoutCaptions() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::AffineTransform transform() const;

    const AssetLibrary& assets;
    FaceDescription face;
    juce::Point<int> faceSize;
    std::vector<std::unique_ptr<Part>> faceParts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceFaceView)
};

/** A rotary knob drawn as the control's knob picture over eleven ticks. */
class DeviceFaceView::Knob final : public DeviceFaceView::Part, public juce::Slider
{
public:
    Knob (const FaceControl& control, juce::RangedAudioParameter& parameter, juce::Colour labelColour,
          const AssetLibrary& library);
    ~Knob() override;

    juce::Component& component() override { return *this; }
    bool hasParameter() const override { return true; }
    void paint (juce::Graphics&) override;

private:
    juce::Colour colour;
    const AssetLibrary& assets;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
};

/** A toggle or selector switch: each click advances to the next position and wraps. */
class DeviceFaceView::Toggle final : public DeviceFaceView::Part, public juce::Component, public juce::SettableTooltipClient
{
public:
    Toggle (const FaceControl& control, juce::RangedAudioParameter& parameter, const AssetLibrary& library);
    ~Toggle() override;

    juce::Component& component() override { return *this; }
    bool hasParameter() const override { return true; }
    juce::String valueText() const override;
    /** The picture's state: "up", "down", or "mid" for a three-step selector. */
    juce::String pictureState() const;

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    int positionCount() const;
    int currentIndex() const;

    const AssetLibrary& assets;
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

/** The footswitch: a click toggles the device's bypass; the picture follows the finger. */
class DeviceFaceView::Footswitch final : public DeviceFaceView::Part, public juce::Component,
                                         public juce::SettableTooltipClient
{
public:
    Footswitch (const FaceControl& control, juce::RangedAudioParameter& parameter, const AssetLibrary& library);
    ~Footswitch() override;

    juce::Component& component() override { return *this; }
    bool hasParameter() const override { return true; }
    bool isPressed() const noexcept { return pressed; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    const AssetLibrary& assets;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool pressed = false;
};

/** An LED or lamp, lit from its parameter (below 0.5 when inverted) or always lit
    without one; clicks fall through to the face. */
class DeviceFaceView::Indicator final : public DeviceFaceView::Part, public juce::Component
{
public:
    Indicator (const FaceControl& control, juce::RangedAudioParameter* parameter, const AssetLibrary& library);
    ~Indicator() override;

    juce::Component& component() override { return *this; }
    bool hasParameter() const override { return attachedParameter != nullptr; }
    bool isLit() const noexcept { return lit; }

    void paint (juce::Graphics&) override;

private:
    const AssetLibrary& assets;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool lit = true;
};

/** The wah's treadle: a vertical slider over the face's own treadle picture, drawn as
    a marker bar at the pedal's position. */
class DeviceFaceView::Treadle final : public DeviceFaceView::Part, public juce::Slider
{
public:
    Treadle (const FaceControl& control, juce::RangedAudioParameter& parameter, juce::Colour labelColour);
    ~Treadle() override;

    juce::Component& component() override { return *this; }
    bool hasParameter() const override { return true; }
    void paint (juce::Graphics&) override;

private:
    juce::Colour colour;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
};

} // namespace quarn::plugins::ui
