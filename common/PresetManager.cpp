/*
 * Keeps one list of factory and user presets and moves the plug-in's state in and out of it.
 * rescan rebuilds the list from the factory entries in memory and the files in the folder; adding,
 * saving and removing end in it, so an index obtained earlier may no longer fit. next and previous
 * go through load, which swaps the whole state tree. The current preset is known by a name
 * property on that tree, which stateText strips before saving. Listeners are called after each
 * rescan and each successful load.
 */
#include "common/PresetManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>

#include "plugins/FileReading.h"
#include "plugins/Format.h"

namespace quarn::plugins::presets
{

namespace
{
const juce::Identifier presetNameProperty ("presetName");

juce::String readPresetText (const juce::File& file)
{
    if (auto bytes = plugins::readRegularFile (file, (size_t) PresetManager::maximumFileBytes))
        return juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize());
    return {};
}

// A stored parameter value that is not a finite number would reach the audio code
// as NaN or infinity: such a file counts as damaged.
bool hasOnlyFiniteValues (const juce::XmlElement& root)
{
    // Looks at the root's direct children; a child without a "value" attribute is left out of the
    // check.
    for (auto* child : root.getChildIterator())
        if (child->hasAttribute ("value") && ! std::isfinite (child->getStringAttribute ("value").getDoubleValue()))
            return false;
    return true;
}

Error failure (int code, const char* text, std::initializer_list<std::pair<const char*, juce::String>> values = {})
{
    return makeError (code, formatPlaceholders (TRANS (text), values));
}
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& stateToUse, juce::File folderToUse)
    : state (stateToUse), presetFolder (std::move (folderToUse))
{
    rescan();
}

void PresetManager::addFactoryPreset (const juce::String& name, const juce::String& category, const juce::String& xml)
{
    factoryEntries.push_back ({ name, category, true, juce::File(), xml });
    rescan();
}

void PresetManager::setKeptParameters (juce::StringArray ids)
{
    keptParameters = std::move (ids);
}

void PresetManager::rescan()
{
    entries = factoryEntries;

    std::vector<Entry> userEntries;
    if (presetFolder.isDirectory())
    {
        const auto files = presetFolder.findChildFiles (juce::File::findFiles, false,
                                                        juce::String ("*") + fileExtension,
                                                        juce::File::FollowSymlinks::yes);
        for (const auto& file : files)
            if (plugins::isRegularFile (file))
                userEntries.push_back ({ file.getFileNameWithoutExtension(), "User", false, file, {} });
    }

    std::sort (userEntries.begin(), userEntries.end(), [] (const Entry& a, const Entry& b)
    {
        // Names that differ in case alone, such as "Lead" and "lead", are equal in the first
        // comparison; the second, case-sensitive one gives them a fixed order.
        const int order = a.name.compareIgnoreCase (b.name);
        return order != 0 ? order < 0 : a.name.compare (b.name) < 0;
    });

    for (auto& entry : userEntries)
        entries.push_back (std::move (entry));

    notify();
}

juce::String PresetManager::currentName() const
{
    return state.state.getProperty (presetNameProperty).toString();
}

int PresetManager::currentIndex() const
{
    const auto name = currentName();
    // The first match wins, and factory entries come before user ones. The result is -1 when no
    // entry has the name the state carries.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            return (int) i;
    return -1;
}

Result<void> PresetManager::load (int index)
{
    if (index < 0 || index >= (int) entries.size())
        return failure (invalidInput, "No preset at this position");

    // The entry is copied: loading notifies listeners, which may rescan.
    const auto entry = entries[(size_t) index];
    const auto text = entry.isFactory ? entry.xml : readPresetText (entry.file);
    return loadText (entry, text);
}

Result<void> PresetManager::loadText (const Entry& entry, const juce::String& text)
{
    std::unique_ptr<juce::XmlElement> xml;
    if (text.isNotEmpty())
        xml = juce::XmlDocument (text).getDocumentElement();

    // All checks come before replaceState, so a refused preset leaves the state as it was. The
    // root tag must be the type of this plug-in's own state.
    if (xml == nullptr || ! xml->hasTagName (state.state.getType().toString()) || ! hasOnlyFiniteValues (*xml))
        return failure (ioFailed, "Cannot read preset: {name}", { { "name", entry.name } });

    // The normalised values of the kept parameters are read before the state is replaced and set
    // again after it, so they carry over from one preset to the next. Ids without a parameter are
    // skipped.
    std::vector<std::pair<juce::RangedAudioParameter*, float>> kept;
    for (const auto& id : keptParameters)
        if (auto* parameter = state.getParameter (id))
            kept.emplace_back (parameter, parameter->getValue());

    state.replaceState (juce::ValueTree::fromXml (*xml));

    for (auto& [parameter, value] : kept)
        parameter->setValueNotifyingHost (value);

    // Set after replaceState, which would otherwise discard the property along with the old tree.
    state.state.setProperty (presetNameProperty, entry.name, nullptr);
    notify();
    return {};
}

Result<void> PresetManager::next()
{
    if (entries.empty())
        return failure (notFound, "No presets");
    // With five entries, index 4 wraps to 0; with no current preset, -1 + 1 starts at 0.
    return load ((currentIndex() + 1) % (int) entries.size());
}

Result<void> PresetManager::previous()
{
    if (entries.empty())
        return failure (notFound, "No presets");
    int i = currentIndex();
    // Both the first entry and no current preset (-1) lead to the last one: with five entries, i
    // becomes 5 and entry 4 is loaded.
    if (i <= 0)
        i = (int) entries.size();
    return load (i - 1);
}

Result<void> PresetManager::checkName (const juce::String& name)
{
    const auto trimmed = name.trim();

    // A name made only of characters a file name cannot hold has no file either.
    if (trimmed.isEmpty() || juce::File::createLegalFileName (trimmed).isEmpty())
        return failure (invalidInput, "The preset needs a name");

    if (trimmed.containsAnyOf ("/\\"))
        return failure (invalidInput, "A preset name cannot contain a slash or a backslash");

    if (trimmed.contains (".."))
        return failure (invalidInput, "A preset name cannot contain \"..\"");

    for (auto c : trimmed)
        if (c < 0x20 || c == 0x7f)
            return failure (invalidInput, "A preset name cannot contain control characters");

    return {};
}

Result<void> PresetManager::save (const juce::String& name)
{
    const auto trimmed = name.trim();

    if (auto checked = checkName (trimmed); ! checked.ok)
        return checked;

    if (! presetFolder.isDirectory() && presetFolder.createDirectory().failed())
        return failure (ioFailed, "Cannot create preset folder: {folder}",
                        { { "folder", presetFolder.getFullPathName() } });

    const auto target = presetFolder.getChildFile (presetFileName (trimmed));
    const auto cannotWrite = [&target]
    {
        return failure (ioFailed, "Cannot write preset: {file}", { { "file", target.getFullPathName() } });
    };

    // Refuses a target that would not lie directly in the preset folder.
    if (target.getParentDirectory() != presetFolder)
        return cannotWrite();

    const auto text = stateText();
    if (text.isEmpty())
        return cannotWrite();

    // Written beside the target and moved over it, so a failed write leaves the old
    // file whole, and a symbolic link in the folder is replaced, not followed.
    const auto temporary = presetFolder.getNonexistentChildFile ("." + target.getFileName(), ".tmp", false);
    bool written = false;
    {
        // The inner block closes the stream before the rename below, since Windows can refuse to
        // move a file that is still open.
        juce::FileOutputStream out (temporary);
        if (out.openedOk())
        {
            written = out.writeText (text, false, false, "\r\n");
            // Buffered data may fail as late as the flush, so the status is asked for again after
            // it.
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    std::error_code error;
    if (written)
        std::filesystem::rename (plugins::toPath (temporary), plugins::toPath (target), error);

    if (! written || error)
    {
        temporary.deleteFile();
        return cannotWrite();
    }

    // Comes before rescan so that the listeners it notifies already see the new name.
    state.state.setProperty (presetNameProperty, trimmed, nullptr);
    rescan();
    return {};
}

Result<void> PresetManager::remove (int index)
{
    if (index < 0 || index >= (int) entries.size())
        return failure (invalidInput, "No preset at this position");

    // A reference into entries, valid until the rescan below rebuilds the list.
    const auto& entry = entries[(size_t) index];
    if (entry.isFactory)
        return failure (notPossible, "Factory presets cannot be deleted");

    // JUCE also reports success for a file that is already gone, so a stale entry disappears with
    // the rescan.
    if (! entry.file.deleteFile())
        return failure (ioFailed, "Cannot delete preset");

    rescan();
    return {};
}

juce::String PresetManager::stateText() const
{
    // copyState brings the current parameter values into the copy, and removing the name there
    // leaves it in place on the live state.
    auto copy = state.copyState();
    copy.removeProperty (presetNameProperty, nullptr);
    if (auto xml = copy.createXml())
        return xml->toString();
    return {};
}

juce::String PresetManager::presetFileName (const juce::String& name)
{
    return juce::File::createLegalFileName (name.trim()) + fileExtension;
}

void PresetManager::addListener (Listener* listener)
{
    // The list holds bare pointers: a listener must be removed before it is destroyed.
    listeners.add (listener);
}

void PresetManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void PresetManager::notify()
{
    listeners.call ([] (Listener& l) { l.presetsChanged(); });
}

} // namespace quarn::plugins::presets
