#pragma once

#include <cstddef>

namespace quarn::test
{

/** Counts heap allocations made on the calling thread while it is alive.

    The test executable replaces the global operator new and delete (every form:
    plain, array, nothrow, aligned, sized) and the C functions malloc, calloc,
    realloc and free, which JUCE's containers call directly. They always forward
    to the C library's allocator; while at least one scope is alive on a thread,
    they also count what that thread allocates and frees. Other threads are never
    counted. Sanitizer builds keep the sanitizer's C functions and count operator
    new alone (`countsCAllocations`).

    Typical use, proving that an audio path does not allocate:

        quarn::test::AllocationScope scope;
        device.process (block);
        const auto n = scope.allocations();   // read before asserting:
        EXPECT_EQ (n, 0u);                     // a failing EXPECT allocates itself

    Scopes may nest; each reports only what happened since it was created. */
class AllocationScope
{
public:
    AllocationScope() noexcept;
    ~AllocationScope();

    AllocationScope (const AllocationScope&) = delete;
    AllocationScope& operator= (const AllocationScope&) = delete;

    /** Calls of operator new (any form), malloc, calloc and realloc on this
        thread since the scope began. */
    std::size_t allocations() const noexcept;

    /** Calls of operator delete or free with a non-null pointer on this thread
        since the scope began. */
    std::size_t deallocations() const noexcept;

private:
    std::size_t startAllocations = 0;
    std::size_t startDeallocations = 0;
};

/** False in sanitizer builds, where only operator new is counted. */
bool countsCAllocations() noexcept;

/** Runs `f` inside a fresh scope and returns the number of allocations it made. */
template <typename Function>
std::size_t countAllocations (Function&& f)
{
    AllocationScope scope;
    f();
    return scope.allocations();
}

} // namespace quarn::test
