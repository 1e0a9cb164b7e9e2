// quarn_amp_render: plays a WAV file through the amplifier offline.

#include <JuceHeader.h>

#include "ampsim/amps/AmpRender.h"

#include <iostream>

// Arguments are passed on as UTF-8 without the program name. The tool's code becomes the exit
// status, and a nonzero one sends the report to standard error.
int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    juce::String report;
    const int code = quarn::ampsim::runAmpRenderTool (arguments, report);
    (code == 0 ? std::cout : std::cerr) << report.toStdString();
    return code;
}
