/*
 * Maps control positions to settings and tube names to constants for the amp models. Both name
 * lookups walk a fixed table, ignore case and fall back to a default type instead of failing, so
 * an unknown or empty name still yields usable constants.
 */
#include "ampsim/amps/AmpModel.h"

#include <cmath>

namespace quarn::ampsim
{

float applyTaper (Taper taper, float position) noexcept
{
    // Written as comparisons because a NaN fails the first one and becomes 0, where std::clamp
    // would let it through.
    const float p = position > 0.0f ? (position < 1.0f ? position : 1.0f) : 0.0f;

    switch (taper)
    {
        case Taper::linear: return p;
        case Taper::reverseAudio: return 1.0f - (std::pow (81.0f, 1.0f - p) - 1.0f) / 80.0f;
        case Taper::switched: return p < 0.5f ? 0.0f : 1.0f;
        // At the middle position 81 to the power 0.5 is 9, which gives 8 / 80 = 0.1; the reverse
        // law gives 0.9 there.
        case Taper::audio:
        default: return (std::pow (81.0f, p) - 1.0f) / 80.0f;
    }
}

namespace
{
// The lookup compares against both names of a row, so both must be filled.
struct PreampTubeRow
{
    const char* names[2];
    TubeConstants constants;
};

// Tested in this order; every other name gives the 12AX7 defaults.
const PreampTubeRow preampTubeRows[] = {
    { { "12AY7", "6072" }, { 44.0, 1.3, 1180.0, 180.0, 300.0, 1.3e-12, 1.3e-12, false, 0.0 } },
    { { "12AT7", "ECC81" }, { 60.0, 1.35, 460.0, 300.0, 300.0, 2.5e-12, 1.6e-12, false, 0.0 } },
    { { "12AU7", "ECC82" }, { 21.5, 1.3, 1180.0, 84.0, 300.0, 1.6e-12, 1.5e-12, false, 0.0 } },
    { { "EF86", "6267" }, { 38.0, 1.35, 2220.0, 168.0, 12.7, 3.8e-12, 0.05e-12, true, 4044.0 } },
};
} // namespace

TubeConstants preampTubeConstants (const juce::String& name)
{
    for (const auto& row : preampTubeRows)
        for (const auto* rowName : row.names)
            if (name.equalsIgnoreCase (rowName))
                return row.constants;

    return {};
}

juce::String preampTubeName (const TubeConstants& tube)
{
    // Must come before the mu tests: the EF86 row has a mu of 38 and would otherwise be named
    // 12AY7.
    if (tube.pentode)
        return "EF86";
    if (tube.mu < 30.0)
        return "12AU7";
    if (tube.mu < 50.0)
        return "12AY7";
    if (tube.mu < 80.0)
        return "12AT7";
    return "12AX7";
}

const std::vector<PowerTubeSpec>& powerTubeTable()
{
    // Values are assigned by position, so each must keep its column. The 6L6GC must stay first,
    // since powerTubeSpec returns the front entry for 5881 and for unknown names.
    static const std::vector<PowerTubeSpec> table {
        { "6L6GC", 8.7, 1.35, 1460.0, 4500.0, 48.0, 12.0, 0.035, 470.0, 3800.0, true, 22500.0, 0.0, 7557.0, 470.0 },
        { "EL34", 11.0, 1.35, 650.0, 4200.0, 60.0, 24.0, 0.04, 450.0, 3400.0, true, 15000.0, 0.0, 1610.0, 1000.0 },
        { "EL84", 19.0, 1.35, 1000.0, 4500.0, 200.0, 24.0, 0.04, 320.0, 8000.0, false, 38000.0, 670.0, 1977.0, 100.0 },
        { "6V6", 10.7, 1.31, 1672.0, 4500.0, 41.16, 12.7, 0.03, 400.0, 8000.0, false, 50000.0, 0.0, 5058.0, 470.0 },
        { "KT88", 8.8, 1.35, 730.0, 4200.0, 32.0, 16.0, 0.05, 500.0, 2500.0, true, 12000.0, 0.0, 11088.0, 470.0 },
        { "KT66", 8.0, 1.35, 1300.0, 4500.0, 45.0, 14.0, 0.04, 450.0, 3600.0, false, 22500.0, 1574.0, 6844.0, 470.0 },
    };
    return table;
}

const PowerTubeSpec& powerTubeSpec (const juce::String& name)
{
    const auto& table = powerTubeTable();

    if (name.equalsIgnoreCase ("5881"))
        return table.front();

    for (const auto& entry : table)
        if (entry.name.equalsIgnoreCase (name))
            return entry;

    return table.front();
}

} // namespace quarn::ampsim
