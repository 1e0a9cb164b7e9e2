#pragma once

#include <vector>

namespace quarn::ampsim
{

/** Shockley parameters of one clipping diode. */
struct ClipperDiode
{
    double saturationCurrent = 2.52e-9; // A
    double emission = 1.752;
    double thermalVoltage = 0.02585; // V
};

inline constexpr ClipperDiode siliconClipperDiode { 2.52e-9, 1.752, 0.02585 };
inline constexpr ClipperDiode germaniumClipperDiode { 2.0e-6, 1.3, 0.02585 };
inline constexpr ClipperDiode ledClipperDiode { 1.0e-17, 1.9, 0.02585 };
inline constexpr ClipperDiode mosfetClipperDiode { 1.0e-14, 1.4, 0.02585 };

/** The diode for a type number: 1 germanium, 2 LED, 3 MOSFET, any other silicon. */
ClipperDiode clipperDiodeOfType (int type) noexcept;

/** A series resistor feeding diodes to ground: `forwardCount` diodes in series
    conduct for positive node voltages, `reverseCount` for negative ones. */
struct ClipperSettings
{
    ClipperDiode diode = siliconClipperDiode;
    int forwardCount = 1;
    int reverseCount = 1;
    double seriesOhms = 2200.0;
    double rangeVolts = 12.0; // the table covers -range .. +range
};

/** Arrangement 0 one diode each way, 1 one forward and two in series backwards,
    2 two in series each way; the range stays 12 V. */
ClipperSettings setupClipperStage (int diodeType, int arrangement, double seriesOhms) noexcept;

/** The clipper's transfer curve (voltage into the resistor to voltage across the
    diodes) solved at 2048 points and read with linear interpolation. */
class ClipperTable
{
public:
    static constexpr int size = 2048;

    /** Message thread: solves the curve; allocates on first use. */
    void build (const ClipperSettings& settings);

    /** Clipped voltage; inputs beyond the range give the end values. */
    float lookup (float x) const noexcept
    {
        float position = (x + offset) / step;
        if (! (position >= 0.0f)) // NaN reads as the low end
            position = 0.0f;
        else if (position > 2046.999f)
            position = 2046.999f;
        const int i = static_cast<int> (position);
        const float a = table[(std::size_t) i];
        return a + (position - static_cast<float> (i)) * (table[(std::size_t) i + 1] - a);
    }

    bool isBuilt() const noexcept { return table.size() == (std::size_t) size; }
    float entry (int index) const noexcept { return table[(std::size_t) index]; }
    float stepVolts() const noexcept { return step; }

private:
    std::vector<float> table = std::vector<float> ((std::size_t) size, 0.0f);
    float offset = 12.0f;
    float step = 24.0f / 2047.0f;
};

} // namespace quarn::ampsim
