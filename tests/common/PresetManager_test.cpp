/*
 * Runs PresetManager against real files in a temporary folder and the parameter state of a
 * PresetTestProcessor. A test usually derives preset text from the live state, offers it as a
 * factory entry or a user file, then loads, saves or removes by list index. Results are read back
 * from the processor, the list, the listener count and the bytes on disk. Files changed behind the
 * manager's back show up after a rescan, and indexes shift when the list changes. Refused
 * operations are also checked for what they must leave alone: state, current name, files and
 * listeners.
 */
#include <gtest/gtest.h>

#include <TranslationData.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

#include "common/PresetManager.h"
#include "common/PresetTestProcessor.h"

namespace quarn::plugins::presets
{
namespace
{
// Lets a test check how often the manager reports a change, and that failures stay silent. The
// tests declare it after the manager, so it is destroyed first and has to be removed before the
// scope ends, or the manager would keep a dangling pointer.
struct CountingListener : PresetManager::Listener
{
    void presetsChanged() override { ++calls; }
    int calls = 0;
};

// Gives each test its own root directory and processor. The processor is a member, so it outlives
// the managers, which are locals of the test bodies and work on its state.
class PresetManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under this process's own home: parallel test processes never share it.
        root = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getNonexistentChildFile ("quarn-presets", "", false);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its root.
        ASSERT_TRUE (root.createDirectory().wasOk());
        // The path is set but the folder is not created. Tests rely on this to cover a missing
        // folder and to show that refused saves do not create it.
        folder = root.getChildFile ("presets");
    }

    void TearDown() override { root.deleteRecursively(); }

    juce::AudioProcessorValueTreeState& state() { return processor.valueTreeState(); }

    // Uses the name exactly as given and does not go through presetFileName, so a test decides the
    // file name itself.
    juce::File userFile (const juce::String& name) const { return folder.getChildFile (name + ".quarnpreset"); }

    void writeUserFile (const juce::String& name, const juce::String& text)
    {
        // A fatal check in a helper returns from the helper alone; the calling test carries on
        // after a failure here.
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (userFile (name).replaceWithText (text));
    }

    // The state as a preset holds it, with a few values changed.
    juce::String presetText (float gain, int quality, const juce::String& stomps)
    {
        // The edits go to a copy, so the processor keeps its values. Parameters not named here
        // enter the preset with whatever value they have at the time of the call.
        auto tree = state().copyState();
        tree.getChildWithProperty ("id", "amp.gain").setProperty ("value", gain, nullptr);
        tree.getChildWithProperty ("id", "amp.quality").setProperty ("value", quality, nullptr);
        tree.setProperty ("stomps", stomps, nullptr);
        return tree.createXml()->toString();
    }

    // Covers the parameters as well as properties such as stomps and presetName, so one string
    // comparison shows whether a call changed the state.
    juce::String snapshot() { return state().copyState().toXmlString(); }

    static std::vector<juce::String> names (const PresetManager& manager)
    {
        std::vector<juce::String> result;
        for (const auto& entry : manager.presets())
            result.push_back (entry.name);
        return result;
    }

    // Returns the first match or -1. Names can repeat, since a user preset may share the name of a
    // factory preset.
    static int indexOf (const PresetManager& manager, const juce::String& name)
    {
        const auto& list = manager.presets();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return (int) i;
        return -1;
    }

    juce::File root, folder;
    test::PresetTestProcessor processor;
};

TEST_F (PresetManagerTest, ListsFactoryPresetsFirstThenUserFilesByNameIgnoringCase)
{
    writeUserFile ("beta", presetText (1.0f, 0, "gate"));
    writeUserFile ("Alpha", presetText (2.0f, 0, "gate"));
    writeUserFile ("gamma", presetText (3.0f, 0, "gate"));
    // Three decoys follow: a file with another extension, then a directory and a FIFO that carry
    // the right one. The extension alone must not put an entry on the list.
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("folder.quarnpreset").createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.quarnpreset").getFullPathName().toRawUTF8(), 0600), 0);

    // The constructor scans the folder itself: the files written above are listed without a call
    // to rescan.
    PresetManager manager (state(), folder);
    manager.addFactoryPreset ("Zebra", "Clean", presetText (4.0f, 0, "gate"));
    manager.addFactoryPreset ("Aardvark", "Lead", presetText (5.0f, 0, "gate"));

    // Factory presets keep the order in which they were added, so "Zebra" stays ahead of
    // "Aardvark"; sorting applies to the user files after them.
    EXPECT_EQ (names (manager), (std::vector<juce::String> { "Zebra", "Aardvark", "Alpha", "beta", "gamma" }));
    const auto& alpha = manager.presets()[2];
    EXPECT_FALSE (alpha.isFactory);
    EXPECT_EQ (alpha.category, "User");
    EXPECT_EQ (alpha.file, userFile ("Alpha"));
    // A user entry carries its path and no text. The content is read at load time, so a file may
    // have changed since the scan.
    EXPECT_TRUE (alpha.xml.isEmpty());
    EXPECT_TRUE (manager.presets()[0].isFactory);
    EXPECT_EQ (manager.presets()[1].category, "Lead");
}

TEST_F (PresetManagerTest, MissingFolderGivesOnlyFactoryPresetsAndSymlinkedFilesAreListed)
{
    // A folder that does not exist yet is no error; the list just has no user entries.
    PresetManager manager (state(), folder);
    manager.addFactoryPreset ("Factory", "Clean", presetText (4.0f, 0, "gate"));
    EXPECT_EQ (names (manager), (std::vector<juce::String> { "Factory" }));

    const auto outside = root.getChildFile ("elsewhere.xml");
    ASSERT_TRUE (outside.replaceWithText (presetText (7.0f, 0, "gate")));
    ASSERT_TRUE (folder.createDirectory().wasOk());
    std::filesystem::create_symlink (outside.getFullPathName().toStdString(),
                                     userFile ("Linked").getFullPathName().toStdString());
    // A link whose target does not exist must be left off the list, though its name has the right
    // extension.
    std::filesystem::create_symlink ("/nonexistent/target", userFile ("Dangling").getFullPathName().toStdString());

    // The links were made after the constructor's scan. Rescanning picks up user files and must
    // keep the factory entry.
    manager.rescan();
    EXPECT_EQ (names (manager), (std::vector<juce::String> { "Factory", "Linked" }));
    // Index 1 is the link; loading it reads the target outside the preset folder, which holds a
    // gain of 7.
    ASSERT_TRUE (manager.load (1).ok);
    EXPECT_FLOAT_EQ (processor.value ("amp.gain"), 7.0f);
}

TEST_F (PresetManagerTest, NextAndPreviousStepThroughTheListAndWrapAround)
{
    PresetManager manager (state(), folder);
    auto empty = manager.next();
    ASSERT_FALSE (empty.ok);
    EXPECT_EQ (empty.code(), ErrorCode::notFound);
    EXPECT_EQ (empty.message(), "No presets");
    EXPECT_EQ (manager.previous().message(), "No presets");

    manager.addFactoryPreset ("One", "Clean", presetText (1.0f, 0, "gate"));
    manager.addFactoryPreset ("Two", "Clean", presetText (2.0f, 0, "gate"));
    writeUserFile ("Three", presetText (3.0f, 0, "gate"));
    // The file was written without the manager's knowledge, so it needs a rescan to become the
    // third entry.
    manager.rescan();

    // The steps below visit indexes 0, 1, 2, then wrap to 0, and going back from 0 wraps to 2.
    ASSERT_TRUE (manager.next().ok); // no current preset: the first
    EXPECT_EQ (manager.currentName(), "One");
    EXPECT_FLOAT_EQ (processor.value ("amp.gain"), 1.0f);
    ASSERT_TRUE (manager.next().ok);
    ASSERT_TRUE (manager.next().ok);
    EXPECT_EQ (manager.currentName(), "Three");
    ASSERT_TRUE (manager.next().ok); // after the last: the first
    EXPECT_EQ (manager.currentIndex(), 0);
    ASSERT_TRUE (manager.previous().ok); // at the first: the last
    EXPECT_EQ (manager.currentName(), "Three");

    // The current preset is found through the presetName property in the state. A name that
    // matches no entry leaves no current preset, and stepping starts from an end of the list.
    state().state.setProperty ("presetName", "Unknown", nullptr);
    ASSERT_TRUE (manager.previous().ok); // no current preset: the last
    EXPECT_EQ (manager.currentName(), "Three");
}

TEST_F (PresetManagerTest, LoadReplacesTheStateButKeepsTheKeptParameters)
{
    PresetManager manager (state(), folder);
    // "no.such" is not a parameter; an unknown id in the kept list must not disturb loading.
    manager.setKeptParameters ({ "amp.quality", "no.such" });
    // The text is made before the processor is changed below, so it holds gain 8, quality 3 and
    // the threshold's earlier value of -50.
    manager.addFactoryPreset ("Factory", "Clean", presetText (8.0f, 3, "gate,reverb"));
    CountingListener listener;
    // Registered after the factory preset was added, so the count starts at zero and the load
    // accounts for the single call expected below.
    manager.addListener (&listener);

    processor.set ("amp.quality", 2.0f);
    processor.set ("gate.threshold", -30.0f);
    ASSERT_TRUE (manager.load (0).ok);

    EXPECT_FLOAT_EQ (processor.value ("amp.gain"), 8.0f);
    EXPECT_FLOAT_EQ (processor.value ("gate.threshold"), -50.0f); // the preset's own value
    EXPECT_FLOAT_EQ (processor.value ("amp.quality"), 2.0f);
    EXPECT_EQ (state().state["stomps"].toString(), "gate,reverb");
    EXPECT_EQ (manager.currentName(), "Factory");
    EXPECT_EQ (manager.currentIndex(), 0);
    EXPECT_EQ (listener.calls, 1);
    // The kept value must be in the state tree as well as in the parameter. Were the tree to hold
    // the preset's 3, the next saved state would disagree with what is heard.
    EXPECT_DOUBLE_EQ ((double) state().copyState().getChildWithProperty ("id", "amp.quality")["value"], 2.0);

    // The list has one entry, so 1 is the first index past the end; -1 covers the other side.
    auto outside = manager.load (1);
    ASSERT_FALSE (outside.ok);
    EXPECT_EQ (outside.code(), ErrorCode::invalidInput);
    EXPECT_EQ (outside.message(), "No preset at this position");
    EXPECT_EQ (manager.load (-1).message(), "No preset at this position");
    manager.removeListener (&listener);
}

TEST_F (PresetManagerTest, DamagedOrForeignPresetFilesAreRefusedAndChangeNothing)
{
    const auto good = presetText (9.0f, 0, "gate");
    // The padding goes before the closing tag, so the text stays well-formed XML and size is the
    // one reason to refuse it. The spaces alone equal maximumFileBytes, and the tags push it over.
    juce::String huge = good.upToLastOccurrenceOf ("</PARAMETERS>", false, false);
    huge << juce::String::repeatedString (" ", (int) PresetManager::maximumFileBytes) << "</PARAMETERS>";
    // Depends on the exact way the XML writes this attribute, "9.0" included.
    const auto withValue = [&good] (const char* v)
    {
        return good.replace ("id=\"amp.gain\" value=\"9.0\"", juce::String ("id=\"amp.gain\" value=\"") + v + "\"");
    };
    // If that spelling ever changed, the replacement would find nothing and the bad-value cases
    // would hold a good preset. This check stops the test first.
    ASSERT_NE (withValue ("nan"), good);

    // "1e999" is plain digits but beyond the range of a double, which ends near 1.8e308, so it
    // turns into infinity when parsed.
    const std::vector<std::pair<const char*, juce::String>> files {
        { "Empty", "" },
        { "Not XML", "this is no preset" },
        { "Cut short", good.substring (0, good.length() / 2) },
        { "Foreign", "<?xml version=\"1.0\"?>\r\n<OTHER><PARAM id=\"amp.gain\" value=\"9\"/></OTHER>" },
        { "Not a number", withValue ("nan") },
        { "Infinite", withValue ("1e999") },
        { "Huge", huge },
    };
    for (const auto& [name, text] : files)
        writeUserFile (name, text);
    // Has to be a regular file while the constructor scans, because a FIFO would not be listed and
    // could not be loaded by index.
    writeUserFile ("Pipe", good);

    PresetManager manager (state(), folder);
    manager.setKeptParameters ({ "amp.quality" });
    state().state.setProperty ("presetName", "Before", nullptr);
    state().state.setProperty ("stomps", "compressor", nullptr);

    // Swapped for a FIFO after the scan: reading it must neither block nor succeed.
    ASSERT_TRUE (userFile ("Pipe").deleteFile());
    ASSERT_EQ (::mkfifo (userFile ("Pipe").getFullPathName().toRawUTF8(), 0600), 0);

    CountingListener listener;
    manager.addListener (&listener);
    // Taken after the two properties are set, so a load that clears the name or the stomps would
    // show up as a difference.
    const auto before = snapshot();

    for (int i = 0; i < (int) manager.presets().size(); ++i)
    {
        const auto name = manager.presets()[(size_t) i].name;
        SCOPED_TRACE (name);
        auto result = manager.load (i);
        ASSERT_FALSE (result.ok);
        EXPECT_EQ (result.code(), ErrorCode::ioFailed);
        EXPECT_EQ (result.message(), ("Cannot read preset: " + name).toStdString());
        EXPECT_EQ (snapshot(), before);
    }
    // Seven damaged files and the swapped one make eight entries. The scan does not judge content,
    // so they are listed and refused on loading, and they stay on the list afterwards.
    EXPECT_EQ (manager.presets().size(), files.size() + 1);
    EXPECT_EQ (listener.calls, 0);
    manager.removeListener (&listener);

    // Just under the cap the same content loads.
    writeUserFile ("Large", good.replace ("</PARAMETERS>", juce::String::repeatedString (" ", 1 << 20) + "</PARAMETERS>"));
    manager.rescan();
    // User files are sorted by name, so the position of the new entry is looked up and not
    // assumed.
    ASSERT_TRUE (manager.load (indexOf (manager, "Large")).ok);
    EXPECT_FLOAT_EQ (processor.value ("amp.gain"), 9.0f);
}

TEST_F (PresetManagerTest, SaveTrimsTheNameAndWritesCrLfXmlWithoutPresetName)
{
    PresetManager manager (state(), folder);
    manager.addFactoryPreset ("Factory", "Clean", presetText (4.0f, 0, "gate"));
    processor.set ("amp.gain", 6.5f);
    state().state.setProperty ("stomps", "gate,delay", nullptr);
    state().state.setProperty ("presetName", "Old", nullptr);

    // Outer blanks and the tab are dropped before the name is used, both for the file and as the
    // current name.
    ASSERT_TRUE (manager.save ("  My Tone \t").ok);

    const auto file = folder.getChildFile ("My Tone.quarnpreset");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (manager.currentName(), "My Tone");
    EXPECT_EQ (names (manager), (std::vector<juce::String> { "Factory", "My Tone" }));
    EXPECT_EQ (manager.presets()[1].category, "User");
    EXPECT_EQ (manager.currentIndex(), 1);

    // Read as bytes so that the line ends are seen exactly as they were written.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1); // no bare CR or LF
    // The name is not kept in the file. After a load the current name comes from the list entry,
    // as the "Factory" load shows, so renaming a file cannot leave an old name inside it.
    EXPECT_FALSE (text.contains ("presetName"));
    // By now the state has "My Tone" as presetName, yet stateText must still match the file, so it
    // leaves the name out as well.
    EXPECT_EQ (text, manager.stateText());

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PARAMETERS"));
    EXPECT_EQ (xml->getStringAttribute ("stomps"), "gate,delay");
    // One child element for each parameter: a preset is complete, not a list of differences.
    EXPECT_EQ (xml->getNumChildElements(), processor.getParameters().size());

    // The saved preset loads back, including into a changed state.
    processor.set ("amp.gain", 1.0f);
    // The gain was moved to 1 first, so the 6.5 read below can come from nowhere but the file.
    ASSERT_TRUE (manager.load (1).ok);
    EXPECT_FLOAT_EQ (processor.value ("amp.gain"), 6.5f);
}

TEST_F (PresetManagerTest, SaveMakesLegalFileNamesInsideTheFolder)
{
    struct Case
    {
        const char* name;
        const char* file;
    };
    // Characters that file names cannot hold are removed, not replaced: "what? <yes>|*" loses five
    // of them and becomes "what yes". A leading dot is kept.
    const std::vector<Case> cases {
        { "Clean: 1960's", "Clean 1960's.quarnpreset" },
        { ".hidden", ".hidden.quarnpreset" },
        { "what? <yes>|*", "what yes.quarnpreset" },
    };

    PresetManager manager (state(), folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (PresetManager::presetFileName (c.name), c.file);
        ASSERT_TRUE (manager.save (c.name).ok);
        EXPECT_TRUE (folder.getChildFile (c.file).existsAsFile());
        // The current name stays as typed even where the file name had to differ.
        EXPECT_EQ (manager.currentName(), c.name);
    }

    // Nothing landed beside the folder, and the list shows the file names.
    EXPECT_EQ (root.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1);
    // As many files as cases: the three names did not overwrite one another and no temporary files
    // stayed behind.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), (int) cases.size());
    // The last save left "what? <yes>|*" as the current name while the list says "what yes", so no
    // entry matches.
    EXPECT_EQ (manager.currentIndex(), -1); // listed under its file name until loaded from the list
    EXPECT_EQ (PresetManager::presetFileName ("  padded  "), "padded.quarnpreset");
}

// These names are refused outright, unlike a colon or question mark, which is silently removed.
// Saving and checkName must agree on that.
TEST_F (PresetManagerTest, SaveRefusesNamesWithSeparatorsDotsOrControlCharacters)
{
    struct Case
    {
        const char* name;
        const char* message;
    };
    // "../../escape" breaks two rules and expects the slash message, so separators are checked
    // before dots.
    const Case cases[] {
        { "A/B", "A preset name cannot contain a slash or a backslash" },
        { "C:\\Windows\\evil", "A preset name cannot contain a slash or a backslash" },
        { "../../escape", "A preset name cannot contain a slash or a backslash" },
        { "..", "A preset name cannot contain \"..\"" },
        { "My..Tone", "A preset name cannot contain \"..\"" },
        { "Line\nbreak", "A preset name cannot contain control characters" },
        { "Bell\x07", "A preset name cannot contain control characters" },
    };

    PresetManager manager (state(), folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = manager.save (c.name);
        ASSERT_FALSE (result.ok);
        EXPECT_EQ (result.code(), ErrorCode::invalidInput);
        EXPECT_EQ (result.message(), c.message);
        EXPECT_FALSE (PresetManager::checkName (c.name).ok);
    }
    // Names are checked before the disk is touched, so even the preset folder must not have been
    // created.
    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (manager.currentName().isEmpty());
    EXPECT_TRUE (PresetManager::checkName ("  Crunch 2  ").ok);
}

TEST_F (PresetManagerTest, SaveRefusesNamesThatGiveNoFile)
{
    PresetManager manager (state(), folder);
    // The test for an empty result comes first: "///" gets this message and not the one about
    // slashes, and a tab with a newline counts as blank, not as control characters.
    for (const char* name : { "", "   ", "\t\n", "///", "?*:" })
    {
        SCOPED_TRACE (name);
        auto result = manager.save (name);
        ASSERT_FALSE (result.ok);
        EXPECT_EQ (result.code(), ErrorCode::invalidInput);
        EXPECT_EQ (result.message(), "The preset needs a name");
    }
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_TRUE (manager.currentName().isEmpty());
}

TEST_F (PresetManagerTest, SaveWithAFactoryNameAddsAUserEntryAndReplacesExistingFiles)
{
    PresetManager manager (state(), folder);
    manager.addFactoryPreset ("Clean", "Clean", presetText (4.0f, 0, "gate"));

    processor.set ("amp.gain", 2.0f);
    // A factory preset is not a file, so its name is free for a user preset. Both entries then
    // appear, and the factory one is left as it was.
    ASSERT_TRUE (manager.save ("Clean").ok);
    EXPECT_EQ (names (manager), (std::vector<juce::String> { "Clean", "Clean" }));
    EXPECT_FALSE (manager.presets()[1].isFactory);
    // The current index is found by name, so with two equal names the first entry wins although
    // the user preset was just saved.
    EXPECT_EQ (manager.currentIndex(), 0); // the factory entry comes first

    processor.set ("amp.gain", 3.0f);
    // Saving under an existing user name replaces that file: the list stays at two entries.
    ASSERT_TRUE (manager.save ("Clean").ok);
    EXPECT_EQ (manager.presets().size(), 2u);
    // Moves the gain away from both saved values, so the 3 below proves that the file holds the
    // second save.
    processor.set ("amp.gain", 9.0f);
    ASSERT_TRUE (manager.load (1).ok);
    EXPECT_FLOAT_EQ (processor.value ("amp.gain"), 3.0f);
}

TEST_F (PresetManagerTest, SaveReplacesASymbolicLinkInsteadOfWritingThroughIt)
{
    const auto outside = root.getChildFile ("outside.txt");
    ASSERT_TRUE (outside.replaceWithText ("keep"));
    ASSERT_TRUE (folder.createDirectory().wasOk());
    std::filesystem::create_symlink (outside.getFullPathName().toStdString(),
                                     userFile ("Linked").getFullPathName().toStdString());

    PresetManager manager (state(), folder);
    // The link itself must be replaced by a regular file. Writing through it would overwrite
    // outside.txt, which lies beyond the preset folder.
    ASSERT_TRUE (manager.save ("Linked").ok);

    EXPECT_EQ (outside.loadFileAsString(), "keep");
    EXPECT_FALSE (userFile ("Linked").isSymbolicLink());
    EXPECT_TRUE (userFile ("Linked").loadFileAsString().contains ("PARAMETERS"));
}

TEST_F (PresetManagerTest, SaveFailuresNameThePathAndLeaveEverythingAsItWas)
{
    {
        // A regular file with the folder's name makes creating the folder fail, so the save stops
        // before it has a place to write to.
        ASSERT_TRUE (folder.replaceWithText ("a file where the folder should be"));
        PresetManager manager (state(), folder);
        auto result = manager.save ("Tone");
        ASSERT_FALSE (result.ok);
        EXPECT_EQ (result.code(), ErrorCode::ioFailed);
        EXPECT_EQ (result.message(), ("Cannot create preset folder: " + folder.getFullPathName()).toStdString());
        // Clears the name again, because the second half of the test needs a real folder there.
        ASSERT_TRUE (folder.deleteFile());
    }

    // A folder in the way of the file: the write fails, nothing else changes.
    const auto blocked = userFile ("Blocked");
    // Creating a file inside makes the blocking folder non-empty, so it cannot simply be swapped
    // for the preset file.
    ASSERT_TRUE (blocked.getChildFile ("inside").create().wasOk());
    PresetManager manager (state(), folder);
    state().state.setProperty ("presetName", "Before", nullptr);
    CountingListener listener;
    manager.addListener (&listener);

    auto result = manager.save ("Blocked");
    ASSERT_FALSE (result.ok);
    EXPECT_EQ (result.code(), ErrorCode::ioFailed);
    EXPECT_EQ (result.message(), ("Cannot write preset: " + blocked.getFullPathName()).toStdString());
    // The current name may change after a successful write only; otherwise the state would name a
    // preset that was never stored.
    EXPECT_EQ (manager.currentName(), "Before");
    EXPECT_TRUE (blocked.getChildFile ("inside").existsAsFile());
    // The one entry is the blocking folder itself.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1); // no temporary left
    EXPECT_EQ (listener.calls, 0);
    manager.removeListener (&listener);
}

TEST_F (PresetManagerTest, RemoveDeletesOnlyUserPresets)
{
    writeUserFile ("Mine", presetText (1.0f, 0, "gate"));
    writeUserFile ("Stuck", presetText (1.0f, 0, "gate"));
    PresetManager manager (state(), folder);
    manager.addFactoryPreset ("Factory", "Clean", presetText (4.0f, 0, "gate"));

    auto factory = manager.remove (0);
    ASSERT_FALSE (factory.ok);
    EXPECT_EQ (factory.code(), ErrorCode::notPossible);
    EXPECT_EQ (factory.message(), "Factory presets cannot be deleted");

    // One factory and two user presets take indexes 0 to 2, so 3 is the first one outside.
    auto outside = manager.remove (3);
    ASSERT_FALSE (outside.ok);
    EXPECT_EQ (outside.code(), ErrorCode::invalidInput);
    EXPECT_EQ (outside.message(), "No preset at this position");

    // "Mine" sorts before "Stuck" and is at index 1. Once it is gone, "Stuck" moves up to 1, which
    // is the index used again below.
    ASSERT_TRUE (manager.remove (1).ok);
    EXPECT_FALSE (userFile ("Mine").exists());
    EXPECT_EQ (names (manager), (std::vector<juce::String> { "Factory", "Stuck" }));

    // A file that cannot be deleted (swapped for a non-empty folder).
    ASSERT_TRUE (userFile ("Stuck").deleteFile());
    ASSERT_TRUE (userFile ("Stuck").getChildFile ("x").create().wasOk());
    // The entry is still listed as a user preset, so the call gets as far as the deletion and
    // fails there with ioFailed.
    auto stuck = manager.remove (1);
    ASSERT_FALSE (stuck.ok);
    EXPECT_EQ (stuck.code(), ErrorCode::ioFailed);
    EXPECT_EQ (stuck.message(), "Cannot delete preset");
    // A failed deletion must keep the entry on the list, since something with that name is still
    // on disk.
    EXPECT_EQ (manager.presets().size(), 2u);
}

TEST_F (PresetManagerTest, ListenersAreAddedOnceAndToldOfEveryListChange)
{
    PresetManager manager (state(), folder);
    CountingListener listener;
    manager.addListener (&listener);
    // Adding the same listener again has no effect; otherwise the first change would count as 2.
    manager.addListener (&listener);

    manager.addFactoryPreset ("Factory", "Clean", presetText (4.0f, 0, "gate"));
    EXPECT_EQ (listener.calls, 1);
    ASSERT_TRUE (manager.save ("Mine").ok);
    EXPECT_EQ (listener.calls, 2);
    // Loading leaves the list as it is but moves the current preset, so it is reported as well.
    ASSERT_TRUE (manager.load (0).ok);
    EXPECT_EQ (listener.calls, 3);
    ASSERT_TRUE (manager.remove (1).ok);
    EXPECT_EQ (listener.calls, 4);

    manager.removeListener (&listener);
    manager.rescan();
    EXPECT_EQ (listener.calls, 4);
}

TEST_F (PresetManagerTest, MessagesAreTranslated)
{
    // setCurrentMappings takes ownership of the new object and applies to the whole process. The
    // false makes key lookup case-sensitive.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        juce::String::fromUTF8 (TranslationData::common_de_txt, TranslationData::common_de_txtSize), false));

    // Not a preset, but listed by its extension, which gives load (0) something to fail on.
    writeUserFile ("Kaputt", "kein XML");
    PresetManager manager (state(), folder);
    EXPECT_EQ (manager.load (7).message(), "Kein Preset an dieser Stelle");
    // The preset's name is filled in after translation, so it appears unchanged in the German
    // sentence.
    EXPECT_EQ (juce::String::fromUTF8 (manager.load (0).message().c_str()), "Preset kann nicht gelesen werden: Kaputt");
    EXPECT_EQ (manager.save (" ").message(), "Das Preset braucht einen Namen");
    // The category stays in English in the entry, so code that compares it does not depend on the
    // language.
    EXPECT_EQ (manager.presets()[0].category, "User"); // stored untranslated

    // Deletes the mappings installed above and brings back untranslated texts for tests that run
    // later in this process.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
} // namespace
} // namespace quarn::plugins::presets
