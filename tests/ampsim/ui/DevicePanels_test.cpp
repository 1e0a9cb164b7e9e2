/*
 * Builds device panels from a real AmpSimProcessor and checks their layout without a window. Each
 * device describes itself, a PanelView is made from that description and given its preferred size,
 * and the checks then read the bounds of the resulting components. The first test looks at section
 * frames, the second walks through the widgets to see whether their texts fit, for each model and
 * in two languages. Language and look and feel have to be in place before a view is built and
 * measured.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/chain/RigChain.h"
#include "common/Language.h"
#include "plugins/ui/Fonts.h"
#include "plugins/ui/PluginLookAndFeel.h"
#include "plugins/ui/PanelView.h"
#include "plugins/ui/PanelWidgets.h"
#include "plugins/ui/UiColours.h"
#include "support/Screenshots.h"

namespace quarn::ampsim
{
namespace
{
using plugins::ui::PanelView;

// The real panels of the rig's devices, laid out as the editor shows them.
TEST (DevicePanels, AmplifierAndCabinetPanelsOfARealProcessor)
{
    // Declared first so that it is destroyed last, after the processor and the views made below.
    test::ScopedPluginLookAndFeel lnf;
    AmpSimProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    for (const char* id : { "amp", "cab", "output" })
    {
        auto* device = processor.rigChain().findModule (id);
        ASSERT_NE (device, nullptr) << id;
        auto description = device->describe();
        // The count is taken before the description is moved into the view, as the moved-from
        // object can no longer be relied on for it.
        const auto sections = description.sections.size();
        PanelView view (processor.valueTreeState(), std::move (description));
        view.setSize (view.preferredWidth(), view.preferredHeight());
        EXPECT_GE (view.getWidth(), 616) << id;
        // One direct child per section is what lets the loop below treat children as section
        // frames.
        EXPECT_EQ ((size_t) view.getNumChildComponents(), sections) << id;
        // Every section's frame is inside the view and none overlaps another.
        for (int i = 0; i < view.getNumChildComponents(); ++i)
        {
            const auto a = view.getChildComponent (i)->getBounds();
            EXPECT_TRUE (view.getLocalBounds().contains (a)) << id << " " << i;
            // Starting at i + 1 tests each pair once, so four sections take six comparisons.
            // Frames that merely touch do not count as intersecting.
            for (int j = i + 1; j < view.getNumChildComponents(); ++j)
                EXPECT_FALSE (a.intersects (view.getChildComponent (j)->getBounds())) << id << " " << i << " " << j;
        }
        // A std::function captured by reference can call itself, which a lambda held in an auto
        // variable cannot do by name. It reaches meters at any depth.
        std::function<void (juce::Component&)> poll = [&poll] (juce::Component& c)
        {
            if (auto* meter = dynamic_cast<plugins::ui::Meter*> (&c))
                meter->update(); // what the meters' first timer tick shows
            for (auto* child : c.getChildren())
                poll (*child);
        };
        poll (view);
        test::screenshot (view, juce::String ("panel-") + id, 1.0f, juce::Colour (plugins::ui::UiColours::background));
    }
    processor.releaseResources();
}

/** Every text of the panel fits its widget: displays hold their lines, captions and
    button texts their width. */
void expectTextsFit (juce::Component& c, const std::string& where)
{
    using namespace plugins::ui;
    if (auto* lcd = dynamic_cast<Lcd*> (&c))
    {
        // Wrapped text grows in height, so the lines needed at the present width are compared with
        // the height of the display.
        EXPECT_LE (Lcd::heightFor (lcd->text(), lcd->getWidth()), lcd->getHeight()) << where << ": " << lcd->text();
    }
    if (auto* choice = dynamic_cast<Choice*> (&c))
    {
        auto& caption = choice->caption();
        // The label's border is not available to the text, so it is taken off the width first.
        const auto room = caption.getWidth() - caption.getBorderSize().getLeftAndRight();
        EXPECT_LE (textWidth (makeFont (12.0f), caption.getText()), (float) room) << where << ": " << caption.getText();
    }
    if (auto* knob = dynamic_cast<Knob*> (&c))
    {
        auto& caption = knob->caption();
        const auto room = caption.getWidth() - caption.getBorderSize().getLeftAndRight();
        EXPECT_LE (textWidth (makeFont (12.0f), caption.getText()), (float) room) << where << ": " << caption.getText();
    }
    if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&c))
    {
        const auto t = PluginLookAndFeel::toggleGeometry ((float) toggle->getWidth(), (float) toggle->getHeight(), false);
        // The text starts 4 units right of the switch track, rounded up to be strict. A track
        // ending at 30.5 in a toggle 120 wide leaves 120 - 35 = 85.
        const auto room = toggle->getWidth() - (int) std::ceil (t.track.getRight() + 4.0f);
        EXPECT_LE (textWidth (makeFont (12.0f), toggle->getButtonText()), (float) room) << where << ": " << toggle->getButtonText();
    }
    if (auto* button = dynamic_cast<juce::TextButton*> (&c))
    {
        // The font comes from the button's own look and feel and depends on its height. 16 units
        // of the width are kept free, so a button of 100 may hold text of 84.
        const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
        EXPECT_LE (textWidth (font, button->getButtonText()), (float) (button->getWidth() - 16)) << where << ": " << button->getButtonText();
    }
    for (auto* child : c.getChildren())
        expectTextsFit (*child, where);
}

// The panel of every device and every model of a device, in English and in German:
// the models' descriptions wrap inside their sections, long German names and labels fit.
TEST (DevicePanels, EveryDevicesPanelFitsItsTextsInBothLanguages)
{
    for (const auto language : { products::Language::english, products::Language::german })
    {
        const bool german = language == products::Language::german;
        products::installTranslations (language, german ? products::productTranslations ({ products::rigProductTable() })
                                                        : std::vector<products::TranslationTable>());
        {
            // The translations are installed before this scope opens, so the processor is
            // constructed under the chosen language. The scope also destroys it before the
            // language is reset.
            test::ScopedPluginLookAndFeel lnf;
            AmpSimProcessor processor;
            auto& state = processor.valueTreeState();

            // Captions show at most 24 characters of a parameter's name.
            for (auto* p : processor.getParameters())
            {
                auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
                if (withId != nullptr && withId->paramID.startsWith ("amp"))
                {
                    EXPECT_LE (withId->getName (1000).length(), 24) << withId->getName (1000) << (german ? " (German)" : "");
                }
            }

            for (const auto& device : processor.rigChain().modules())
            {
                const auto id = device->info().id;
                // Null when the device has no such parameter or it is not a choice; the device
                // then gets a single round with its panel as it is.
                auto* model = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (id + ".model"));
                const int models = model != nullptr ? model->choices.size() : 1;
                for (int i = 0; i < models; ++i)
                {
                    if (model != nullptr)
                        model->setValueNotifyingHost (model->convertTo0to1 ((float) i));
                    // The description is requested after the model is set, and a new view is built
                    // each round, so the texts measured belong to model i.
                    PanelView view (state, device->describe());
                    view.setSize (view.preferredWidth(), view.preferredHeight());
                    const auto where = (id + (model != nullptr ? " " + model->choices[i] : juce::String())).toStdString()
                                     + (german ? " (German)" : "");
                    expectTextsFit (view, where);
                    if (german && i == 0 && (id == "amp" || id == "vintage-phaser"))
                        test::screenshot (view, "panel-" + id + "-de", 1.0f, juce::Colour (plugins::ui::UiColours::background));
                }
            }
        }
        // The language is global, so English is restored for the tests that follow. The checks
        // above use EXPECT, which does not return; an ASSERT there could skip this line.
        products::installTranslations (products::Language::english, {});
    }
}

} // namespace
} // namespace quarn::ampsim
