/*
 * Runs the rig window as a state machine: viewState, graphMode and an open builder decide which
 * child views show, how tall the body is and where its parts go. openDevice and showRig pass a
 * state change to animateTransition, and the change ends in applyViewState, which sets visibility
 * and then sizes and lays out the editor. The selected device is kept by the rig chain, so a new
 * selection returns through the chain's callback to rebuildDeviceViews. The callbacks set on the
 * chain and its modules point at this editor and must be cleared before it goes.
 */
#include "ampsim/AmpSimEditor.h"

#include "ampsim/Module.h"
#include "ampsim/amps/AmpModule.h"
#include "ampsim/cabs/CabModule.h"
#include "ampsim/chain/RigChain.h"
#include "ampsim/input/InputModule.h"
#include "ampsim/pedals/CircuitPedalModule.h"
#include "ampsim/stomps/CustomPedalModule.h"
#include "ampsim/ui/DeviceFaces.h"
#include "common/AboutPanel.h"
#include "common/LanguageChoice.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/Icons.h"
#include "plugins/ui/UiColours.h"

namespace quarn::ampsim
{
using plugins::ui::UiColours;

namespace
{
juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }

// Stored untranslated because TRANS looks up the language at the moment it is called; both texts
// are translated again at each use.
const char* const rowTooltip = "Signal path as a row: input, pedals, amp, cab, output";
const char* const branchesTooltip = "The signal path branches: use the graph (the row needs a simple chain)";

/** The model parameter of an amplifier or a circuit pedal, else empty. */
juce::String modelParameterOf (Module& device)
{
    if (auto* amp = dynamic_cast<AmpModule*> (&device))
        return amp->modelParameterId();
    if (auto* pedal = dynamic_cast<CircuitPedalModule*> (&device))
        return pedal->modelParameterId();
    // An empty id tells the constructor to register no parameter listener for this device.
    return {};
}

/** Centred in a slot, halving the difference towards zero. */
juce::Rectangle<int> centredIn (juce::Rectangle<int> slot, int width, int height)
{
    // The requested size is kept even if the slot is smaller; the item then overhangs. Height 24
    // in a slot of 40 starts 8 px down, while width 92 in a slot of 87 starts at (87 - 92) / 2 =
    // -2.
    return { slot.getX() + (slot.getWidth() - width) / 2, slot.getY() + (slot.getHeight() - height) / 2, width, height };
}
} // namespace

// Shared asset store -------------------------------------------------------------------------

std::shared_ptr<RigAssetStore> AmpSimEditor::sharedAssetStore()
{
    struct Shared
    {
        juce::SpinLock lock;
        // Weak, so this static does not keep the store alive: the editors' shared pointers do.
        // Once the last is gone, lock() gives null and the next call makes a new store.
        std::weak_ptr<RigAssetStore> store;
    };
    static Shared shared;

    // Held until the new store is recorded as well; otherwise two callers could both find none and
    // each make one.
    const juce::SpinLock::ScopedLockType hold (shared.lock);
    if (auto live = shared.store.lock())
        return live;

    auto made = std::make_shared<RigAssetStore>();
    shared.store = made;
    return made;
}

// Construction ---------------------------------------------------------------------------------

AmpSimEditor::AmpSimEditor (AmpSimProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      assetStore (sharedAssetStore()),
      presetBar (p.presetManager()),
      tunerView (p.inputModule().tunerFeed()),
      inputMeter (plugins::ui::Meter::Kind::level, [&input = p.inputModule()] { return input.levelDb(); }, TRANS ("Input")),
      chainView (p.rigChain()),
      routingView (p.rigChain()),
      rowButton (plugins::ui::icons::row(), TRANS (rowTooltip), true),
      graphButton (plugins::ui::icons::graph(), TRANS ("Signal path as a graph: split, two amps, two cabs, mix"), true)
{
    // Without keyboard focus the editor would not receive the Escape key that keyPressed handles.
    setWantsKeyboardFocus (true);
    // The look-and-feel is a member, so the destructor has to detach it before members are
    // destroyed.
    setLookAndFeel (&lookAndFeel);

    titleLabel.setText ("Quarn Rig", juce::dontSendNotification);
    titleLabel.setFont (plugins::ui::makeFont (16.0f, true));
    addAndMakeVisible (titleLabel);

    // The quality controls are filled and shown only if the parameter exists and is a choice;
    // layoutHeader reserves their space either way.
    if (dynamic_cast<juce::AudioParameterChoice*> (p.valueTreeState().getParameter ("amp.quality")) != nullptr)
    {
        auto* quality = dynamic_cast<juce::AudioParameterChoice*> (p.valueTreeState().getParameter ("amp.quality"));
        const auto tip = TRANS ("Computing quality of the whole rig (all amps). Eco saves CPU, Standard is for playing, High "
                                "is finer and costs about twice as much. Render plays like High and is computed most "
                                "exactly when exporting.");
        qualityLabel.setText (TRANS ("Quality"), juce::dontSendNotification);
        qualityLabel.setFont (plugins::ui::makeFont (12.0f));
        qualityLabel.setColour (juce::Label::textColourId, colour (UiColours::textDim));
        qualityLabel.setJustificationType (juce::Justification::centredRight);
        qualityLabel.setTooltip (tip);
        // Item ids start at 1 because a ComboBox uses id 0 for "nothing selected".
        qualityBox.addItemList (quality->choices, 1);
        qualityBox.setTooltip (tip);
        addAndMakeVisible (qualityLabel);
        addAndMakeVisible (qualityBox);
        // Made after the items are added: the attachment selects the parameter's current value at
        // once and needs the list for it.
        qualityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (p.valueTreeState(),
                                                                                                         "amp.quality", qualityBox);
    }

    addAndMakeVisible (presetBar);
    addAndMakeVisible (tunerView);
    addAndMakeVisible (inputMeter);

    // False leaves ownership with the editor, since content is a member and must not be deleted by
    // the viewport.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    content.addAndMakeVisible (chainView);
    content.addChildComponent (routingView);
    content.addAndMakeVisible (rowButton);
    content.addAndMakeVisible (graphButton);
    content.addChildComponent (deviceBar);
    content.addChildComponent (openDeviceButton);
    // A child of the editor added after the viewport, not part of the scrolling content, so the
    // zoom is drawn over the body and does not scroll with it.
    addChildComponent (zoomTransition);

    openDeviceButton.setButtonText (TRANS ("Open device"));
    openDeviceButton.setTooltip (
        TRANS ("Open this device: large front panel and its circuit (or double-click it in the signal path)"));
    // The accent at a quarter over the body's background, opaque: the button lies over the top
    // right of the face, and a light amplifier face would wash its text out.
    openDeviceButton.setColour (juce::TextButton::buttonColourId,
                                colour (UiColours::background).overlaidWith (colour (UiColours::accent).withAlpha (0.25f)));

    rowButton.onClick = [this] { setGraphMode (false); };
    graphButton.onClick = [this] { setGraphMode (true); };
    openDeviceButton.onClick = [this] { openDevice (processor.rigChain().selectedDevice(), false); };
    deviceBar.onNavigate = [this] (int level) { navigateTo (level); };
    deviceBar.onTabChanged = [this] (bool circuit) { openDevice (processor.rigChain().selectedDevice(), circuit); };
    // Opening a device hides the routing view, so the request is answered after that view's own
    // handler has returned.
    routingView.onOpenDevice = [this] (const juce::String& id)
    { deferred ([id] (AmpSimEditor& editor) { editor.openDevice (id, false); }); };
    // True includes nested children, so double-clicks and wheel moves on the tiles reach the
    // editor too.
    chainView.addMouseListener (this, true);

    auto& chain = processor.rigChain();
    // A chain that cannot be shown as a row starts as the graph.
    graphMode = ! chain.isRow();
    chain.onSelectionChanged = [this] { rebuildDeviceViews(); };
    // A rebuilt chain may have gained or lost a branch, so the mode is settled after both views
    // have refreshed. The size comes last because the strip is 100 px high as a row and 330 px as
    // the graph.
    chain.onRebuilt = [this]
    {
        chainView.refresh();
        routingView.refresh();
        updateSignalPathMode();
        updateSize();
    };
    chain.thumbnailPainter = [this] (const juce::String& id, juce::Graphics& g, juce::Rectangle<float> area)
    { drawDeviceThumbnail (id, g, area); };

    // Despite its name this request opens the amplifier's circuit view; the builder is reached
    // from there through onAmpFilesRequested.
    if (auto* amp = dynamic_cast<AmpModule*> (chain.findModule ("amp")))
        amp->onOpenAmpBuilder = [this] { openDevice ("amp", true); };
    // The request comes from a button of the panel that the builder replaces: answered later.
    if (auto* pedal = dynamic_cast<CustomPedalModule*> (chain.findModule ("custom-pedal")))
        pedal->onOpenEffectBuilder = [this] { deferred ([] (AmpSimEditor& editor) { editor.openPedalBuilder(); }); };

    products::setUpLanguageBox (languageBox);
    languageBox.onChange = [this] { languageChosen(); };
    addAndMakeVisible (languageBox);
    aboutButton.setButtonText (TRANS ("About"));
    aboutButton.setTooltip (TRANS ("Version, manufacturer, third-party libraries and trademarks"));
    aboutButton.onClick = [this] { products::AboutPanel::show (processor, aboutButton); };
    addAndMakeVisible (aboutButton);

    // The application object exists only when running as an application. Loaded as a plug-in, the
    // editor makes no tooltip window of its own.
    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 700);

    for (const auto& device : chain.modules())
    {
        const auto id = modelParameterOf (*device);
        if (id.isNotEmpty() && processor.valueTreeState().getParameter (id) != nullptr)
        {
            processor.valueTreeState().addParameterListener (id, this);
            // Remembered so that the destructor removes exactly the listeners that were added.
            modelParameters.add (id);
        }
    }

    updateSignalPathMode();
    // Last, because it ends in applyViewState and updateSize, which give the editor its first size
    // and need the children set up above.
    rebuildDeviceViews();
}

AmpSimEditor::~AmpSimEditor()
{
    cancelPendingUpdate();
    chainView.removeMouseListener (this);
    circuitView.reset();

    for (const auto& id : modelParameters)
        processor.valueTreeState().removeParameterListener (id, this);

    // The chain and its modules belong to the processor, which outlives the editor. Their
    // callbacks capture this editor or its members and would be called on a destroyed object if
    // left in place.
    auto& chain = processor.rigChain();
    chain.onSelectionChanged = nullptr;
    chain.onRebuilt = nullptr;
    chain.thumbnailPainter = nullptr;
    if (auto* amp = dynamic_cast<AmpModule*> (chain.findModule ("amp")))
        amp->onOpenAmpBuilder = nullptr;
    if (auto* pedal = dynamic_cast<CustomPedalModule*> (chain.findModule ("custom-pedal")))
        pedal->onOpenEffectBuilder = nullptr;
    builderView.reset();

    // The Component base is destroyed after the members, so it must not still refer to the
    // lookAndFeel member by then.
    setLookAndFeel (nullptr);
}

// Runs a call on a later turn of the message loop. It serves requests from child views that the
// answer itself destroys, such as the builder's close button: run directly, the view would be
// deleted inside its own callback.
void AmpSimEditor::deferred (std::function<void (AmpSimEditor&)> call)
{
    // Becomes null when the editor is deleted, so a call still queued when the window closes is
    // dropped.
    juce::Component::SafePointer<AmpSimEditor> editor (this);
    juce::MessageManager::callAsync ([editor, call = std::move (call)]
                                     {
                                         if (editor != nullptr)
                                             call (*editor);
                                     });
}

void AmpSimEditor::languageChosen()
{
    // No text means there is nothing to tell the user: no bubble is made and the previous message
    // stays.
    if (const auto text = products::chooseLanguage (processor, languageBox.getSelectedId()))
    {
        languageMessage = *text;
        languageBubble = std::make_unique<juce::BubbleMessageComponent> (300);
        addChildComponent (*languageBubble);
        juce::AttributedString message;
        message.append (languageMessage, plugins::ui::makeFont (13.0f), colour (UiColours::text));
        message.setWordWrap (juce::AttributedString::byWord);
        // Shown for 6000 ms or until a mouse click. The final false stops the bubble from deleting
        // itself, because languageBubble owns it.
        languageBubble->showAt (&languageBox, message, 6000, true, false);
    }
}

// Device views -----------------------------------------------------------------------------------

Module* AmpSimEditor::selectedModule() const
{
    auto& chain = processor.rigChain();
    return chain.findModule (chain.selectedDevice());
}

// Null counts as not openable, so a failed module lookup can be passed straight in.
bool AmpSimEditor::canOpen (const Module* device)
{
    if (device == nullptr)
        return false;

    const auto kind = device->info().kind;
    return kind == ModuleInfo::effect || kind == ModuleInfo::amplifier || kind == ModuleInfo::cabinet;
}

// The face and its asset id go together, since faceHeight chooses its rule by that id.
void AmpSimEditor::removeDeviceViews()
{
    faceView.reset();
    faceAssetId.clear();
    panelView.reset();
}

// Makes the face and panel afresh for the selected device: after a selection, after a model change
// and when the builder closes. With nothing selected both stay empty and only the tiles and the
// layout are brought up to date.
void AmpSimEditor::rebuildDeviceViews()
{
    // The builder takes the place of face and panel while it is open.
    if (builderView != nullptr)
    {
        // Building a face or panel now would put it in the builder's space, so only the tiles
        // follow the selection; closeBuilder makes up for the rest.
        chainView.refresh();
        return;
    }

    removeDeviceViews();

    if (auto* device = selectedModule())
    {
        auto& state = processor.valueTreeState();
        plugins::ui::FaceDescription face;
        // An amplifier's face follows its current model and an effect's face its module. Other
        // kinds, such as cabinets, leave the description empty and get a panel only.
        if (auto* amp = dynamic_cast<AmpModule*> (device))
        {
            if (! amp->models().empty())
                face = ampFace (amp->models()[(size_t) amp->modelIndex()], amp->info());
        }
        else if (device->info().kind == ModuleInfo::effect)
            face = pedalFace (assetStore->library, *device, state);
        if (face.assetId.isNotEmpty())
        {
            // Copied first, because the next statement moves the description away.
            faceAssetId = face.assetId;
            faceView = std::make_unique<plugins::ui::DeviceFaceView> (state, assetStore->library, std::move (face));
            content.addAndMakeVisible (*faceView);
        }

        panelView = std::make_unique<plugins::ui::PanelView> (processor.valueTreeState(), device->describe());
        content.addAndMakeVisible (*panelView);
        // Its widgets were made before it had a parent: they take the editor's colours now.
        panelView->sendLookAndFeelChange();
        ++builds;
    }

    chainView.refresh();
    // Also returns to the rig if the newly selected device cannot be opened.
    applyViewState();
}

juce::String AmpSimEditor::thumbnailAsset (const juce::String& deviceId) const
{
    auto* device = processor.rigChain().findModule (deviceId);
    if (device == nullptr)
        return {};

    juce::String key;
    if (auto* amp = dynamic_cast<AmpModule*> (device))
    {
        key = amp->modelAt (amp->modelIndex()).id;
    }
    else if (auto* cab = dynamic_cast<CabModule*> (device))
    {
        const auto& cabinets = cab->cabinets();
        // The stored value is cut to a whole number and limited to the list: with 3 cabinets a
        // value of 5 gives index 2. With no cabinets or no such parameter the key stays empty.
        if (auto* raw = processor.valueTreeState().getRawParameterValue (deviceId + ".model"); raw != nullptr && ! cabinets.empty())
            key = cabinets[(size_t) juce::jlimit (0, (int) cabinets.size() - 1, (int) raw->load())].id;
    }

    const auto& type = device->info().type;
    const auto id = assetStore->thumbnailId (type.isNotEmpty() ? type : deviceId, key);
    // Only ids present in the library are returned, so drawDeviceThumbnail can ask for the size
    // without checking again.
    return id.isNotEmpty() && assetStore->library.contains (id) ? id : juce::String();
}

void AmpSimEditor::drawDeviceThumbnail (const juce::String& deviceId, juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto id = thumbnailAsset (deviceId);
    if (id.isEmpty())
        return;

    const auto size = assetStore->library.size (id);
    // Scales the picture to fit and keeps its proportions: 200 x 100 in a 50 x 50 area becomes 50
    // x 25, with 12.5 px free above and below.
    const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                            .appliedTo (juce::Rectangle<float> ((float) size.width, (float) size.height), area);
    assetStore->library.draw (g, id, placed, {}, 0.0f);
}

// Navigation -------------------------------------------------------------------------------------

void AmpSimEditor::openDevice (const juce::String& id, bool circuit)
{
    auto& chain = processor.rigChain();
    auto* device = chain.findModule (id);
    if (! canOpen (device))
        return;

    const auto target = circuit ? ViewState::circuit : ViewState::frontPanel;
    const bool same = id == chain.selectedDevice();
    // Copied now because the change overwrites viewState before a zoom out asks for its area.
    const auto from = viewState;

    // Nothing to do if this device is already shown in this state; a circuit state whose view is
    // missing still goes on to build it.
    if (target == from && same && (! circuit || circuitView != nullptr))
        return;

    // Relies on the numeric order of ViewState: rig 0 to circuit 2 zooms in, circuit 2 to front
    // panel 1 zooms out. Another device in the same state counts as zooming out.
    const bool zoomIn = (int) target > (int) from;
    animateTransition (
        zoomIn,
        [this, id, zoomIn, from] { return zoomIn && from == ViewState::rig ? deviceArea (id) : faceOrPanelArea(); },
        [this, id, same, target, circuit]
        {
            // The order matters: selecting a device can lead into rebuildDeviceViews, which builds
            // nothing while a builder is open and lays out for the current viewState. So the
            // builder goes and the state is set before selectDevice.
            builderView.reset();
            viewState = target;
            if (! same)
                processor.rigChain().selectDevice (id);
            if (circuit)
            {
                // A circuit view that already shows this device is kept, along with its state.
                if (circuitView == nullptr || circuitView->getDeviceId() != id)
                    showCircuitView (id);
            }
            else
            {
                circuitView.reset();
            }
            // An unchanged selection triggers no rebuild, so the views that openBuilder removed
            // have to be made again here.
            if (same && faceView == nullptr && panelView == nullptr)
                rebuildDeviceViews();
            else
                applyViewState();
        });
}

// Builder -----------------------------------------------------------------------------------------

void AmpSimEditor::openBuilder (std::unique_ptr<BuilderDomain> domain)
{
    // The builder lives in the rig's body, so an opened device is closed first, without a zoom.
    if (viewState != ViewState::rig)
    {
        viewState = ViewState::rig;
        circuitView.reset();
        applyViewState();
    }

    removeDeviceViews();

    // Any earlier builder is destroyed before the new one is constructed, so two do not exist at
    // once.
    builderView.reset();
    builderView = std::make_unique<CircuitBuilderView> (processor, std::move (domain), assetStore->library);
    builderView->onClose = [this] { deferred ([] (AmpSimEditor& editor) { editor.closeBuilder(); }); };
    content.addAndMakeVisible (*builderView);
    // Hidden by hand because applyViewState either did not run or ran before the builder existed.
    openDeviceButton.setVisible (false);
    updateSize();
}

void AmpSimEditor::openAmpBuilder() { openBuilder (makeAmpDomain (processor)); }

void AmpSimEditor::openPedalBuilder() { openBuilder (makePedalDomain (processor)); }

void AmpSimEditor::closeBuilder()
{
    // Must come first: rebuildDeviceViews returns early while a builder exists.
    builderView.reset();
    rebuildDeviceViews();
}

void AmpSimEditor::showCircuitView (const juce::String& deviceId)
{
    circuitView.reset();
    circuitView = std::make_unique<CircuitView> (processor, deviceId);
    circuitView->onSelectionChanged = [this] { updateDeviceBar(); };
    circuitView->onSaveRequested = [this]
    {
        presetBar.beginSaveAs();
        return true;
    };
    // Opening the front panel destroys this circuit view, so the answer is deferred. The state is
    // tested again when it runs, as another action may have left the circuit by then.
    circuitView->onZoomedOutFully = [this]
    {
        deferred ([] (AmpSimEditor& editor)
                  {
                      if (editor.viewState == ViewState::circuit)
                          editor.openDevice (editor.processor.rigChain().selectedDevice(), false);
                  });
    };
    // The amplifier's files are the amp builder's; it replaces the circuit view that asks.
    circuitView->onAmpFilesRequested = [this] { deferred ([] (AmpSimEditor& editor) { editor.openAmpBuilder(); }); };
    content.addAndMakeVisible (*circuitView);
}

// Zooms out to the selected device's tile or node, and does nothing if the rig is already shown.
void AmpSimEditor::showRig()
{
    if (viewState == ViewState::rig)
        return;

    animateTransition (
        false, [this] { return deviceArea (processor.rigChain().selectedDevice()); },
        [this]
        {
            viewState = ViewState::rig;
            circuitView.reset();
            applyViewState();
        });
}

// Takes a picture of the body before and after the change and lets the overlay zoom between them.
// The change itself is complete before the animation starts.
void AmpSimEditor::animateTransition (bool zoomIn, std::function<juce::Rectangle<int>()> area, std::function<void()> apply)
{
    // With nothing on screen or no width to picture, the change is applied at once;
    // animateWhenHidden lifts only the first of these conditions.
    if ((! isShowing() && ! animateWhenHidden) || viewport.getWidth() <= 0)
    {
        apply();
        return;
    }

    // The snapshot paints the child components too, so a zoom still running is stopped before it
    // is taken.
    zoomTransition.cancel();
    const auto bounds = viewport.getBounds();
    auto before = createComponentSnapshot (bounds, true, 1.0f);
    juce::Rectangle<int> target;
    // Zooming in measures the tile or face before the change hides it; zooming out measures after
    // the change, when the destination has been shown and laid out.
    if (zoomIn)
        target = area();

    apply();

    auto after = createComponentSnapshot (bounds, true, 1.0f);
    if (! zoomIn)
        target = area();

    zoomTransition.start (std::move (before), std::move (after), bounds, target, zoomIn);
}

// The device's place on the signal path in editor coordinates, which takes scrolling into account.
// Empty if the view shown has no such node or tile.
juce::Rectangle<int> AmpSimEditor::deviceArea (const juce::String& id)
{
    if (graphMode)
    {
        const auto node = routingView.nodeArea (id);
        if (node.getWidth() > 0 && node.getHeight() > 0)
            return getLocalArea (&routingView, node);
        return {};
    }

    if (auto* tile = chainView.findTile (id))
        return getLocalArea (tile, tile->getLocalBounds());

    return {};
}

juce::Rectangle<int> AmpSimEditor::faceOrPanelArea()
{
    if (faceView != nullptr)
        return getLocalArea (&content, faceView->getBounds());
    if (panelView != nullptr)
        return getLocalArea (&content, panelView->getBounds());
    return {};
}

// An amplifier goes by its current model's name, other devices by the circuit's title if there is
// one, else by the module name.
void AmpSimEditor::updateDeviceBar()
{
    auto* device = selectedModule();
    if (device == nullptr)
        return;

    auto name = device->info().name;
    if (auto* amp = dynamic_cast<AmpModule*> (device))
        name = amp->modelAt (amp->modelIndex()).name;
    else if (circuitView != nullptr && circuitView->getDescription().title.isNotEmpty())
        name = circuitView->getDescription().title;

    juce::StringArray items { name };
    if (viewState == ViewState::circuit && circuitView != nullptr)
    {
        items.add (circuitView->hasCircuitModel() ? TRANS ("Circuit") : TRANS ("Function blocks"));
        const auto section = circuitView->getSelectedSectionTitle();
        // The section is passed on even when empty, but a part name is added only below a section.
        items.add (section);
        if (section.isNotEmpty())
            items.add (circuitView->getSelectedPartName());
    }
    if (viewState == ViewState::frontPanel)
        items.add (TRANS ("Front panel"));

    deviceBar.setPath (items);
    deviceBar.setCircuitTab (viewState == ViewState::circuit);
}

// Levels 2 and 3 act only while a circuit view exists: 2 does what Escape does inside it, 3
// selects the current section again.
void AmpSimEditor::navigateTo (int level)
{
    if (level == 0)
        showRig();
    else if (level == 1)
        openDevice (processor.rigChain().selectedDevice(), false);
    else if (circuitView != nullptr && level == 2)
        circuitView->handleEscape();
    else if (circuitView != nullptr && level == 3)
        circuitView->selectSection (circuitView->selectedSectionId());
}

// Each plain Escape goes one step back. The circuit view may use it first; if it does not, the
// front panel opens, and the next press shows the rig. In the rig the key is left unhandled for
// others.
bool AmpSimEditor::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey || key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (viewState == ViewState::rig)
        return false;

    if (viewState == ViewState::frontPanel)
        showRig();
    else if (circuitView == nullptr || ! circuitView->handleEscape())
        openDevice (processor.rigChain().selectedDevice(), false);

    return true;
}

void AmpSimEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The editor listens to the chain view, so clicks elsewhere are filtered out here. What opens
    // is the chain's selected device, not one looked up under the mouse.
    if (e.eventComponent == &chainView || chainView.isParentOf (e.eventComponent))
        openDevice (processor.rigChain().selectedDevice(), false);
}

void AmpSimEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Ctrl and wheel up opens the circuit, down returns to the rig. Tiny deltas are ignored, and
    // so are events during a zoom, so one long turn of the wheel does not run through several
    // states.
    if (viewState == ViewState::frontPanel && e.mods.isCtrlDown() && std::abs (wheel.deltaY) > 0.01f
        && ! zoomTransition.isRunning())
    {
        if (wheel.deltaY > 0.0f)
            openDevice (processor.rigChain().selectedDevice(), true);
        else
            showRig();
        return;
    }

    // As a listener of the chain view the editor leaves the event to the view.
    if (e.eventComponent == this)
        juce::AudioProcessorEditor::mouseWheelMove (e, wheel);
}

// Layout and state ---------------------------------------------------------------------------------

void AmpSimEditor::setGraphMode (bool graph)
{
    // Clicking the active button may have flipped its own toggle state, so both buttons are set
    // again even without a change of mode.
    if (graph == graphMode)
    {
        updateSignalPathMode();
        return;
    }

    graphMode = graph;
    updateSignalPathMode();
    updateSize();
    // Tests the member, not the argument, because updateSignalPathMode may have forced the graph.
    // The fit comes after updateSize so that it uses the view's new bounds.
    if (graphMode)
        routingView.fitToView();
}

void AmpSimEditor::updateSignalPathMode()
{
    if (! processor.rigChain().isRow())
    {
        // A branching chain forces the graph. The mode stays on graph when the chain becomes
        // simple again, until the row button is clicked.
        graphMode = true;
        rowButton.setEnabled (false);
        rowButton.setTooltip (TRANS (branchesTooltip));
    }
    else
    {
        rowButton.setEnabled (true);
        rowButton.setTooltip (TRANS (rowTooltip));
    }

    // Set without notification, so a state set by code does not come back as a click into
    // setGraphMode.
    rowButton.setToggleState (! graphMode, juce::dontSendNotification);
    graphButton.setToggleState (graphMode, juce::dontSendNotification);
    chainView.setVisible (viewState == ViewState::rig && ! graphMode);
    routingView.setVisible (viewState == ViewState::rig && graphMode);
}

// Brings all the views in line with viewState, which callers set beforehand. It creates no views;
// it only shows, hides, sizes and, in the fallback below, drops the circuit.
void AmpSimEditor::applyViewState()
{
    // The selection may have moved to a device that cannot be opened, or to none; staying would
    // show a state without a device.
    if (viewState != ViewState::rig && ! canOpen (selectedModule()))
    {
        viewState = ViewState::rig;
        circuitView.reset();
    }

    const bool rig = viewState == ViewState::rig;
    rowButton.setVisible (rig);
    graphButton.setVisible (rig);
    updateSignalPathMode();
    deviceBar.setVisible (! rig);
    openDeviceButton.setVisible (rig && builderView == nullptr && canOpen (selectedModule()));

    const bool circuit = viewState == ViewState::circuit;
    // Face and panel are only hidden behind the circuit, so returning to the front panel needs no
    // rebuild.
    if (faceView != nullptr)
        faceView->setVisible (! circuit);
    if (panelView != nullptr)
        panelView->setVisible (! circuit);
    if (circuitView != nullptr)
        circuitView->setVisible (circuit);

    updateDeviceBar();
    updateSize();
    // A rebuilt face joins the content after the button and would cover it.
    openDeviceButton.toFront (false);

    if (circuit && circuitView != nullptr)
    {
        circuitView->getCanvas().zoomBy (1.0f);
        // Only a component on screen can take the keyboard focus. The circuit view takes it after
        // updateSize has given it its bounds.
        if (isShowing())
            circuitView->grabKeyboardFocus();
    }
}

int AmpSimEditor::faceHeight (int width)
{
    if (faceView == nullptr)
        return 0;

    const bool front = viewState == ViewState::frontPanel;
    if (faceAssetId.startsWith ("amp-face/"))
    {
        // The 32 px are the 16 px margins that layoutBody leaves on each side, so the two must
        // change together. At width 900 the face is asked for 868; an answer of 300 gives 260 in
        // the rig and 300 on the front panel.
        return juce::jlimit (0, front ? 340 : 260, faceView->heightForWidth (width - 32));
    }

    return front ? 360 : 300;
}

int AmpSimEditor::contentHeight (int width)
{
    if (viewState == ViewState::circuit)
        return 636;

    const int top = viewState == ViewState::frontPanel ? DeviceBar::height : stripHeight();
    const int panel = builderView != nullptr ? 640 : panelView != nullptr ? panelView->preferredHeight() : 80;
    // The 8 px are the gap that layoutBody leaves under the strip or device bar. A row with a 300
    // px pedal face and a 200 px panel needs 100 + 300 + 200 + 8 = 608; an open builder has no
    // face and needs 100 + 640 + 8 = 748.
    return top + faceHeight (width) + panel + 8;
}

int AmpSimEditor::maxEditorHeightFor (int userAreaHeight, int frameHeight, int outerExtra)
{
    // A user area of 1040 with a 30 px frame and nothing else around gives 994; one of 300 gives
    // the minimum of 340.
    return juce::jmax (340, userAreaHeight - frameHeight - outerExtra - 16);
}

int AmpSimEditor::maxEditorHeight()
{
    // Far above any real height, yet low enough that callers can calculate with it without
    // overflowing an int.
    constexpr int unlimited = (1 << 30) - 1;
    auto* peer = getPeer();
    if (peer == nullptr)
        return unlimited;

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        return unlimited;

    int frame = 0;
    if (const auto border = peer->getFrameSizeIfPresent())
        frame = border->getTop() + border->getBottom();

    const auto* top = getTopLevelComponent();
    // What the window adds around the editor: a top-level component 480 high around an editor of
    // 440 gives 40.
    const int outer = top != nullptr && top != this ? top->getHeight() - getHeight() : 0;
    return maxEditorHeightFor (display->userArea.getHeight(), frame, outer);
}

void AmpSimEditor::keepWindowOnScreen()
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    if (window == nullptr || ! window->isOnDesktop())
        return;

    // Moves the window back inside the user area and shrinks it only if it is larger than that
    // area.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window->getScreenBounds()))
        window->setBounds (window->getBounds().constrainedWithin (display->userArea));
}

void AmpSimEditor::updateSize() { updateSizeWithin (maxEditorHeight()); }

void AmpSimEditor::updateSizeWithin (int maxHeight)
{
    int width = juce::jmax (minimumWidth, viewState == ViewState::circuit ? circuitWidth : 0);
    if (panelView != nullptr)
        width = juce::jmax (width, panelView->preferredWidth());

    const int wanted = contentHeight (width);
    // With a limit of 700 and 748 wanted, the body gets 660 and scrolls. The editor is then
    // widened by the scroll bar, so the content keeps its full width.
    const int body = juce::jmin (maxHeight - headerHeight, wanted);
    const int scrollBar = body < wanted ? viewport.getScrollBarThickness() : 0;

    setSize (width + scrollBar, body + headerHeight);
    // setSize lays out only when the size changes, but a new view or state may need the same size,
    // so the layout is run explicitly.
    resized();

    if (juce::JUCEApplicationBase::getInstance() != nullptr)
        keepWindowOnScreen();
}

// The display and the window frame are known only once the editor sits in a window, so the height
// limit is worked out again.
void AmpSimEditor::parentHierarchyChanged() { updateSize(); }

void AmpSimEditor::paint (juce::Graphics& g)
{
    g.fillAll (colour (UiColours::background));
    g.setColour (colour (UiColours::surface));
    g.fillRect (0, 0, getWidth(), juce::jmin (headerHeight, getHeight()));
    g.setColour (colour (UiColours::border));
    g.fillRect (0, headerHeight - 1, getWidth(), 1);
}

void AmpSimEditor::layoutHeader (juce::Rectangle<int> header)
{
    const int h = header.getHeight();
    auto row = header.reduced (16, 0);
    row.setWidth (juce::jmax (0, row.getWidth()));
    // Takes no more than what is left, so in a narrow header the later items shrink to nothing
    // instead of overlapping.
    auto take = [&row] (bool left, int width)
    { return left ? row.removeFromLeft (juce::jmin (width, row.getWidth())) : row.removeFromRight (juce::jmin (width, row.getWidth())); };

    titleLabel.setBounds (take (true, 64));
    take (true, 8);
    qualityLabel.setBounds (take (true, 52));
    qualityBox.setBounds (centredIn (take (true, 92), 92, 24));
    take (true, 8);

    // Taken from the right, so the outermost item comes first.
    aboutButton.setBounds (centredIn (take (false, 70), 70, 22));
    take (false, 6);
    languageBox.setBounds (centredIn (take (false, 110), 110, 22));
    take (false, 8);
    inputMeter.setBounds (take (false, 60));
    take (false, 8);
    tunerView.setBounds (centredIn (take (false, 150), 150, 28));
    take (false, 16);

    // The preset bar gets what remains. At width 900 that is 868 - 224 - 428 = 216 px, all of it
    // used; at 1180 it is 496, and the bar stays at 300, centred.
    presetBar.setBounds (centredIn (row, juce::jmin (300, row.getWidth()), juce::jmin (26, h)));
}

void AmpSimEditor::layoutBody (juce::Rectangle<int> body)
{
    viewport.setBounds (body);

    int width = getWidth();
    // The same test as in updateSizeWithin. The height is asked for again below with the reduced
    // width, because an amplifier face depends on it.
    if (body.getHeight() < contentHeight (width))
        width -= viewport.getScrollBarThickness();
    content.setSize (width, juce::jmax (body.getHeight(), contentHeight (width)));
    auto c = content.getLocalBounds();

    // Cuts from c by reference: the face comes off the top and the panel fills whatever remains.
    auto placeFaceAndPanel = [this, &c]
    {
        if (faceView != nullptr)
        {
            auto face = c.removeFromTop (juce::jmin (faceHeight (c.getWidth()), c.getHeight())).reduced (16, 0);
            face.setSize (juce::jmax (0, face.getWidth()), juce::jmax (0, face.getHeight()));
            faceView->setBounds (face);
        }
        if (panelView != nullptr)
            panelView->setBounds (c);
    };

    if (viewState != ViewState::rig)
    {
        deviceBar.setBounds (c.removeFromTop (juce::jmin (DeviceBar::height, c.getHeight())));
        if (viewState == ViewState::circuit)
        {
            if (circuitView != nullptr)
                circuitView->setBounds (c);
            return;
        }
        c.removeFromTop (juce::jmin (8, c.getHeight()));
        placeFaceAndPanel();
        return;
    }

    auto strip = c.removeFromTop (juce::jmin (stripHeight(), c.getHeight()));
    auto tools = strip.removeFromLeft (juce::jmin (30, strip.getWidth())).reduced (3, 4);
    // At most half the height, so the second button gets an equal share in a low strip.
    rowButton.setBounds (tools.removeFromTop (juce::jmin (26, tools.getHeight() / 2)).reduced (0, 1));
    graphButton.setBounds (tools.removeFromTop (juce::jmin (26, tools.getHeight())).reduced (0, 1));
    // Both views get the strip, since updateSignalPathMode shows at most one of them.
    chainView.setBounds (strip.reduced (8, 4));
    routingView.setBounds (strip.reduced (4));
    c.removeFromTop (juce::jmin (8, c.getHeight()));

    if (builderView != nullptr)
    {
        builderView->setBounds (c);
        return;
    }

    // Placed before the face is cut from c, so it lies over the face's top right corner, 12 px
    // from the edge.
    openDeviceButton.setBounds (c.getRight() - 136, c.getY() + 4, 124, 28);
    placeFaceAndPanel();
}

void AmpSimEditor::resized()
{
    auto r = getLocalBounds();
    layoutHeader (r.removeFromTop (juce::jmin (headerHeight, r.getHeight())));
    layoutBody (r);
}

// Model changes -----------------------------------------------------------------------------------

void AmpSimEditor::parameterChanged (const juce::String&, float) { triggerAsyncUpdate(); }

// Runs on the message thread, with several parameter changes merged into one call. Which parameter
// changed is not kept, so a selected amplifier or circuit pedal is rebuilt whichever model it was;
// other devices keep their views.
void AmpSimEditor::handleAsyncUpdate()
{
    auto* device = selectedModule();
    if (dynamic_cast<AmpModule*> (device) != nullptr || dynamic_cast<CircuitPedalModule*> (device) != nullptr)
        rebuildDeviceViews();
    updateDeviceBar();
}

} // namespace quarn::ampsim
