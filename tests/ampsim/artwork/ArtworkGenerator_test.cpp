/*
 * Checks that generated SVG is repeatable for an asset id and state, and pins what unknown or
 * painterless assets give. The strongest check crosses a process boundary: one test starts this
 * same executable with an environment variable naming a dump file, the child runs only the writing
 * test, and the parent compares that file with text it generates itself. The other tests recompute
 * the random source by hand or compare small pictures with exact values.
 */
#include <gtest/gtest.h>

#include "PainterTestSupport.h"

#include "ampsim/artwork/ArtworkGenerator.h"
#include "ampsim/artwork/Painters.h"
#include "ampsim/artwork/RigAssetStore.h"
#include "ampsim/artwork/SvgDocument.h"
#include "support/TestEnvironment.h"


#include <cstdlib>

namespace
{
using quarn::ampsim::generateAssetDrawable;
using quarn::ampsim::generateAssetSvg;
using quarn::plugins::ui::AssetLibrary;

juce::String svgOf (const AssetLibrary& library, const juce::String& id, const juce::String& state = {})
{
    const auto svg = generateAssetSvg (library, id, state);
    return svg != nullptr ? quarn::ampsim::artwork::svgText (*svg) : juce::String();
}

// The SVG text of every asset of the embedded manifest in every state.
juce::String everyAssetSvg()
{
    const quarn::ampsim::RigAssetStore store;
    const auto manifest = quarn::test::embeddedManifest();
    juce::String text;
    for (const auto& entry : *manifest["assets"].getArray())
    {
        const auto id = entry["id"].toString();
        const auto kind = store.library.kindOf (id);
        juce::StringArray states = kind->states;
        // A kind without states is drawn once with an empty state; otherwise its assets would be
        // missing from the text.
        if (states.isEmpty())
            states.add ({});
        for (const auto& state : states)
            text << id << "|" << state << "\n" << svgOf (store.library, id, state) << "\n";
    }
    return text;
}

const char* const dumpVariable = "QUARN_ARTWORK_SVG_DUMP";

// Run by the test below in a second process.
TEST (ArtworkGenerator, WritesEveryAssetSvgForASecondProcess)
{
    const char* path = std::getenv (dumpVariable);
    if (path == nullptr)
        GTEST_SKIP() << "only run as the second process of SameIdGivesIdenticalSvgInTwoProcesses";
    const auto text = everyAssetSvg();
    ASSERT_TRUE (juce::File (path).replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

TEST (ArtworkGenerator, SameIdGivesIdenticalSvgInTwoProcesses)
{
    quarn::test::TemporaryFolder folder;
    const auto dump = folder.child ("svg.txt");
    {
        // The variable must be set before the child starts, because the child inherits the
        // environment as it is then.
        const quarn::test::ScopedEnvironment environment { { dumpVariable, dump.getFullPathName().toRawUTF8() } };
        juce::ChildProcess child;
        // The filter limits the child to the writing test, which keeps it from reaching this test
        // and starting a further process.
        ASSERT_TRUE (child.start (juce::StringArray {
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_filter=ArtworkGenerator.WritesEveryAssetSvgForASecondProcess" }));
        // Output is drained before waiting, since a child blocked on a full pipe would not finish.
        child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (120000));
        ASSERT_EQ (child.getExitCode(), 0u);
    }
    const auto here = everyAssetSvg();
    // Guards against two empty texts comparing equal. A child that skips its test also exits with
    // 0, but it leaves no dump and the comparison then fails.
    EXPECT_GT (here.length(), 100000);
    EXPECT_TRUE (dump.loadFileAsString() == here);
}

TEST (ArtworkGenerator, RandomSourceFollowsTheFormula)
{
    // The hash: h = 101 h + code point, in 64-bit arithmetic.
    const juce::String id (juce::CharPointer_UTF8 ("texture/tolex-black \xc3\xa4"));
    juce::uint64 hash = 0;
    // The last character of id takes two bytes in UTF-8 but is one code point, so hashing bytes
    // would give another value. For ab the result is 97 * 101 + 98 = 9895; longer ids wrap modulo
    // 2^64.
    for (auto c : id)
        hash = hash * 101u + (juce::uint64) c;
    EXPECT_EQ ((juce::uint64) id.hashCode64(), hash);

    auto random = quarn::ampsim::artwork::assetRandom (id);
    juce::uint64 seed = hash & 0x7fffffffffffULL;
    const auto next = [&seed]
    {
        // The state keeps 48 bits, and the upper 32 of them are returned.
        seed = (seed * 0x5DEECE66DULL + 11) & 0xffffffffffffULL;
        return (juce::uint32) (seed >> 16);
    };
    for (int i = 0; i < 8; ++i)
    {
        // Each of the three calls must consume exactly one step, or later values fall out of line.
        // The cap matters for v = 0xffffffff, which rounds to 2^32 as a float and would give 1.0.
        // For nextInt (3), 0x80000000 times 3, shifted right by 32, gives 1.
        const auto v = next();
        EXPECT_EQ (random.nextFloat(), std::min ((float) v / 4294967296.0f, 1.0f - std::numeric_limits<float>::epsilon()));
        EXPECT_EQ (random.nextBool(), (next() & 0x40000000u) != 0);
        EXPECT_EQ (random.nextInt (3), (int) (((juce::uint64) next() * 3u) >> 32));
    }
}

TEST (ArtworkGenerator, UnknownAssetsGiveNothingAndKindsWithoutPainterAnEmptyPicture)
{
    // The kind odd has a size but no painter, while lost is not defined as a kind, so its asset is
    // treated like an unknown id.
    const AssetLibrary library (R"({"kinds": {"odd": {"width": 20, "height": 10}},
        "assets": [{"id": "odd/one", "kind": "odd"}, {"id": "lost/one", "kind": "lost"}]})", {}, {});
    EXPECT_EQ (generateAssetSvg (library, "no/such", {}), nullptr);
    EXPECT_EQ (generateAssetSvg (library, "lost/one", {}), nullptr);
    EXPECT_EQ (generateAssetDrawable (library, "no/such", {}), nullptr);
    // The outer size is twice the viewBox, which matches the 40 x 20 pixels of the image below.
    EXPECT_EQ (svgOf (library, "odd/one"),
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\" viewBox=\"0 0 20 10\">\n"
               "  <g id=\"body\"/>\n</svg>\n");

    // Drawn through a library, it is a transparent image of the kind's size, not a placeholder.
    const AssetLibrary drawing (R"({"kinds": {"odd": {"width": 20, "height": 10}}, "assets": [{"id": "odd/one", "kind": "odd"}]})",
                                {}, [&] (const juce::String& id, const juce::String& state)
                                { return generateAssetDrawable (library, id, state); });
    const auto image = drawing.image ("odd/one");
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 40, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (ArtworkGenerator, KnobShadowIsTenBlackDiscsWithoutDefinitions)
{
    const quarn::ampsim::RigAssetStore store;
    const auto svg = generateAssetSvg (store.library, "knob-shadow/pointer-cream", {});
    ASSERT_NE (svg, nullptr);
    ASSERT_EQ (svg->getNumChildElements(), 1);
    const auto* body = svg->getChildElement (0);
    EXPECT_EQ (body->getTagName(), "g");
    ASSERT_EQ (body->getNumChildElements(), 10);
    for (auto* disc : body->getChildIterator())
    {
        EXPECT_EQ (disc->getTagName(), "circle");
        EXPECT_EQ (disc->getStringAttribute ("cx") + "," + disc->getStringAttribute ("cy"), "35,37");
        EXPECT_EQ (disc->getStringAttribute ("fill"), "#000000");
    }
    // Two different ids must give the same shadow, so nothing in it may be drawn from the random
    // source seeded by the id.
    EXPECT_EQ (svgOf (store.library, "knob-shadow/pointer-cream"), svgOf (store.library, "knob-shadow/davies-black"));
}
} // namespace
