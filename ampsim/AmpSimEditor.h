#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/circuitviews/CircuitBuilderView.h"
#include "ampsim/circuitviews/CircuitView.h"
#include "ampsim/ui/ChainView.h"
#include "ampsim/ui/DeviceBar.h"
#include "ampsim/ui/DeviceFaceView.h"
#include "ampsim/ui/PresetBar.h"
#include "ampsim/ui/RoutingView.h"
#include "ampsim/ui/TunerView.h"
#include "ampsim/ui/ZoomTransition.h"
#include "plugins/ui/IconButton.h"
#include "plugins/ui/PanelView.h"
#include "plugins/ui/PanelWidgets.h"
#include "plugins/ui/PluginLookAndFeel.h"

namespace quarn::ampsim
{
class Module;

/** The rig processor's window: a 40 px header (title, quality, preset bar, tuner,
    input meter, language, About) above a scrolling body in one of three states:
    the rig (the signal path as a row of tiles or as the routing graph, then the
    selected device's face and panel), the front panel of one opened device, and
    its circuit. Moves between the states zoom from the device's tile or node.

    Message thread only, except `parameterChanged`, which may arrive on any thread
    and only triggers an update. */
class AmpSimEditor : public juce::AudioProcessorEditor,
                     private juce::AudioProcessorValueTreeState::Listener,
                     private juce::AsyncUpdater
{
public:
    enum class ViewState
    {
        rig = 0,
        frontPanel = 1,
        circuit = 2
    };

    static constexpr int headerHeight = 40;
    static constexpr int minimumWidth = 900;
    static constexpr int circuitWidth = 1180;

    explicit AmpSimEditor (AmpSimProcessor& processor);
    ~AmpSimEditor() override;

    /** The one live asset store of the process: shared by all open editors and
        destroyed with the last of them. */
    static std::shared_ptr<RigAssetStore> sharedAssetStore();

    // Device views -------------------------------------------------------------------
    void rebuildDeviceViews();
    void drawDeviceThumbnail (const juce::String& deviceId, juce::Graphics& g, juce::Rectangle<float> area);
    /** The asset id of a device's tile picture: by the amplifier's playing model or
        the cabinet's chosen cabinet, else by the device type; empty when none is listed. */
    juce::String thumbnailAsset (const juce::String& deviceId) const;
    /** Face and panel builds so far. */
    int deviceViewBuilds() const noexcept { return builds; }

    // Navigation ------------------------------------------------------------------------
    void openDevice (const juce::String& deviceId, bool circuit);
    void showRig();
    void navigateTo (int level);
    void updateDeviceBar();
    void animateTransition (bool zoomIn, std::function<juce::Rectangle<int>()> area, std::function<void()> apply);
    juce::Rectangle<int> deviceArea (const juce::String& deviceId);
    juce::Rectangle<int> faceOrPanelArea();
    /** Effects, amplifiers, cabinets and post devices open; input, output, mixers and
        panners do not. */
    static bool canOpen (const Module* device);

    // Builder ---------------------------------------------------------------------------
    /** Shows the circuit builder of a domain in the rig's body, in place of the face and
        the panel (back to the rig state first). Its close request is answered later. */
    void openBuilder (std::unique_ptr<BuilderDomain> domain);
    void openAmpBuilder();
    void openPedalBuilder();
    /** Destroys the builder and builds the selected device's face and panel again. */
    void closeBuilder();
    CircuitBuilderView* getBuilderView() const noexcept { return builderView.get(); }

    // Layout and state ------------------------------------------------------------------
    void setGraphMode (bool graph);
    void updateSignalPathMode();
    void applyViewState();
    void updateSize();
    /** The sizing of `updateSize` for a given height limit of the whole editor. */
    void updateSizeWithin (int maxHeight);
    int contentHeight (int width);
    int faceHeight (int width);
    int stripHeight() const noexcept { return graphMode ? 330 : 100; }
    int maxEditorHeight();
    /** The display limit: the user area less the window frame, what the window adds
        around the editor and 16 px, but never below 340. */
    static int maxEditorHeightFor (int userAreaHeight, int frameHeight, int outerExtra);
    void keepWindowOnScreen();

    ViewState getViewState() const noexcept { return viewState; }
    bool isGraphMode() const noexcept { return graphMode; }
    plugins::ui::DeviceFaceView* getFaceView() const noexcept { return faceView.get(); }
    plugins::ui::PanelView* getPanelView() const noexcept { return panelView.get(); }
    DeviceBar& getDeviceBar() noexcept { return deviceBar; }
    juce::TextButton& getOpenDeviceButton() noexcept { return openDeviceButton; }
    plugins::ui::ChainView& getChainView() noexcept { return chainView; }
    RoutingView& getRoutingView() noexcept { return routingView; }
    ZoomTransition& getZoomTransition() noexcept { return zoomTransition; }
    CircuitView* getCircuitView() const noexcept { return circuitView.get(); }
    plugins::ui::PresetBar& getPresetBar() noexcept { return presetBar; }
    plugins::ui::Meter& getInputMeter() noexcept { return inputMeter; }
    plugins::ui::IconButton& getRowButton() noexcept { return rowButton; }
    plugins::ui::IconButton& getGraphButton() noexcept { return graphButton; }
    juce::ComboBox& getQualityBox() noexcept { return qualityBox; }
    juce::ComboBox& getLanguageBox() noexcept { return languageBox; }
    juce::Component& getContent() noexcept { return content; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    const RigAssetStore& assets() const noexcept { return *assetStore; }
    bool hasTooltipWindow() const noexcept { return tooltipWindow != nullptr; }
    /** The answer to the last language choice, shown in a bubble at the language box. */
    const juce::String& getLanguageMessage() const noexcept { return languageMessage; }
    void setAnimateWhenHidden (bool animate) noexcept { animateWhenHidden = animate; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    /** Destroys the selected device's face and panel. */
    void removeDeviceViews();

    AmpSimProcessor& processor;
    std::shared_ptr<RigAssetStore> assetStore;
    plugins::ui::PluginLookAndFeel lookAndFeel;

    juce::Label titleLabel;
    juce::Label qualityLabel;
    juce::ComboBox qualityBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> qualityAttachment;
    plugins::ui::PresetBar presetBar;
    TunerView tunerView;
    plugins::ui::Meter inputMeter;

    juce::Viewport viewport;
    juce::Component content;
    plugins::ui::ChainView chainView;
    RoutingView routingView;
    plugins::ui::IconButton rowButton;
    plugins::ui::IconButton graphButton;
    bool graphMode = false;
    ViewState viewState = ViewState::rig;
    DeviceBar deviceBar;
    juce::TextButton openDeviceButton;
    std::unique_ptr<CircuitView> circuitView;
    ZoomTransition zoomTransition;
    bool animateWhenHidden = false;
    std::unique_ptr<plugins::ui::DeviceFaceView> faceView;
    std::unique_ptr<CircuitBuilderView> builderView;
    juce::String faceAssetId;
    std::unique_ptr<plugins::ui::PanelView> panelView;
    juce::ComboBox languageBox;
    juce::TextButton aboutButton;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<juce::BubbleMessageComponent> languageBubble;
    juce::String languageMessage;

    juce::StringArray modelParameters;
    int builds = 0;

    Module* selectedModule() const;
    void layoutHeader (juce::Rectangle<int> header);
    void layoutBody (juce::Rectangle<int> body);
    void deferred (std::function<void (AmpSimEditor&)> call);
    /** Builds the circuit view of a device, with the editor's callbacks, in place of the old one. */
    void showCircuitView (const juce::String& deviceId);
    void languageChosen();

    void parameterChanged (const juce::String& parameterId, float newValue) override;
    void handleAsyncUpdate() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AmpSimEditor)
};

} // namespace quarn::ampsim
