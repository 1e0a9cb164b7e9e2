#pragma once

#include <JuceHeader.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quarn::test
{

/** Sets environment variables for a scope and restores them afterwards. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (std::initializer_list<std::pair<const char*, const char*>> values)
    {
        for (const auto& [name, value] : values)
        {
            const char* old = std::getenv (name);
            saved.push_back ({ name, old != nullptr, old != nullptr ? std::string (old) : std::string() });
            if (value != nullptr)
                ::setenv (name, value, 1);
            else
                ::unsetenv (name);
        }
    }

    ~ScopedEnvironment()
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->existed)
                ::setenv (it->name.c_str(), it->value.c_str(), 1);
            else
                ::unsetenv (it->name.c_str());
        }
    }

private:
    struct Saved
    {
        std::string name;
        bool existed;
        std::string value;
    };
    std::vector<Saved> saved;
};

/** A locale with the given language and no stored settings file. */
inline ScopedEnvironment systemLocale (const char* locale)
{
    return ScopedEnvironment { { "LC_ALL", locale }, { "LC_MESSAGES", nullptr }, { "LANG", nullptr } };
}

/** A fresh folder that is deleted at the end of the scope. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory) // private to this process
                      .getNonexistentChildFile ("quarn-test", "", false))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File& file() const { return folder; }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
};

/** Removes the settings file of the (temporary) home for a test and afterwards. */
class CleanSettings
{
public:
    CleanSettings();
    ~CleanSettings();
};

} // namespace quarn::test
