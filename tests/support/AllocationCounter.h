#pragma once

#include <cstddef>

namespace quarn::test
{

/** Counts heap allocations made on the calling thread while it is alive.

    The test executable replaces the global operator new and delete (every form:
    plain, array, nothrow, aligned, sized). They always forward to malloc and free;
    while at least one scope is alive on a thread, they also count what that thread
    allocates and frees. Other threads are never counted.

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

    /** Calls of operator new (any form) on this thread since the scope began. */
    std::size_t allocations() const noexcept;

    /** Calls of operator delete with a non-null pointer on this thread since the
        scope began. */
    std::size_t deallocations() const noexcept;

private:
    std::size_t startAllocations = 0;
    std::size_t startDeallocations = 0;
};

/** Runs `f` inside a fresh scope and returns the number of allocations it made. */
template <typename Function>
std::size_t countAllocations (Function&& f)
{
    AllocationScope scope;
    f();
    return scope.allocations();
}

} // namespace quarn::test
