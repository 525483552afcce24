#pragma once

#include <atomic>
#include <cstddef>

namespace orvel::test
{

/** Counts heap allocations made by the current thread while a scope is alive. The global
    operator new of the test binary reports to it. */
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;

    std::size_t count() const noexcept;

    /** False where only operator new can be seen (outside glibc and sanitizer builds). */
    static bool seesCAllocations() noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    std::size_t startCount;
};

} // namespace orvel::test
