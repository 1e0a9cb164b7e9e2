/*
 * A device with a single parameter and no effect on sound: addParameters puts the quality choice
 * into a layout, while preparing, resetting and processing do nothing, so a block passes through
 * unchanged. Attaching keeps no reference to the state.
 */
#pragma once

#include <JuceHeader.h>

#include "ampsim/Module.h"
#include "ampsim/QualityParameter.h"

#include <memory>

namespace quarn::test
{

/** Stands in for the amplifier: it owns the rig's quality parameter only (Standard). */
class QualityParameter final : public ampsim::Module
{
public:
    QualityParameter()
    {
        moduleInfo.id = "amp";
        moduleInfo.kind = ampsim::ModuleInfo::amplifier;
    }
    const ampsim::ModuleInfo& info() const override { return moduleInfo; }
    void addParameters (juce::AudioProcessorValueTreeState::ParameterLayout& layout) override
    {
        // The last argument is the default index: 1 picks Standard, counting from Eco at 0, so
        // reordering the names changes the default.
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID (ampsim::qualityParameterId(), 1), "Quality",
                                                                  juce::StringArray { "Eco", "Standard", "High", "Render" }, 1));
    }
    void attachParameters (juce::AudioProcessorValueTreeState&) override {}
    void prepare (double, int) override {}
    void reset() override {}
    void process (const juce::dsp::AudioBlock<float>&) override {}
    plugins::ui::PanelDescription describe() override { return {}; }

private:
    ampsim::ModuleInfo moduleInfo;
};

} // namespace quarn::test
