#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#    include <emmintrin.h>
#    define ORVEL_DOUBLE_PAIR_SSE2 1
#else
#    define ORVEL_DOUBLE_PAIR_SSE2 0
#endif

// The small steps a stage repeats per sample (a filter section's, say) must be inlined into the
// stage's loop, or their states go through memory at every sample; a long chain can exceed the
// compiler's own inlining budget, so these say so.
#if defined(__GNUC__)
#    define ORVEL_INLINE_STEP inline __attribute__ ((always_inline))
#elif defined(_MSC_VER)
#    define ORVEL_INLINE_STEP __forceinline
#else
#    define ORVEL_INLINE_STEP inline
#endif

namespace orvel::kit
{

/** Two doubles, one per channel, that take each arithmetic step together. With SSE2 a step is
    one packed instruction; IEEE arithmetic gives every lane exactly the result of the scalar
    step, so two channels run as a pair sound bit for bit as they do one at a time. */
struct DoublePair
{
#if ORVEL_DOUBLE_PAIR_SSE2
    __m128d v;

    static DoublePair of (double first, double second) noexcept { return { _mm_set_pd (second, first) }; }
    static DoublePair both (double value) noexcept { return { _mm_set1_pd (value) }; }
    static DoublePair load (const double* aligned) noexcept { return { _mm_load_pd (aligned) }; }
    void store (double* aligned) const noexcept { _mm_store_pd (aligned, v); }

    double first() const noexcept { return _mm_cvtsd_f64 (v); }
    double second() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    friend DoublePair operator+ (DoublePair a, DoublePair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend DoublePair operator- (DoublePair a, DoublePair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend DoublePair operator* (DoublePair a, DoublePair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
#else
    double a, b;

    static DoublePair of (double first, double second) noexcept { return { first, second }; }
    static DoublePair both (double value) noexcept { return { value, value }; }
    static DoublePair load (const double* values) noexcept { return { values[0], values[1] }; }

    void store (double* values) const noexcept
    {
        values[0] = a;
        values[1] = b;
    }

    double first() const noexcept { return a; }
    double second() const noexcept { return b; }

    friend DoublePair operator+ (DoublePair x, DoublePair y) noexcept { return { x.a + y.a, x.b + y.b }; }
    friend DoublePair operator- (DoublePair x, DoublePair y) noexcept { return { x.a - y.a, x.b - y.b }; }
    friend DoublePair operator* (DoublePair x, DoublePair y) noexcept { return { x.a * y.a, x.b * y.b }; }
#endif

    friend DoublePair operator* (double a, DoublePair b) noexcept
    {
        return both (a) * b;
    }
};

} // namespace orvel::kit
