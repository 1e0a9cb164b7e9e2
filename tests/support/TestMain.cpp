#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quarn::test
{
void installXErrorHandler();
}

namespace
{
// Tests never touch the real user's settings: HOME points at a fresh folder.
void useTemporaryHome()
{
    char pattern[] = "/tmp/quarn-test-home-XXXXXX";
    if (const char* dir = ::mkdtemp (pattern))
        ::setenv ("HOME", dir, 1);
}
} // namespace

int main (int argc, char** argv)
{
    useTemporaryHome();
    quarn::test::installXErrorHandler();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    juce::LocalisedStrings::setCurrentMappings (nullptr);
    return result;
}
