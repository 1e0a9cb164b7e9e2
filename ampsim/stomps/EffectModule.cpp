#include "ampsim/stomps/EffectModule.h"

namespace quarn::ampsim
{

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

std::atomic<float>* EffectModule::findRawValue (juce::AudioProcessorValueTreeState& state, const juce::String& key) const
{
    return state.getRawParameterValue (parameterIdOf (key));
}

plugins::ui::PanelDescription::Control EffectModule::parameterControl (const juce::String& key, const juce::String& help) const
{
    return plugins::ui::parameterControl (parameterIdOf (key), help);
}

plugins::ui::PanelDescription::Control EffectModule::reductionMeter (std::function<float()> valueDb)
{
    return plugins::ui::meterControl (plugins::ui::ControlKind::reductionMeter, "GR", std::move (valueDb));
}

plugins::ui::PanelDescription EffectModule::standardPanel (std::initializer_list<const char*> keys,
                                                           std::function<float()> meterDb) const
{
    plugins::ui::PanelDescription::Section section;
    section.title = translatedTypeName;
    for (const char* key : keys)
        section.controls.push_back (parameterControl (key));
    if (meterDb)
        section.controls.push_back (reductionMeter (std::move (meterDb)));

    plugins::ui::PanelDescription panel;
    panel.title = moduleInfo.name;
    panel.sections.push_back (std::move (section));
    return panel;
}

} // namespace quarn::ampsim
