#include "machines/pitch/PitchShifter.h"

#include "machines/TapeMachine.h"
#include "machines/kit/Filters.h"

#include <cmath>

namespace orvel
{

namespace
{
    // Sizes scale with the rate, rounded to the nearest integer with halves away from zero.
    int scaled (double samplesAt44k, double sampleRate) noexcept { return (int) std::round (samplesAt44k * sampleRate / referenceSampleRate); }

    // The window table holds one cycle at the highest rate the machines run at.
    const size_t largestWindow = (size_t) scaled (2048.0, maximumSampleRate) + 1;
} // namespace

PitchShifter::PitchShifter()
    : window (largestWindow, 0.0)
    , ring ((size_t) ringSize, 0.0)
{
    setup (referenceSampleRate);
    reset();
}

void PitchShifter::setup (double sampleRate) noexcept
{
    const double fs = std::min (kit::usableRate (sampleRate), maximumSampleRate);
    windowLength = std::max (1, scaled (2048.0, fs));
    nominalDelay = latencyInSamples (fs);
    searchRange = scaled (256.0, fs);
    matchLength = scaled (128.0, fs);

    // The raised cosine of every counter value, computed exactly as per sample.
    for (int n = 0; n < windowLength; ++n)
        window[(size_t) n] = 0.5 - 0.5 * std::cos (kit::twoPi * n / windowLength);
}

void PitchShifter::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0);
    heads.write = 0;
    heads.positionA = heads.positionB = std::fmod (ringSize - nominalDelay, (double) ringSize);
    heads.counterA = 0;
    heads.counterB = windowLength / 2;
}

void PitchShifter::beginBlock (double blockRatio, SpliceList* list, bool record) noexcept
{
    ratio = blockRatio;
    splices = list;
    replayIndex = 0;
    recording = record;
}

inline double PitchShifter::interpolate (const double* history, double position) noexcept
{
    // Positions are never negative, so truncation is the floor.
    const int i = (int) position;
    const double f = position - i;
    const double sm1 = history[(i - 1) & ringMask];
    const double s0 = history[i & ringMask];
    const double s1 = history[(i + 1) & ringMask];
    const double s2 = history[(i + 2) & ringMask];
    return ((sm1 - 2.5 * s0 + 2.0 * s1 - 0.5 * s2 + (1.5 * (s0 - s1) + 0.5 * (s2 - sm1)) * f) * f + 0.5 * (s1 - sm1)) * f + s0;
}

inline double PitchShifter::step (Heads& moving, double x) noexcept
{
    double* const history = ring.data();
    history[moving.write] = x;
    ++moving.write; // wraps at 65536

    // The restart target, D behind the write index: the sum lies in (0, 2 ringSize), where
    // taking ringSize off is exact, so this is fmod (sum, ringSize) bit for bit.
    const auto target = [&moving, this] {
        const double sum = moving.write - nominalDelay + ringSize;
        return sum >= ringSize ? sum - ringSize : sum;
    };

    const auto advance = [this] (double position) {
        position += ratio;

        if (position >= ringSize)
            position -= ringSize;
        else if (position < 0.0)
            position += ringSize;

        return position;
    };

    const double positionA = moving.positionA;
    const double readA = interpolate (history, positionA);
    const double yA = window[(size_t) moving.counterA] * readA;
    moving.positionA = advance (moving.positionA);

    if (++moving.counterA >= windowLength)
    {
        moving.counterA = 0;
        moving.positionA = restart (target(), moving.positionB);
    }

    // At unity ratio the heads mostly read the same point: it is interpolated once.
    const double readB = moving.positionB == positionA ? readA : interpolate (history, moving.positionB);
    const double yB = window[(size_t) moving.counterB] * readB;
    moving.positionB = advance (moving.positionB);

    if (++moving.counterB >= windowLength)
    {
        moving.counterB = 0;
        moving.positionB = restart (target(), moving.positionA);
    }

    return yA + yB;
}

double PitchShifter::process (double x) noexcept
{
    auto moving = heads;
    const double y = step (moving, x);
    heads = moving;
    return y;
}

void PitchShifter::process (double* values, int length) noexcept
{
    auto moving = heads;

    for (int k = 0; k < length; ++k)
        values[k] = step (moving, values[k]);

    heads = moving;
}

double PitchShifter::restart (double target, double reference) noexcept
{
    if (std::abs (ratio - 1.0) < 1.0e-4)
        return target;

    if (recording)
    {
        const double found = search (target, reference);

        if (splices != nullptr && splices->count < SpliceList::capacity)
            splices->points[(size_t) splices->count++] = found;

        return found;
    }

    if (splices != nullptr && replayIndex < splices->count)
        return splices->points[(size_t) replayIndex++];

    return search (target, reference);
}

double PitchShifter::correlation (int position, int reference) const noexcept
{
    double sum = 0.0;

    for (int k = 0; k < matchLength; ++k)
        sum += ring[(size_t) ((position + k) & ringMask)] * ring[(size_t) ((reference + k) & ringMask)];

    return sum;
}

double PitchShifter::search (double target, double reference) const noexcept
{
    const int a = (int) std::floor (target);
    const int b = (int) std::floor (reference);

    int best = 0;
    double bestCorrelation = -1.0e30;

    for (int offset = -searchRange; offset <= searchRange; offset += 4)
    {
        const double value = correlation (a + offset, b);

        if (value > bestCorrelation)
        {
            bestCorrelation = value;
            best = offset;
        }
    }

    const auto tryOffset = [&] (int offset) {
        const double value = correlation (a + offset, b);

        if (value > bestCorrelation)
        {
            bestCorrelation = value;
            best = offset;
            return true;
        }

        return false;
    };

    // Each step is taken from the best offset at that moment.
    tryOffset (best - 3);
    tryOffset (best - 2);

    if (! tryOffset (best - 1))
        tryOffset (best + 1);

    tryOffset (best + 2);
    tryOffset (best + 3);

    return (double) ((a + best + ringSize) & ringMask);
}

} // namespace orvel
