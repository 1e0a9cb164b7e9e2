/*
 * Gives a device its identity, its parameter table and its panel. The constructor fixes the id,
 * the derived device then declares its table, and only after that can the parameters be added to a
 * layout and attached to the state. Panels are assembled from controls that name parameters by
 * full id, and both forms of the standard panel end in `panelOf`.
 */
#include "ampsim/stomps/EffectModule.h"

namespace quarn::ampsim
{

// Only the texts are translated; the type id goes through as it is, so parameter ids do not depend
// on the language.
EffectModule::EffectModule (const EffectType& type, int instance)
    : EffectModule (type.typeId, TRANS (type.name), TRANS (type.description), instance, ModuleInfo::effect, type.stereo)
{
}

EffectModule::EffectModule (const juce::String& typeId, const juce::String& name, const juce::String& description,
                            int instance, ModuleInfo::Kind kind, bool stereo)
    : id (makeInstanceId (typeId, instance)), translatedTypeName (name)
{
    moduleInfo.id = id;
    moduleInfo.type = typeId;
    moduleInfo.instance = instance;
    moduleInfo.name = makeInstanceName (name, instance);
    moduleInfo.description = description;
    moduleInfo.kind = kind;
    moduleInfo.stereo = stereo;
}

// Replaces the whole parameter object, including anything attached to it, so it belongs in the
// constructor, where `id` is already set.
void EffectModule::declareParameters (std::vector<ParameterSpec> table)
{
    deviceParameters = DeviceParameters (id, std::move (table));
}

void EffectModule::addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout)
{
    deviceParameters.addTo (layout);
}

void EffectModule::attachParameters (juce::AudioProcessorValueTreeState& state)
{
    deviceParameters.attach (state);
}

// Asks the state directly and does not consult the device's table, so the key need not be declared
// there.
std::atomic<float>* EffectModule::findRawValue (juce::AudioProcessorValueTreeState& state, const juce::String& key) const
{
    return state.getRawParameterValue (parameterIdOf (key));
}

// Turns the index into the table's key and leaves the rest to the overload below; the index must
// lie within the table.
plugins::ui::PanelDescription::Control EffectModule::parameterControl (int index, const juce::String& help) const
{
    return parameterControl (deviceParameters.spec (index).key, help);
}

plugins::ui::PanelDescription::Control EffectModule::parameterControl (const juce::String& key, const juce::String& help) const
{
    return plugins::ui::parameterControl (parameterIdOf (key), help);
}

plugins::ui::PanelDescription::Control EffectModule::reductionMeter (std::function<float()> valueDb)
{
    return plugins::ui::meterControl (plugins::ui::ControlKind::reductionMeter, "GR", std::move (valueDb));
}

plugins::ui::PanelDescription EffectModule::standardPanel (std::function<float()> meterDb) const
{
    std::vector<plugins::ui::PanelDescription::Control> controls;
    for (int i = 0; i < deviceParameters.size(); ++i)
        controls.push_back (parameterControl (i));
    return panelOf (std::move (controls), std::move (meterDb));
}

// The given keys decide both the selection and the order; they are not checked against the table
// here.
plugins::ui::PanelDescription EffectModule::standardPanel (std::initializer_list<const char*> keys,
                                                           std::function<float()> meterDb) const
{
    std::vector<plugins::ui::PanelDescription::Control> controls;
    for (const char* key : keys)
        controls.push_back (parameterControl (key));
    return panelOf (std::move (controls), std::move (meterDb));
}

plugins::ui::PanelDescription EffectModule::panelOf (std::vector<plugins::ui::PanelDescription::Control> controls,
                                                     std::function<float()> meterDb) const
{
    plugins::ui::PanelDescription::Section section;
    section.title = translatedTypeName;
    section.controls = std::move (controls);
    // An empty function tests false, so a device that passes no meter gets its parameter controls
    // alone.
    if (meterDb)
        section.controls.push_back (reductionMeter (std::move (meterDb)));

    plugins::ui::PanelDescription panel;
    panel.title = moduleInfo.name;
    panel.sections.push_back (std::move (section));
    return panel;
}

} // namespace quarn::ampsim
