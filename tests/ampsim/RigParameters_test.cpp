/*
 * Turns the parameters of a freshly made processor into one line of text apiece and joins them in
 * the processor's order. Depending on the environment variable, the test either writes that text
 * to the golden file or compares the two line by line.
 */
#include <gtest/gtest.h>

#include "ampsim/AmpSimProcessor.h"
#include "support/TestEnvironment.h"

#include <cstdlib>

// The rig's whole parameter list as hosts and saved states see it: order, ids, names,
// kinds, ranges, steps, skews, defaults, unit labels and choices, compared with
// ampsim/parameters.txt. QUARN_UPDATE_GOLDEN=1 rewrites it.

namespace quarn::ampsim
{
namespace
{
// Nine decimals, then zeros and the point are cut off, in that order: 0.5 becomes "0.500000000"
// and then "0.5". The point stops the first cut, so 10 ends as "10", not "1".
juce::String number (double x)
{
    return juce::String (x, 9).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String describe (juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    juce::String kind = "float";
    juce::String choices;
    if (auto* c = dynamic_cast<juce::AudioParameterChoice*> (&p))
    {
        kind = "choice";
        choices = " | " + c->choices.joinIntoString (", ");
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        kind = "bool";
    else if (dynamic_cast<juce::AudioParameterInt*> (&p) != nullptr)
        kind = "int";

    // The default is stored normalised from 0 to 1 and converted back to the parameter's own
    // units, so a linear range of 0 to 10 with a stored 0.5 reads 5.
    return p.getParameterID() + " | " + p.getName (200) + " | " + kind + " | " + number (range.start) + " to "
           + number (range.end) + " step " + number (range.interval) + " skew " + number (range.skew)
           + " | default " + number (p.convertFrom0to1 (p.getDefaultValue())) + " | unit \"" + p.getLabel()
           + "\" | version " + juce::String (p.getVersionHint()) + choices;
}

TEST (RigParameters, TheWholeParameterListMatchesItsGoldenFile)
{
    test::CleanSettings clean;
    AmpSimProcessor processor;
    juce::StringArray lines;
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        lines.add (describe (*ranged));
    }
    const auto text = lines.joinIntoString ("\n") + "\n";
    const auto file = juce::File (QUARN_TESTS_DIR).getChildFile ("ampsim/parameters.txt");

    // Being set is enough, whatever the value; even "0" rewrites the file.
    if (std::getenv ("QUARN_UPDATE_GOLDEN") != nullptr)
    {
        // Fixed line endings keep the file the same on different platforms.
        ASSERT_TRUE (file.replaceWithText (text, false, false, "\n"));
        return;
    }

    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    juce::StringArray expected;
    expected.addLines (file.loadFileAsString());
    expected.removeEmptyStrings();
    // Equal sizes are required before the loop indexes both lists.
    ASSERT_EQ (expected.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ (lines[i], expected[i]) << "parameter " << i;
}

} // namespace
} // namespace quarn::ampsim
