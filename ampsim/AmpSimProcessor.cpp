#include "ampsim/AmpSimProcessor.h"

namespace quarn::ampsim
{

plugins::InternalPlugin::Info AmpSimProcessor::rigInfo()
{
    Info info;
    info.name = "Quarn Rig";
    info.category = "Gitarre";
    info.uid = 0x516e1001;
    info.isInstrument = false;
    info.hasSidechain = false;
    info.outputPairs = 1;
    info.midi = false;
    return info;
}

AmpSimProcessor::AmpSimProcessor() : ProductProcessor (rigInfo(), "quarn-rig", {})
{
}

AmpSimProcessor::~AmpSimProcessor() = default;

void AmpSimProcessor::prepareToPlay (double, int) {}

void AmpSimProcessor::releaseResources() {}

void AmpSimProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
}

} // namespace quarn::ampsim
