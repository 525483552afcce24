#pragma once

#include "machines/kit/Chunks.h"

// A stage without memory runs four doubles wide on processors that have AVX2, two wide (SSE2)
// on every other x86-64 processor: the same arithmetic in the same order in wider registers, so
// the same bits either way. Only loops that the compiler vectorises gain, so only those dispatch.
// Not on Windows: there GCC cannot keep the 32-byte alignment its spills of wide registers to the
// stack assume.
#if defined(__GNUC__) && defined(__x86_64__) && ! defined(_WIN32)
#    define ORVEL_WIDE_LOOPS 1
#    define ORVEL_WIDE_TARGET __attribute__ ((target ("avx2"), flatten))
#else
#    define ORVEL_WIDE_LOOPS 0
#    define ORVEL_WIDE_TARGET
#endif

namespace orvel::kit
{

/** Whether this processor runs the wide loops: asked once, as the library loads. Tests may turn
    it off to run the baseline loops. */
inline bool wideLoops = [] {
#if ORVEL_WIDE_LOOPS
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}();

/** `run ()` compiled for the wide loops: everything it calls is inlined into it. */
template <typename Run>
ORVEL_WIDE_TARGET void runWide (Run& run) noexcept
{
    run();
}

/** Runs `run ()` compiled for the wide loops where the processor has them, else as it is. */
template <typename Run>
void runWidest (Run&& run) noexcept
{
    if (wideLoops)
        runWide (run);
    else
        run();
}

/** y[j] = shape (j, y[j]) over the first `length` samples of a chunk: a memoryless stage. */
template <typename Shape>
void shapeChunk (ChunkBuffer& y, int length, Shape&& shape) noexcept
{
    runWidest ([&] {
        for (size_t j = 0; j < (size_t) length; ++j)
            y[j] = shape (j, y[j]);
    });
}

} // namespace orvel::kit
