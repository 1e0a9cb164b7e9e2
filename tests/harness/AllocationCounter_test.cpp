#include "support/AllocationCounter.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <memory>
#include <thread>
#include <vector>

using quarn::test::AllocationScope;

TEST (AllocationScope, CountsEveryFormOnThisThreadOnly)
{
    std::size_t outer = 0, inner = 0, freed = 0;
    {
        AllocationScope scope;
        {
            AllocationScope nested;
            auto v = std::make_unique<std::vector<int>> (100); // object and its storage
            inner = nested.allocations();
        }
        struct alignas (64) Wide { float x[16]; };
        Wide* volatile wide = new Wide;                 // aligned form (volatile: the
        delete wide;                                    // pair must not be elided)
        char* volatile chars = new (std::nothrow) char[3]; // nothrow array form
        delete[] chars;
        outer = scope.allocations();
        freed = scope.deallocations();
    }
    EXPECT_EQ (inner, 2u);
    EXPECT_EQ (outer, 4u);
    EXPECT_EQ (freed, 4u);

    // A thread's own allocations are invisible to a scope on another thread.
    std::size_t seen = 0;
    {
        AllocationScope scope;
        std::thread t ([] { std::vector<int> w (1000); (void) w; });
        const auto before = scope.allocations(); // std::thread itself allocates here
        t.join();
        seen = scope.allocations() - before;
    }
    EXPECT_EQ (seen, 0u);

    EXPECT_EQ (quarn::test::countAllocations ([] {}), 0u);
    EXPECT_EQ (quarn::test::countAllocations ([] { std::vector<float> v (8); }), 1u);
}

// JUCE's heap blocks call the C functions directly: a growing container on an
// audio path must be seen.
TEST (AllocationScope, CountsTheCFunctionsAndJuceContainers)
{
    if (! quarn::test::countsCAllocations())
        GTEST_SKIP() << "sanitizer builds count operator new alone";

    std::size_t made = 0, freed = 0;
    {
        AllocationScope scope;
        void* volatile a = std::malloc (24);
        void* volatile b = std::calloc (4, 8);
        void* volatile c = std::realloc (a, 400);
        std::free (c);
        std::free (b);
        std::free (nullptr);
        made = scope.allocations();
        freed = scope.deallocations();
    }
    EXPECT_EQ (made, 3u);
    EXPECT_EQ (freed, 2u);

    juce::Array<int> values;
    juce::AudioBuffer<float> buffer (2, 16);
    const auto grown = quarn::test::countAllocations ([&]
    {
        for (int i = 0; i < 100; ++i)
            values.add (i);
        buffer.setSize (2, 4096, true);
    });
    EXPECT_GE (grown, 2u);
}
