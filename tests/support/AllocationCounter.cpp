#include "AllocationCounter.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#    include <malloc.h>
#endif

// Every heap allocation of the test binary passes through here: operator new forwards to
// malloc, and malloc itself is replaced (glibc exports its own implementation as __libc_*), so
// JUCE's HeapBlock and C allocations are counted as well as C++ ones. Sanitizer builds bring
// their own allocator, whose hook counts them all.

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

inline void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

// GCC names a sanitizer build with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#    define ORVEL_SANITIZED_BUILD 1
#elif defined(__has_feature)
#    if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#        define ORVEL_SANITIZED_BUILD 1
#    endif
#endif

#if defined(ORVEL_SANITIZED_BUILD)
// The sanitizer's allocator serves malloc and operator new alike and calls a hook for each, so
// every allocation is counted there, and the runtime keeps its own operators (linked statically,
// they cannot be replaced).
#    include <sanitizer/allocator_interface.h>
#    define ORVEL_COUNT_MALLOC 1

namespace
{
void countAllocation (const volatile void*, std::size_t) { noteAllocation(); }
void ignoreFree (const volatile void*) {}
const int allocationHookInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreFree);
} // namespace
#elif defined(__GLIBC__)
#    define ORVEL_COUNT_MALLOC 1

extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12 /* ENOMEM */;
    }
}
#else
#    define ORVEL_COUNT_MALLOC 0
#endif

#if ! defined(ORVEL_SANITIZED_BUILD)
namespace
{
void* allocate (std::size_t size)
{
    if (! ORVEL_COUNT_MALLOC)
        noteAllocation();

    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (! ORVEL_COUNT_MALLOC)
        noteAllocation();

    const auto align = std::max (sizeof (void*), static_cast<std::size_t> (alignment));

#if defined(_WIN32)
    if (void* p = _aligned_malloc (size == 0 ? 1 : size, align))
        return p;
#else
    void* p = nullptr;

    if (posix_memalign (&p, align, size == 0 ? 1 : size) == 0)
        return p;
#endif

    throw std::bad_alloc();
}

// Windows frees aligned blocks with their own call; elsewhere free() serves.
void freeAligned (void* p) noexcept
{
#if defined(_WIN32)
    _aligned_free (p);
#else
    std::free (p);
#endif
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { freeAligned (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { freeAligned (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { freeAligned (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { freeAligned (p); }
#endif

namespace orvel::test
{

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : startCount (allocations)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() noexcept
{
    counting = false;
}

bool ScopedAllocationCounter::seesCAllocations() noexcept
{
    return ORVEL_COUNT_MALLOC != 0;
}

std::size_t ScopedAllocationCounter::count() const noexcept
{
    return allocations - startCount;
}

} // namespace orvel::test
