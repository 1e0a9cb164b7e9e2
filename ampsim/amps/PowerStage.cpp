/*
 * Gathers the power stage's settings from an amp model, derives supply values from the rectifier
 * and creates the processing backends by id. makePowerStageSettings copies the model's values and
 * applies a channel's overrides; supplyFor later starts from the defaults of the rectifier type
 * and lets positive settings replace them. The backends live in one shared list that starts with
 * two entries and can be extended at run time.
 */
#include "ampsim/amps/PowerStage.h"

#include "ampsim/amps/CoupledPowerBackend.h"
#include "ampsim/amps/LegacyPowerStage.h"

#include <algorithm>

namespace quarn::ampsim
{

int PowerStageSettings::rectifierType() const
{
    // A model with a rectifier switch ignores the rectifier name and uses only types 2 and 0.
    if (rectifierSwitch)
        return tubeRectifier ? 2 : 0;

    const auto& name = rectifier;
    if (name.equalsIgnoreCase ("GZ34") || name.equalsIgnoreCase ("5AR4"))
        return 1;
    if (name.equalsIgnoreCase ("5U4GB") || name.equalsIgnoreCase ("5U4"))
        return 2;
    if (name.equalsIgnoreCase ("5Y3GT") || name.equalsIgnoreCase ("5Y3"))
        return 3;
    if (name.equalsIgnoreCase ("silicon"))
        return 0;

    // Names not recognised above, including an empty one, are decided by sag: exactly 0.25 already
    // gives type 1.
    return power.sagAmount >= 0.25 ? 1 : 0;
}

PowerStageSettings makePowerStageSettings (const AmpModel& model, int channel, float rectifierControl,
                                           std::vector<SpeakerLoad> loads, bool highQuality)
{
    PowerStageSettings s;
    s.power = model.powerAmp;

    if (! model.channels.empty())
    {
        // An index outside the list takes the nearest channel: of three channels, 7 picks the last
        // and -1 the first. The check for an empty list must come first, as the clamp needs a
        // valid range.
        const auto& ch = model.channels[(size_t) std::clamp (channel, 0, (int) model.channels.size() - 1)];
        // A negative value means no override, so 0 dB is a real setting that replaces the model's.
        if (ch.presenceMaxDb >= 0.0)
            s.power.presenceMaxDb = ch.presenceMaxDb;
        if (ch.feedbackDb >= 0.0)
            s.power.feedbackDb = ch.feedbackDb;
    }

    s.tubeRectifier = rectifierControl < 0.5f;
    s.rectifierSwitch = model.controls.rectifier;
    s.powerTube = model.powerTube;

    const auto& tube = powerTubeSpec (model.powerTube);
    s.plateResistanceOhms = tube.plateResistanceOhms;
    s.coupledKg1 = tube.coupledKg1;
    s.coupledKg2 = tube.coupledKg2;
    s.screenResistorOhms = tube.screenResistorOhms;

    s.rectifier = model.rectifier;
    s.windingOhms = model.windingOhms;
    s.reservoirFarads = model.reservoirFarads;
    s.speakerLoads = std::move (loads);
    s.highQuality = highQuality;
    return s;
}

namespace
{
    std::vector<PowerStageBackendInfo>& registry()
    {
        // Built on first use, so a registration made during static initialisation still finds the
        // built-in entries in place.
        static std::vector<PowerStageBackendInfo> entries = []
        {
            std::vector<PowerStageBackendInfo> v;
            v.push_back ({ "legacy", 1, "Classic", [] { return std::unique_ptr<PowerStageBackend> (std::make_unique<LegacyPowerStage>()); } });
            v.push_back ({ "coupled", 1, "Coupled (experimental)", [] { return std::unique_ptr<PowerStageBackend> (std::make_unique<CoupledPowerBackend>()); } });
            return v;
        }();
        return entries;
    }
}

const std::vector<PowerStageBackendInfo>& powerStageBackends()
{
    return registry();
}

// The pointer refers into the list and may dangle once another backend is registered, so use it at
// once rather than storing it.
const PowerStageBackendInfo* findPowerStageBackend (const juce::String& id)
{
    for (const auto& entry : registry())
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool registerPowerStageBackend (PowerStageBackendInfo info)
{
    // The first registration of an id wins, so the built-in backends cannot be replaced.
    if (! info.create || findPowerStageBackend (info.id) != nullptr)
        return false;

    registry().push_back (std::move (info));
    return true;
}

std::unique_ptr<PowerStageBackend> createPowerStageBackend (const juce::String& id)
{
    if (const auto* entry = findPowerStageBackend (id); entry != nullptr && entry->create)
        if (auto backend = entry->create())
            return backend;

    // Reached for an unknown id and for a factory that returns null, so the caller gets a usable
    // backend either way.
    return std::make_unique<LegacyPowerStage>();
}

SupplySettings supplyDefaults (int rectifierType)
{
    SupplySettings s;
    // Out-of-range types take the nearest one, 7 becoming 3, which leaves the default case below
    // to type 3 alone.
    s.rectifierType = std::clamp (rectifierType, 0, 3);

    switch (s.rectifierType)
    {
        case 0: s.windingOhms = 30.0;  s.reservoirFarads = 1e-4;   s.screenNodeFarads = 5e-5; break;
        case 1: s.windingOhms = 80.0;  s.reservoirFarads = 4e-5;   s.screenNodeFarads = 2e-5; break;
        case 2: s.windingOhms = 100.0; s.reservoirFarads = 4e-5;   s.screenNodeFarads = 2e-5; break;
        default: s.windingOhms = 100.0; s.reservoirFarads = 1.6e-5; s.screenNodeFarads = 2e-5; break;
    }

    return s;
}

SupplySettings supplyFor (const PowerStageSettings& settings)
{
    // The screen node capacitance has no override here and follows the rectifier type.
    auto s = supplyDefaults (settings.rectifierType());
    if (settings.windingOhms > 0.0)
        s.windingOhms = settings.windingOhms;
    if (settings.reservoirFarads > 0.0)
        s.reservoirFarads = settings.reservoirFarads;
    return s;
}

} // namespace quarn::ampsim
