/*
 * Replaces the program's global allocation functions with versions that count calls per thread and
 * then forward to the C library. Counting happens only while activeScopes is above zero on the
 * calling thread; an AllocationScope raises it for its lifetime and reports the counters' growth
 * since its start. The operators go through the helpers here, which reach the C library's own
 * functions directly in counting builds, so that one new does not also count as a malloc.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// Besides operator new, the C allocation functions are replaced too (JUCE's heap
// blocks call malloc, calloc and realloc directly); they forward to the C
// library's own. Sanitizer builds keep their sanitizer's functions and count
// operator new alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define QUARN_COUNT_C_ALLOCATIONS 0
#else
 #define QUARN_COUNT_C_ALLOCATIONS 1
extern "C"
{
// The C library's own entry points under their internal names. Calling malloc from the replacement
// malloc would recurse without end.
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* p, std::size_t size);
void __libc_free (void* p);
}
#endif

namespace
{
// Plain thread-locals without constructors: safe to touch from the allocation
// functions at any time, including static initialisation and thread start.
thread_local int activeScopes = 0;
// These totals are not reset when a scope starts or ends; scopes subtract their starting values,
// which is what lets them nest.
thread_local std::size_t allocationCount = 0;
thread_local std::size_t deallocationCount = 0;

void* rawAllocate (std::size_t size) noexcept
{
#if QUARN_COUNT_C_ALLOCATIONS
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void rawFree (void* p) noexcept
{
#if QUARN_COUNT_C_ALLOCATIONS
    __libc_free (p);
#else
    std::free (p);
#endif
}

void* allocate (std::size_t size)
{
    if (activeScopes > 0)
        ++allocationCount;
    // A request for zero bytes becomes one byte, since malloc (0) may return null and the callers
    // would take that for a failure.
    return rawAllocate (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (activeScopes > 0)
        ++allocationCount;
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 40 bytes at alignment 32 give (40 + 31) / 32 * 32 = 64.
    const std::size_t rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    return std::aligned_alloc (align, rounded);
}

void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    if (activeScopes > 0)
        ++deallocationCount;
    rawFree (p);
}

void* allocateOrThrow (std::size_t size)
{
    // A new handler may free some memory and return, so the allocation is tried again until it
    // succeeds, the handler throws or none is installed. Inside a scope, failed attempts count
    // too.
    for (;;)
    {
        if (void* p = allocate (size))
            return p;
        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    for (;;)
    {
        if (void* p = allocateAligned (size, alignment))
            return p;
        if (auto handler = std::get_new_handler())
            handler();
        else
            throw std::bad_alloc();
    }
}
} // namespace

namespace quarn::test
{

bool countsCAllocations() noexcept
{
    return QUARN_COUNT_C_ALLOCATIONS != 0;
}

AllocationScope::AllocationScope() noexcept
    : startAllocations (allocationCount), startDeallocations (deallocationCount)
{
    // A depth and not a flag: when an inner scope ends, the outer one goes on counting. Being
    // thread-local, it needs the scope to be destroyed on the thread that created it.
    ++activeScopes;
}

AllocationScope::~AllocationScope()
{
    --activeScopes;
}

std::size_t AllocationScope::allocations() const noexcept
{
    // With a total of 10 at the start and 13 now, the scope reports 3. Reading it on another
    // thread would mix two threads' counters.
    return allocationCount - startAllocations;
}

std::size_t AllocationScope::deallocations() const noexcept
{
    return deallocationCount - startDeallocations;
}

} // namespace quarn::test

// Replacements of the global allocation functions ----------------------------

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
// The nothrow forms try once and return null on failure, without calling the new handler.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
// The size and alignment passed to these forms are not needed, as free finds the block from its
// pointer alone.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }

#if QUARN_COUNT_C_ALLOCATIONS
extern "C"
{
void* malloc (std::size_t size)
{
    if (activeScopes > 0)
        ++allocationCount;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    if (activeScopes > 0)
        ++allocationCount;
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    // Counts as one allocation and no deallocation, even when the block is resized in place or
    // moved.
    if (activeScopes > 0)
        ++allocationCount;
    return __libc_realloc (p, size);
}

void free (void* p)
{
    // Freeing null does nothing, so it is left out of the count, as in release().
    if (p != nullptr && activeScopes > 0)
        ++deallocationCount;
    __libc_free (p);
}
}
#endif
