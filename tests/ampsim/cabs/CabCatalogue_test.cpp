/*
 * Pins the factory cabinets, speakers, microphones and room presets to expected tables, then
 * checks the parsing, loading and interpolation behind them. The table tests load without
 * arguments and compare records by position, so the order of the lists is part of what they fix.
 * Later tests feed small JSON texts to the parsers and hand the loaders their own lookup
 * functions, to show what is defaulted, converted, refused or skipped. The rest covers sharing the
 * room table between threads, German entries for display texts, and interpolation over a
 * logarithmic frequency axis.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <thread>

#include <TranslationData.h>

#include "ampsim/cabs/CabCatalogue.h"

namespace quarn::ampsim
{
namespace
{
// A juce::String built straight from a char pointer expects ASCII, but the cabinet names contain
// "×", which takes two bytes in UTF-8. Expected names are therefore decoded before they are
// compared.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Twelve steps per octave upwards from 20, rounded to one decimal: k = 0 gives 20.0, k = 12 gives
// 40.0, k = 68 gives 1015.9 and k = 119 gives 19330.5. The divisor has to stay a floating-point
// 12.0, as an integer would reduce k / 12 to whole octaves.
double gridFrequency (int k)
{
    return std::round (20.0 * std::pow (2.0, k / 12.0) * 10.0) / 10.0;
}

// Finds a stored point and does not interpolate, so the curve must contain the frequency; the
// tolerance just absorbs floating-point noise. A missing point is recorded as a failure because
// the 0.0 returned then would otherwise satisfy the microphone check that expects a value near
// zero.
double valueAt (const NumberPairs& curve, double frequency)
{
    for (const auto& [f, v] : curve)
        if (std::abs (f - frequency) < 1.0e-9)
            return v;
    ADD_FAILURE() << "no point at " << frequency;
    return 0.0;
}

// Records are matched to rows by position, so adding or moving a factory cabinet needs the same
// change at the same place in this table.
TEST (CabCatalogues, FactoryCabinetsInIndexOrderWithTheirData)
{
    struct Row
    {
        const char* id;
        const char* name;
        bool openBack;
        double width, height, depth, damping, openFraction;
        NumberPairs speakers;
        const char* defaultSpeaker;
    };
    // Four (x, y) pairs at plus and minus a, positive second coordinate first: four (0.17) begins
    // { -0.17, 0.17 }, { 0.17, 0.17 }. The order counts, because the speaker lists are compared
    // element by element.
    const auto four = [] (double a) { return NumberPairs { { -a, a }, { a, a }, { -a, -a }, { a, -a } }; };
    const std::vector<Row> rows {
        { "1x12-open", "1×12 Open", true, 0.5, 0.45, 0.24, 0.1, 0.6, { { 0, 0.03 } }, "brit-alnico-gold-50" },
        { "2x12-closed", "2×12 Closed", false, 0.72, 0.5, 0.28, 0.3, 1.0, { { -0.17, 0 }, { 0.17, 0 } }, "brit-lead-60" },
        { "4x12-stack", "4×12 Stack", false, 0.76, 0.76, 0.36, 0.2, 1.0, four (0.17), "brit-rock-75" },
        { "4x10-tweed", "4×10 Tweed", true, 0.61, 0.58, 0.27, 0.1, 0.5, four (0.14), "ten-green-30" },
        { "2x12-vintage", "2×12 Vintage", true, 0.7, 0.55, 0.26, 0.1, 0.5, { { -0.17, 0.05 }, { 0.17, 0.05 } },
          "brit-alnico-blue-15" },
        { "1x15-bass", "1×15 Bass", false, 0.6, 0.65, 0.45, 0.6, 1.0, { { 0, 0 } }, "bass-15-300" },
        { "1x8-open", "1×8 Open", true, 0.38, 0.35, 0.2, 0.05, 0.7, { { 0, 0.02 } }, "junior-8-20" },
        { "1x10-open", "1×10 Open", true, 0.45, 0.4, 0.22, 0.1, 0.6, { { 0, 0.02 } }, "ten-30" },
        { "1x12-closed", "1×12 Closed", false, 0.52, 0.47, 0.3, 0.4, 1.0, { { 0, 0 } }, "brit-lead-60" },
        { "2x10-open", "2×10 Open", true, 0.6, 0.45, 0.24, 0.1, 0.6, { { -0.14, 0.02 }, { 0.14, 0.02 } },
          "ten-vintage-60" },
        { "2x12-open", "2×12 Open", true, 0.7, 0.5, 0.26, 0.1, 0.5, { { -0.17, 0.03 }, { 0.17, 0.03 } },
          "brit-green-25" },
        { "4x12-straight", "4×12 Straight", false, 0.76, 0.76, 0.36, 0.3, 1.0, four (0.17), "brit-lead-60" },
    };

    const auto cabinets = loadCabinetModels();
    const auto speakers = loadSpeakerModels();
    // An ASSERT, since the loop below indexes cabinets by row number and a shorter list has to end
    // the test here.
    ASSERT_EQ (cabinets.size(), rows.size());
    EXPECT_EQ (cabinets[2].name, utf8 ("4×12 Stack"));

    std::set<juce::String> speakerIds;
    for (const auto& s : speakers)
        speakerIds.insert (s.id);

    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        const auto& c = cabinets[i];
        SCOPED_TRACE (r.id);
        EXPECT_EQ (c.id, r.id);
        EXPECT_EQ (c.name, utf8 (r.name));
        EXPECT_TRUE (c.description.isNotEmpty());
        EXPECT_EQ (c.openBack, r.openBack);
        EXPECT_DOUBLE_EQ (c.width, r.width);
        EXPECT_DOUBLE_EQ (c.height, r.height);
        EXPECT_DOUBLE_EQ (c.depth, r.depth);
        EXPECT_DOUBLE_EQ (c.damping, r.damping);
        EXPECT_DOUBLE_EQ (c.openFraction, r.openFraction);
        EXPECT_EQ (c.speakers, r.speakers);
        EXPECT_EQ (c.defaultSpeaker, r.defaultSpeaker);
        // A cabinet refers to its default speaker by id. The set was filled from the loaded
        // speakers, not from a table, so a renamed or skipped speaker record shows up here as a
        // count of 0.
        EXPECT_EQ (speakerIds.count (c.defaultSpeaker), 1u);
    }
}

// Row is filled by position: the ten figures after the id follow the order of declaration, so a
// new field has to be inserted at the same place in every row.
TEST (CabCatalogues, FactorySpeakersWithFiguresAndCurvesOnTheGrid)
{
    struct Row
    {
        const char* id;
        double resonanceHz, coneRadius, dustCapRadius, coneDepth, decouplingHz, vasLitres, totalQ, reOhms, leHenry,
            mechanicalQ;
    };
    const std::vector<Row> rows {
        { "brit-lead-60", 75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 7.3, 0.0005, 5 },
        { "brit-alnico-gold-50", 75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.4, 0.0005, 5 },
        { "junior-8-20", 120, 0.084, 0.014, 0.025, 1700, 10, 0.5, 6.55, 0.00025, 5 },
        { "brit-alnico-blue-15", 75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.4, 0.0005, 5 },
        { "brit-rock-75", 85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.77, 0.0005, 5 },
        { "brit-green-25", 75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.7, 0.0005, 5 },
        { "brit-heavy-30", 85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.7, 0.0005, 5 },
        { "brit-classic-80", 85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.9, 0.0005, 5 },
        { "brit-power-100", 75, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.7, 0.0005, 5 },
        { "brit-modern-80", 85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.1, 0.0005, 5 },
        { "brit-65", 85, 0.125, 0.022, 0.04, 1000, 40, 0.5, 6.9, 0.0005, 5 },
        { "ten-vintage-60", 115, 0.106, 0.02, 0.034, 1300, 25, 0.5, 7.47, 0.0004, 5 },
        { "ten-green-30", 98, 0.106, 0.02, 0.034, 1300, 25, 0.5, 6.4, 0.0004, 5 },
        { "ten-30", 93.9, 0.106, 0.02, 0.034, 1300, 25, 0.5, 6.0, 0.0004, 5 },
        { "bass-15-300", 48.1, 0.165, 0.03, 0.055, 700, 137.69, 0.751, 3.15, 0.00047, 2.989 },
    };

    const auto speakers = loadSpeakerModels();
    ASSERT_EQ (speakers.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        const auto& s = speakers[i];
        SCOPED_TRACE (r.id);
        EXPECT_EQ (s.id, r.id);
        EXPECT_TRUE (s.name.isNotEmpty());
        EXPECT_TRUE (s.description.isNotEmpty());
        EXPECT_DOUBLE_EQ (s.resonanceHz, r.resonanceHz);
        EXPECT_DOUBLE_EQ (s.coneRadius, r.coneRadius);
        EXPECT_DOUBLE_EQ (s.dustCapRadius, r.dustCapRadius);
        EXPECT_DOUBLE_EQ (s.coneDepth, r.coneDepth);
        EXPECT_DOUBLE_EQ (s.decouplingHz, r.decouplingHz);
        EXPECT_DOUBLE_EQ (s.vasLitres, r.vasLitres);
        EXPECT_DOUBLE_EQ (s.totalQ, r.totalQ);
        EXPECT_DOUBLE_EQ (s.reOhms, r.reOhms);
        EXPECT_DOUBLE_EQ (s.leHenry, r.leHenry);
        EXPECT_DOUBLE_EQ (s.mechanicalQ, r.mechanicalQ);

        // The 120 points are k = 0 to 119 of gridFrequency. The size is asserted first because the
        // loop reads all of those indices.
        ASSERT_EQ (s.response.size(), 120u);
        for (int k = 0; k < 120; ++k)
        {
            EXPECT_DOUBLE_EQ (s.response[(std::size_t) k].first, gridFrequency (k)) << k;
            // The bounds are wide and inclusive; they catch slips such as a misplaced decimal
            // point, where 76.82 would turn into 7.682.
            EXPECT_GE (s.response[(std::size_t) k].second, 58.0) << k;
            EXPECT_LE (s.response[(std::size_t) k].second, 110.0) << k;
        }
    }

    // All speakers share the same frequencies, so the grid and range checks above would also
    // accept a curve attached to the wrong record. These exact values tie the first and last
    // speaker to their own data.
    EXPECT_DOUBLE_EQ (speakers[0].response.front().second, 76.82);
    EXPECT_DOUBLE_EQ (speakers[0].response.back().first, 19330.5);
    EXPECT_DOUBLE_EQ (speakers[0].response.back().second, 74.29);
    EXPECT_DOUBLE_EQ (valueAt (speakers[0].response, 1015.9), 100.83);
    EXPECT_DOUBLE_EQ (valueAt (speakers[14].response, 1015.9), 96.71);
    // Indices 0 to 13 must lie between 96.5 and 103.5 at 1015.9; speaker 0 with 100.83 does. The
    // last speaker, index 14, stays outside the loop and is pinned to 96.71 above.
    for (std::size_t i = 0; i < 14; ++i)
        EXPECT_NEAR (valueAt (speakers[i].response, 1015.9), 100.0, 3.5) << speakers[i].id;
}

// In each row, points, first and last give the number of response points and the outer
// frequencies. "dynamic" runs from 40 (k = 12) to 16255 (k = 116) and fills all 105 steps.
// "dynamic-supercardioid" also has 105 points but reaches 19330.5 (k = 119), a span of 108 steps,
// so a curve on the grid may leave steps out.
TEST (CabCatalogues, FactoryMicrophonesWithPatternsAndCurves)
{
    struct Row
    {
        const char* id;
        const char* name;
        NumberPairs pattern;
        double proximity, diaphragmRadius;
        std::size_t points;
        double first, last;
    };
    const std::vector<Row> rows {
        { "dynamic", "Dynamic", { { 125, 0.5 }, { 1000, 0.5 }, { 2000, 0.45 }, { 4000, 0.37 }, { 8000, 0.37 } }, 1.0,
          0.009, 105, 40, 16255 },
        { "condenser", "Condenser", { { 125, 0.5 }, { 1000, 0.5 }, { 8000, 0.45 }, { 16000, 0.4 } }, 1.0, 0.0135, 120,
          20, 19330.5 },
        { "ribbon", "Ribbon", { { 125, 0.0 }, { 16000, 0.0 } }, 1.0, 0.004, 118, 21.2, 18245.6 },
        { "dynamic-large", "Dynamic large diaphragm", { { 125, 0.5 }, { 1000, 0.5 }, { 4000, 0.4 }, { 8000, 0.35 } },
          1.0, 0.014, 108, 40, 19330.5 },
        { "dynamic-supercardioid", "Dynamic supercardioid", { { 125, 0.37 }, { 1000, 0.37 }, { 8000, 0.3 } }, 1.0,
          0.01, 105, 40, 19330.5 },
        { "broadcast", "Broadcast dynamic", { { 125, 0.5 }, { 10000, 0.5 } }, 0.25, 0.018, 9, 20, 20000 },
        { "measurement", "Measurement omni", { { 125, 1.0 }, { 16000, 1.0 } }, 0.0, 0.003, 0, 0, 0 },
    };

    const auto mics = loadMicrophoneModels();
    ASSERT_EQ (mics.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const auto& r = rows[i];
        const auto& m = mics[i];
        SCOPED_TRACE (r.id);
        EXPECT_EQ (m.id, r.id);
        EXPECT_EQ (m.name, r.name);
        EXPECT_TRUE (m.description.isNotEmpty());
        EXPECT_EQ (m.pattern, r.pattern);
        EXPECT_DOUBLE_EQ (m.proximity, r.proximity);
        EXPECT_DOUBLE_EQ (m.diaphragmRadius, r.diaphragmRadius);
        ASSERT_EQ (m.response.size(), r.points);
        // Calling front() or back() on an empty vector is undefined, so a microphone without a
        // curve has to leave the loop body here.
        if (r.points == 0)
            continue;
        EXPECT_DOUBLE_EQ (m.response.front().first, r.first);
        EXPECT_DOUBLE_EQ (m.response.back().first, r.last);
        // Separates the grid curves, with 105 to 120 points, from the nine-point "broadcast"
        // curve. That one has no point at 1015.9 and uses frequencies off the grid, such as 45,
        // where the nearest step is 44.9.
        if (r.points > 100)
        {
            EXPECT_NEAR (valueAt (m.response, 1015.9), 0.0, 0.5);
            // Inverts the grid formula to recover k, then expects the same frequency back: 1015.9
            // gives roughly 67.9995, which rounds to 68, and gridFrequency (68) is 1015.9. Without
            // the rounding, the single decimal of the stored frequencies would shift k slightly
            // off a whole number.
            for (const auto& [f, v] : m.response)
                EXPECT_EQ (f, gridFrequency ((int) std::lround (12.0 * std::log2 (f / 20.0)))) << f;
        }
    }

    // Returns the highest point as a frequency and value pair, the first one if several are equal.
    // The curve must not be empty, because the iterator is dereferenced without a check.
    const auto peak = [] (const NumberPairs& curve)
    { return *std::max_element (curve.begin(), curve.end(), [] (auto& a, auto& b) { return a.second < b.second; }); };
    // Comparing pairs checks frequency and height together, so a peak that moves by one grid step
    // fails even if its height is unchanged.
    EXPECT_EQ (peak (mics[0].response), std::make_pair (6088.7, 6.39));
    EXPECT_EQ (peak (mics[3].response), std::make_pair (4561.4, 7.89));
    EXPECT_EQ (peak (mics[1].response), std::make_pair (9122.8, 2.32));
    EXPECT_EQ (mics[2].response.front(), std::make_pair (21.2, -3.56));
    EXPECT_EQ (mics[5].response,
               (NumberPairs { { 20, -9 }, { 45, -3 }, { 80, 0 }, { 6000, 0 }, { 9000, 2.5 }, { 12000, 2.5 },
                              { 14000, 1.5 }, { 18000, -3 }, { 20000, -5 } }));
}

// Two value rules meet here: fields such as width, openBack and totalQ keep their default when the
// JSON type does not fit, while the numbers inside pair lists are converted from whatever is
// there.
TEST (CabCatalogues, RecordsReadByTheValueRules)
{
    // Microphone patterns.
    for (const char* text : { R"({"id":"m","name":"M","pattern":[]})", R"({"id":"m","name":"M"})",
                              R"({"id":"m","name":"M","pattern":[[1, 2, 3], "x"]})" })
    {
        // A missing list, an empty one and one without a usable entry all end in the same
        // fallback, a single point of 0.5 at 1000. The entry [1, 2, 3] is dropped whole and not
        // cut down to its first two numbers.
        const auto mic = parseMicrophoneModel (text);
        ASSERT_TRUE (mic.ok) << text;
        EXPECT_EQ (mic.value().pattern, (NumberPairs { { 1000.0, 0.5 } })) << text;
    }

    // Cabinets: wrong types keep defaults, the speaker list keeps file order.
    struct CabCase
    {
        const char* text;
        double width;
        bool openBack;
        NumberPairs speakers;
    };
    // The text "0.5" leaves width at 0.6, whereas the integer 1 is accepted as 1.0; openBack given
    // as 1 is not a boolean and stays false. In the last row 0.2 stays ahead of -0.2, an order
    // that sorting would reverse.
    const std::vector<CabCase> cabs {
        { R"({"id":"c","name":"C","width":"0.5"})", 0.6, false, { { 0, 0 } } },
        { R"({"id":"c","name":"C","width":0.5,"openBack":1})", 0.5, false, { { 0, 0 } } },
        { R"({"id":"c","name":"C","width":1,"openBack":true})", 1.0, true, { { 0, 0 } } },
        { R"({"id":"c","name":"C","speakers":[]})", 0.6, false, { { 0, 0 } } },
        { R"({"id":"c","name":"C","speakers":[[0.2,0],[-0.2,0.1]]})", 0.6, false, { { 0.2, 0 }, { -0.2, 0.1 } } },
    };
    for (const auto& c : cabs)
    {
        const auto cab = parseCabinetModel (c.text);
        ASSERT_TRUE (cab.ok) << c.text;
        EXPECT_EQ (cab.value().width, c.width) << c.text;
        EXPECT_EQ (cab.value().openBack, c.openBack) << c.text;
        EXPECT_EQ (cab.value().speakers, c.speakers) << c.text;
    }

    // Pair lists: two-element entries only, converted like JUCE values, sorted.
    struct PairCase
    {
        const char* json;
        NumberPairs pairs;
    };
    // In the second case "12abc" becomes 12, true becomes 1, and both false and the object become
    // 0; sorting then puts { 0, 0 } ahead of { 12, 1 }. An object in place of the outer array
    // gives an empty list.
    const std::vector<PairCase> pairCases {
        { R"([[1000, 0], [100, -3], [50]])", { { 100, -3 }, { 1000, 0 } } },
        { R"([["12abc", true], [false, {"a":1}]])", { { 0, 0 }, { 12, 1 } } },
        { R"({"a": [1, 2]})", {} },
        { R"([[1, 2, 3], [4, 5]])", { { 4, 5 } } },
    };
    for (const auto& c : pairCases)
        EXPECT_EQ (readNumberPairs (juce::JSON::parse (c.json)), c.pairs) << c.json;

    // Mixes good and bad fields in one record: the text in totalQ leaves the default 1.0, the
    // one-element entry [50] is dropped and the two remaining points are sorted, yet parsing still
    // succeeds.
    const auto speaker = parseSpeakerModel (R"({"id":"s","name":"S","resonanceHz":90,"totalQ":"high","response":[[1000,0],[100,-3],[50]]})");
    ASSERT_TRUE (speaker.ok);
    EXPECT_EQ (speaker.value().resonanceHz, 90.0);
    EXPECT_EQ (speaker.value().totalQ, 1.0);
    EXPECT_EQ (speaker.value().response, (NumberPairs { { 100, -3 }, { 1000, 0 } }));
    EXPECT_EQ (speaker.value().description, "");

    // A record needs an object with an id and a name.
    for (const char* text : { R"({"id":"x","name":""})", R"({"name":"X"})", R"([1, 2])", "not json", "",
                              R"({"id":"","name":"X"})" })
    {
        // Empty or missing fields, a JSON array and text that is no JSON share one code and one
        // message, so a caller cannot tell these cases apart from the result.
        const auto bad = parseCabinetModel (text);
        ASSERT_FALSE (bad.ok) << text;
        EXPECT_EQ (bad.code(), ErrorCode::invalidInput) << text;
        EXPECT_EQ (bad.message(), "Record needs an id and a name") << text;
    }
    // The id is more lenient than width: a number is accepted here, where width refuses a number
    // written as text.
    EXPECT_TRUE (parseSpeakerModel (R"({"id":7,"name":"Seven"})").ok);
}

// One bad entry costs that entry alone, and a bad index costs the whole list; in neither case does
// the loader report an error to its caller.
TEST (CabCatalogues, LoadingSkipsWhatCannotBeRead)
{
    // The factory lookup with one index entry pointing nowhere and one bad record.
    const auto lookup = [] (const juce::String& name) -> juce::String
    {
        if (name == "cabs_index_json")
            return R"(["1x12-open", "no-such-cab", "2x12-closed", "broken", "4x12-stack"])";
        // This entry is found but fails in the parser because its name is empty, while
        // "no-such-cab" falls through to the embedded resources and already fails there. Both ways
        // of failing have to be skipped.
        if (name == "cabs_broken_json")
            return R"({"id": "broken", "name": ""})";
        return embeddedResourceText (name);
    };
    // The result closes its gaps, so a position in it is not a position in the index: "4x12-stack"
    // is the fifth entry there and arrives as cabinets[2].
    const auto cabinets = loadCabinetModels (lookup);
    ASSERT_EQ (cabinets.size(), 3u);
    EXPECT_EQ (cabinets[0].id, "1x12-open");
    EXPECT_EQ (cabinets[1].id, "2x12-closed");
    EXPECT_EQ (cabinets[2].id, "4x12-stack");

    // The record's own id counts, not the index entry.
    const auto renamed = loadSpeakerModels ([] (const juce::String& name) -> juce::String
    {
        if (name == "speakers_index_json")
            return R"(["a-b"])";
        // The lookup key is built from the index entry, with the dash turned into an underscore:
        // "a-b" is requested as speakers_a_b_json.
        if (name == "speakers_a_b_json")
            return R"({"id": "other", "name": "Other"})";
        return {};
    });
    ASSERT_EQ (renamed.size(), 1u);
    EXPECT_EQ (renamed[0].id, "other");

    // Three ways to have no usable index: no text, an object where an array is needed, and no
    // lookup function at all. The last one obliges the loader to test the function before calling
    // it.
    const auto noIndex = [] (const juce::String&) -> juce::String { return {}; };
    const auto notArray = [] (const juce::String&) -> juce::String { return R"({"id": "x"})"; };
    EXPECT_TRUE (loadMicrophoneModels (noIndex).empty());
    EXPECT_TRUE (loadMicrophoneModels (notArray).empty());
    EXPECT_TRUE (loadMicrophoneModels (nullptr).empty());
}

// Position carries meaning in this table: index 0 is the disabled entry and the four after it are
// enabled. The size is asserted first because names[i] and rooms[4] rely on exactly five entries.
TEST (CabCatalogues, RoomTable)
{
    const auto& rooms = roomPresets();
    ASSERT_EQ (rooms.size(), 5u);
    const std::vector<const char*> names { "No room", "Vocal booth", "Studio, dry", "Live room", "Hall" };
    for (std::size_t i = 0; i < rooms.size(); ++i)
    {
        EXPECT_EQ (rooms[i].name, names[i]);
        EXPECT_EQ (rooms[i].enabled, i != 0);
    }

    const auto& hall = rooms[4];
    EXPECT_EQ (hall.width, 20.0);
    EXPECT_EQ (hall.height, 10.0);
    EXPECT_EQ (hall.depth, 30.0);
    EXPECT_EQ (hall.wallAbsorption, (std::array<double, 3> { 0.15, 0.2, 0.25 }));
    EXPECT_EQ (hall.floorAbsorption, (std::array<double, 3> { 0.02, 0.03, 0.05 }));
    EXPECT_EQ (hall.cabinetX, 10.0);
    EXPECT_EQ (hall.cabinetZ, 3.0);
    EXPECT_EQ (rooms[1].wallAbsorption, (std::array<double, 3> { 0.4, 0.7, 0.8 }));
    EXPECT_EQ (rooms[2].cabinetX, 2.5);

    // Built once, the same table for every thread.
    const RoomPreset* seen[4] {};
    std::vector<std::thread> threads;
    // Each thread writes to its own slot through the captured reference, so the writes need no
    // lock.
    for (auto& s : seen)
        threads.emplace_back ([&s] { s = roomPresets().data(); });
    // Joining makes the written pointers visible to this thread, so it has to come before the
    // comparison. Destroying a thread that is still joinable would also terminate the program.
    for (auto& t : threads)
        t.join();
    // Addresses are compared, not contents, so a table copied per call or per thread would fail
    // even with equal values.
    for (auto* s : seen)
        EXPECT_EQ (s, rooms.data());
}

TEST (CabCatalogues, DisplayTextsHaveGermanEntries)
{
    int size = 0;
    const char* table = TranslationData::getNamedResource ("product_de_txt", size);
    ASSERT_NE (table, nullptr);
    // The byte count from getNamedResource limits what is decoded. The false argument keeps key
    // lookup case-sensitive, so an English text has to match its key in the table letter for
    // letter.
    const juce::LocalisedStrings german (juce::String::fromUTF8 (table, size), false);

    juce::StringArray texts { "Record needs an id and a name" };
    for (const auto& c : loadCabinetModels())
        texts.add (c.description);
    for (const auto& s : loadSpeakerModels())
        texts.add (s.description);
    // Microphones add their names as well as their descriptions; for cabinets and speakers just
    // the description has to be translated.
    for (const auto& m : loadMicrophoneModels())
        texts.add (m.name), texts.add (m.description);
    for (const auto& r : roomPresets())
        texts.add (r.name);

    // translate() hands back its input when it finds no entry, so equality means a missing
    // translation. A German text spelled exactly like the English one fails too.
    for (const auto& text : texts)
        EXPECT_NE (german.translate (text), text) << text;
}

TEST (InterpolateCurve, LinearOverTheLogarithmOfFrequency)
{
    const NumberPairs curve { { 100.0, -3.0 }, { 1000.0, 0.0 } };
    // 316.2278 is 10 to the power 2.5, halfway between 100 and 1000 on a logarithmic axis, hence
    // -1.5; 199.5262 is 10 to the power 2.3, three tenths of the way, hence -3 + 0.9 = -2.1. Below
    // and above the curve the end values are held.
    const std::vector<std::pair<double, double>> cases {
        { 316.2278, -1.5 }, { 50.0, -3.0 }, { 5000.0, 0.0 }, { 100.0, -3.0 }, { 1000.0, 0.0 }, { 199.5262, -2.1 },
    };
    for (const auto& [x, y] : cases)
        EXPECT_NEAR (interpolateCurve (curve, x), y, 1.0e-4) << x;

    // An empty curve counts as flat zero, and a single point holds its value at other frequencies
    // too.
    EXPECT_EQ (interpolateCurve ({}, 440.0), 0.0);
    EXPECT_EQ (interpolateCurve ({ { 1000.0, 4.0 } }, 20.0), 4.0);

    // Exact grid points of a longer curve hit their values.
    const NumberPairs three { { 20.0, 1.0 }, { 40.0, 2.0 }, { 80.0, -2.0 } };
    EXPECT_NEAR (interpolateCurve (three, 40.0), 2.0, 1.0e-12);
    // The geometric mean of 40 and 80 is the logarithmic midpoint, so the result is the average of
    // 2 and -2.
    EXPECT_NEAR (interpolateCurve (three, std::sqrt (40.0 * 80.0)), 0.0, 1.0e-12);
}

} // namespace
} // namespace quarn::ampsim
