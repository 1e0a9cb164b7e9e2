#pragma once

namespace quarn::ampsim
{

/** The electrical load a cabinet's speaker presents to the amplifier that feeds
    it: computed by the cabinet, used by power stages that model the load. */
struct SpeakerLoad
{
    double reOhms = 6.0;
    double leHenry = 0.0005;
    double resonanceHz = 80.0;
    double mechanicalQ = 3.0;
    double electricalQ = 0.5;
    double nominalOhms = 8.0;

    bool operator== (const SpeakerLoad&) const = default;
};

} // namespace quarn::ampsim
