#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/chain/RigChain.h"
#include "common/Language.h"
#include "plugins/ui/Fonts.h"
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
    test::ScopedPluginLookAndFeel lnf;
    AmpSimProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    for (const char* id : { "amp", "cab", "output" })
    {
        auto* device = processor.rigChain().findModule (id);
        ASSERT_NE (device, nullptr) << id;
        auto description = device->describe();
        const auto sections = description.sections.size();
        PanelView view (processor.valueTreeState(), std::move (description));
        view.setSize (view.preferredWidth(), view.preferredHeight());
        EXPECT_GE (view.getWidth(), 616) << id;
        EXPECT_EQ ((size_t) view.getNumChildComponents(), sections) << id;
        // Every section's frame is inside the view and none overlaps another.
        for (int i = 0; i < view.getNumChildComponents(); ++i)
        {
            const auto a = view.getChildComponent (i)->getBounds();
            EXPECT_TRUE (view.getLocalBounds().contains (a)) << id << " " << i;
            for (int j = i + 1; j < view.getNumChildComponents(); ++j)
                EXPECT_FALSE (a.intersects (view.getChildComponent (j)->getBounds())) << id << " " << i << " " << j;
        }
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
        EXPECT_LE (Lcd::heightFor (lcd->text(), lcd->getWidth()), lcd->getHeight()) << where << ": " << lcd->text();
    if (auto* choice = dynamic_cast<Choice*> (&c))
    {
        auto& caption = choice->caption();
        const auto room = caption.getWidth() - caption.getBorderSize().getLeftAndRight();
        EXPECT_LE (textWidth (makeFont (12.0f), caption.getText()), (float) room) << where << ": " << caption.getText();
    }
    if (auto* button = dynamic_cast<juce::TextButton*> (&c))
    {
        const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
        EXPECT_LE (textWidth (font, button->getButtonText()), (float) (button->getWidth() - 16)) << where << ": " << button->getButtonText();
    }
    for (auto* child : c.getChildren())
        expectTextsFit (*child, where);
}

// The amplifier's panel of every model, in English and in German: the model's
// description wraps inside its section, and the long German names and labels fit.
TEST (DevicePanels, EveryAmpModelsPanelFitsItsTextsInBothLanguages)
{
    for (const auto language : { products::Language::english, products::Language::german })
    {
        const bool german = language == products::Language::german;
        products::installTranslations (language, german ? products::productTranslations ({ products::rigProductTable() })
                                                        : std::vector<products::TranslationTable>());
        {
            test::ScopedPluginLookAndFeel lnf;
            AmpSimProcessor processor;
            auto& state = processor.valueTreeState();
            auto* amp = processor.rigChain().findModule ("amp");
            auto* model = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter ("amp.model"));
            ASSERT_TRUE (amp != nullptr && model != nullptr);

            // Captions show at most 24 characters of a parameter's name.
            for (auto* p : processor.getParameters())
                if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID.startsWith ("amp"))
                    EXPECT_LE (withId->getName (1000).length(), 24) << withId->getName (1000) << (german ? " (German)" : "");

            for (int i = 0; i < model->choices.size(); ++i)
            {
                model->setValueNotifyingHost (model->convertTo0to1 ((float) i));
                PanelView view (state, amp->describe());
                view.setSize (view.preferredWidth(), view.preferredHeight());
                const auto where = model->choices[i].toStdString() + (german ? " (German)" : "");
                expectTextsFit (view, where);
                if (i == 0 && german)
                    test::screenshot (view, "panel-amp-de", 1.0f, juce::Colour (plugins::ui::UiColours::background));
            }
        }
        products::installTranslations (products::Language::english, {});
    }
}

} // namespace
} // namespace quarn::ampsim
