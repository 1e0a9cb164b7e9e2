/*
 * Runs the registered benchmarks with JUCE initialised for the whole run, and returns 1 when a
 * command line argument is not recognised.
 */
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

namespace quarn::test
{
void installXErrorHandler();
}

int main (int argc, char** argv)
{
    quarn::test::installXErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    ::benchmark::Initialize (&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
