/*
 * Checks how a product picks, applies and stores its interface language, and pins the rig's about
 * text, panel layout and description. The translation mapping belongs to the whole process, so
 * TRANS() shows which language is in force after each step. Creating a processor, opening an
 * editor and choosing in the settings strip are the three points where the tests expect it to
 * change.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "ampsim/AmpSimEditor.h"
#include "common/AboutPanel.h"
#include "common/ProductEditor.h"
#include "common/ProductProcessor.h"
#include "support/TestEnvironment.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace quarn::products
{
namespace
{
using test::CleanSettings;
using test::systemLocale;

// Goes through the plug-in's factory function, whose raw pointer the caller owns. The cast yields
// null for any other processor type.
std::unique_ptr<ProductProcessor> createRig()
{
    auto* processor = dynamic_cast<ProductProcessor*> (createPluginFilter());
    return std::unique_ptr<ProductProcessor> (processor);
}

TEST (ProductProcessor, CreationInstallsTheSystemLanguageFirst)
{
    // Declared first, so it is destroyed last, after the locale and the rig.
    CleanSettings clean;
    {
        // The locale must be in place before createRig(), because creation is what installs the
        // language.
        auto env = systemLocale ("de_DE.UTF-8");
        auto rig = createRig();
        ASSERT_NE (rig, nullptr);
        EXPECT_EQ (rig->productId(), "quarn-rig");
        EXPECT_TRUE (rig->hasTranslationList());
        EXPECT_EQ (TRANS ("Parameters"), "Parameter");
    }
    {
        auto env = systemLocale ("fr_FR.UTF-8");
        auto rig = createRig();
        // With a French system the English key comes back untranslated, which also shows that the
        // German mapping of the block above is gone.
        EXPECT_EQ (TRANS ("Parameters"), "Parameters");
    }
}

TEST (ProductProcessor, LanguageStoredMeanwhileAppliesWhenTheNextEditorOpens)
{
    CleanSettings clean;
    auto env = systemLocale ("en_US.UTF-8");
    auto rig = createRig();
    EXPECT_EQ (TRANS ("Parameters"), "Parameters");

    // Another program of the suite stores German.
    ASSERT_TRUE (storeLanguage (settingsFile(), Language::german).ok);
    // Storing only writes the file; the running rig keeps its language until an editor is created.
    EXPECT_EQ (TRANS ("Parameters"), "Parameters");

    std::unique_ptr<juce::AudioProcessorEditor> editor (rig->createEditor());
    EXPECT_EQ (TRANS ("Parameters"), "Parameter");
    EXPECT_NE (dynamic_cast<ampsim::AmpSimEditor*> (editor.get()), nullptr);
    // The processor is told while the pointer is still valid; the editor, declared after the rig,
    // is then destroyed before it.
    rig->editorBeingDeleted (editor.get());
}

TEST (ProductProcessor, LanguageChoiceStoresAndReports)
{
    CleanSettings clean;
    auto env = systemLocale ("en_US.UTF-8");
    auto rig = createRig();
    ProductEditor editor (*rig);
    EXPECT_EQ (editor.getWidth(), 520);
    EXPECT_EQ (editor.getHeight(), 464);

    auto& strip = editor.settingsStrip();
    EXPECT_EQ (strip.languageBox().getSelectedId(), 1);
    // Item ids start at 1 but getItemText() counts from 0, so index 1 is the entry with id 2.
    EXPECT_EQ (strip.languageBox().getItemText (1), "Deutsch");
    EXPECT_EQ (strip.statusLabel().getText(), "");

    // Selecting silently leaves the direct call below as the one that handles the choice.
    strip.languageBox().setSelectedId (2, juce::dontSendNotification);
    strip.languageChosen();
    EXPECT_EQ (readSetting (settingsFile(), "language"), "de");
    EXPECT_EQ (TRANS ("Parameters"), "Parameter");
    EXPECT_EQ (strip.statusLabel().getText(),
               juce::String::fromUTF8 ("Sprache gespeichert. Sie gilt für alle Quarn-Programme, sobald deren Fenster das nächste Mal geöffnet wird."));

    // The folder cannot be created: the status shows the error with the path.
    settingsFile().getParentDirectory().deleteRecursively();
    // A plain file now holds the folder's name, so no directory can be made there.
    settingsFile().getParentDirectory().replaceWithText ("blocking file");
    strip.languageBox().setSelectedId (1, juce::dontSendNotification);
    strip.languageChosen();
    EXPECT_TRUE (strip.statusLabel().getText().contains (settingsFile().getFullPathName()));
    EXPECT_EQ (TRANS ("Parameters"), "Parameter"); // failed store keeps the language in force
    settingsFile().getParentDirectory().deleteFile();
    rig->editorBeingDeleted (&editor);
}

TEST (ProductProcessor, AboutTextAndDisplayNames)
{
    CleanSettings clean;
    auto rig = createRig();
    const auto text = AboutPanel::text (*rig);
    EXPECT_TRUE (text.startsWith ("Quarn Rig\nVersion 1.2.0\n"));
    EXPECT_TRUE (text.endsWith ("VST is a registered trademark of Steinberg Media Technologies GmbH."));
    // An id without a display name comes back unchanged.
    EXPECT_EQ (productDisplayName ("quarn-unknown"), "quarn-unknown");

    AboutPanel panel (*rig);
    EXPECT_EQ (panel.getWidth(), 460);
    EXPECT_EQ (panel.getHeight(), 300);
    EXPECT_TRUE (panel.textEditor().isReadOnly());
    EXPECT_EQ (panel.textEditor().getText(), text);
    EXPECT_EQ (panel.link().getTooltip(), "Opens the website in your browser");
    // The link ends at 268 + 22 = 290, 10 above the panel's bottom edge; the text ends at 262,
    // leaving a gap of 6.
    EXPECT_EQ (panel.link().getBounds(), juce::Rectangle<int> (10, 268, 440, 22));
    EXPECT_EQ (panel.textEditor().getBounds(), juce::Rectangle<int> (10, 10, 440, 252));
    panel.setSize (460, 30); // too small: the text keeps what is left and scrolls
    // Margins of 10 above and below leave 10 of the 30, and the link takes them all before the
    // text gets any.
    EXPECT_EQ (panel.link().getBounds().getHeight(), 10);
    EXPECT_EQ (panel.textEditor().getHeight(), 0);
}

TEST (ProductProcessor, RigInfo)
{
    const auto info = ampsim::AmpSimProcessor::rigInfo();
    EXPECT_EQ (info.name, "Quarn Rig");
    EXPECT_EQ (info.category, "Gitarre");
    EXPECT_EQ (info.uid, 0x516e1001);
    // One set flag of the three is enough to fail this.
    EXPECT_FALSE (info.isInstrument || info.hasSidechain || info.midi);
    EXPECT_EQ (info.outputPairs, 1);
}
} // namespace
} // namespace quarn::products
