/*
 * Checks how a block is cut into chunks and that filtering by chunk changes nothing in the result.
 * The first test records the spans forEachChunk hands out and compares them with lists worked out
 * by hand. The second feeds one signal to two equal sets of sections, one sample at a time and in
 * chunks, then compares outputs and filter states exactly.
 */
#include "machines/kit/Chunks.h"
#include "machines/kit/MachineBlockRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace orvel::kit;

TEST (Chunks, ChunksEndAtRefreshInstantsAndAreSingleSamplesWhileUnsteady)
{
    struct Case
    {
        int n, interval, unsteadyChunks;
        std::vector<std::pair<int, int>> spans; // start, length
    };

    // In the third case three unsteady answers give single samples at 0, 1 and 2. The next chunk
    // is 13 long, 3 to 16, which brings the cuts back onto the interval.
    const Case cases[] {
        { 70, 32, 0, { { 0, 32 }, { 32, 32 }, { 64, 6 } } },
        { 40, 16, 0, { { 0, 16 }, { 16, 16 }, { 32, 8 } } },
        { 40, 16, 3, { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 13 }, { 16, 16 }, { 32, 8 } } },
        { 5, 32, 0, { { 0, 5 } } },
        { 130, 64, 0, { { 0, 32 }, { 32, 32 }, { 64, 32 }, { 96, 32 }, { 128, 2 } } }, // never beyond chunkSize
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.n) + " samples, interval " + std::to_string (c.interval));
        int unsteady = c.unsteadyChunks;
        std::vector<std::pair<int, int>> spans;

        // The predicate counts down as it is asked: from 3 it answers false three times, then true
        // for good. The expected spans therefore also require one question per chunk.
        forEachChunk (c.n, c.interval, [&] { return unsteady-- <= 0; }, [&] (ChunkSpan span) { spans.emplace_back (span.start, span.length); });

        EXPECT_EQ (spans, c.spans);
    }
}

namespace
{
/** Three sections of different responses and a different design per channel. */
std::array<SvfSectionPair, 3> makeSections()
{
    std::array<SvfSectionPair, 3> sections;

    for (int c = 0; c < 2; ++c)
    {
        for (auto& s : sections)
            s.prepare (48000.0);

        // The designs differ by channel, so coefficients taken from the wrong channel would show
        // in the output.
        sections[0].setBell (c, 90.0 + 10.0 * c, 3.5, 1.2);
        sections[1].setLowPass (c, 12000.0 - 500.0 * c, kQ0707);
        sections[2].setHighShelf (c, 2500.0, -4.0 + c, 2.0);
    }

    return sections;
}

// Depends only on the channel and the absolute sample index, so both forms get identical input
// however it is cut.
double input (int c, int j) { return std::sin (0.37 * j + c) + 0.25 * std::sin (0.011 * j * j); }
} // namespace

// The chunk form must give the sample-by-sample form's results bit for bit, states included,
// for both channels as a pair and for either channel alone.
template <typename L>
void expectChunksMatchSampleBySample()
{
    auto bySample = makeSections(), byChunk = makeSections();
    std::vector<double> expected[2], actual[2];

    for (int j = 0; j < 100; ++j)
    {
        std::array<double, 2> x { input (0, j), input (1, j) };
        // Nested calls run from the inside out: section 0, then 1, then 2, the order in which
        // processSections is given them.
        L::scatter (bySample[2].template process<L> (bySample[1].template process<L> (bySample[0].template process<L> (L::gather (x)))), x);
        L::each ([&] (auto c) { expected[c].push_back (x[(size_t) c]); });
    }

    // Starts at 0, 30, 60 and 90. The sections live outside the loop, so their state has to carry
    // over each boundary.
    for (int start = 0; start < 100; start += 30) // chunks of 30, then 10
    {
        const int length = std::min (30, 100 - start);
        ChannelChunks x {};

        for (int k = 0; k < length; ++k)
            L::each ([&] (auto c) { x[(size_t) c][(size_t) k] = input (c, start + k); });

        processSections<L> (x, length, byChunk[0], byChunk[1], byChunk[2]);

        for (int k = 0; k < length; ++k)
            L::each ([&] (auto c) { actual[c].push_back (x[(size_t) c][(size_t) k]); });
    }

    // Exact equality on purpose: a tolerance would hide a different order of floating-point
    // operations.
    L::each ([&] (auto c) { EXPECT_EQ (actual[c], expected[c]) << "channel " << c; });

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (byChunk[i].ic1, bySample[i].ic1);
        EXPECT_EQ (byChunk[i].ic2, bySample[i].ic2);
    }
}

TEST (Chunks, SectionsOverAChunkMatchTheSampleBySampleForm)
{
    // Both channels as a pair, then channel 0 alone, then channel 1 alone.
    expectChunksMatchSampleBySample<Lanes<0, 2>>();
    expectChunksMatchSampleBySample<Lanes<0, 1>>();
    expectChunksMatchSampleBySample<Lanes<1, 1>>();
}
