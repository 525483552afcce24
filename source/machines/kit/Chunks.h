#pragma once

#include "machines/kit/DoublePair.h"

#include <algorithm>
#include <array>
#include <tuple>

// A machine runs its block in chunks: each stage of its chain runs over every sample of a chunk
// before the next stage starts, so a stage's state stays in registers and independent work
// overlaps instead of one long dependent chain per sample. Recurrences stay sample by sample
// inside their own stage; a chunk never straddles a coefficient refresh, so the arithmetic and
// its order are those of the sample-by-sample chain. The chunk forms of the kit's blocks sit
// beside their sample forms: processSections (Filters.h); recordSaturation, magnetise, processInPlace,
// playHum and drawNoise (TapeChannel.h); DropoutGenerator::processAged; TransportModulation::step;
// MachineBlockRunner's settingsAt and outputChunk.
namespace orvel::kit
{

/** The most samples one chunk holds: the longest refresh interval. */
inline constexpr int chunkSize = 32;

/** One channel's values at each sample of a chunk. */
using ChunkBuffer = std::array<double, chunkSize>;

/** Each channel's values at each sample of a chunk, handed from stage to stage. */
using ChannelChunks = std::array<ChunkBuffer, 2>;

/** Samples [start, start + length) of a block. */
struct ChunkSpan
{
    int start, length;
};

/** Walks an n-sample block chunk by chunk. While `steady()` holds at a chunk's start (nothing
    that forces a per-sample refresh or moves per-sample values is under way), the chunk runs to
    the next multiple of `interval` (never past n, never beyond chunkSize), so a refresh at
    j % interval == 0 falls on its first sample only; otherwise the chunk is a single sample,
    which is the sample-by-sample order itself. */
template <typename Steady, typename Body>
void forEachChunk (int n, int interval, Steady&& steady, Body&& body) noexcept
{
    for (int start = 0; start < n;)
    {
        const int end = steady() ? std::min ({ n, start - start % interval + interval, start + chunkSize }) : start + 1;
        body (ChunkSpan { start, end - start });
        start = end;
    }
}

/** The channels' values at sample j of a chunk, as a lock-step pass's sections take them (see
    Lanes): both as one DoublePair, or the one. */
template <typename Lanes>
typename Lanes::Values gatherAt (const ChannelChunks& x, int j) noexcept
{
    if constexpr (Lanes::stereo)
        return DoublePair::of (x[0][(size_t) j], x[1][(size_t) j]);
    else
        return x[(size_t) Lanes::first][(size_t) j];
}

template <typename Lanes>
void scatterAt (typename Lanes::Values values, ChannelChunks& x, int j) noexcept
{
    if constexpr (Lanes::stereo)
    {
        x[0][(size_t) j] = values.first();
        x[1][(size_t) j] = values.second();
    }
    else
    {
        x[(size_t) Lanes::first][(size_t) j] = values;
    }
}

/** Recurrent stages of the channels over the first `length` samples of a chunk for the channels
    of a lock-step pass (see Lanes): `body (c, j, stage...)` for each sample j, both channels side
    by side, on copies of the channels' `stages` so that their state stays in registers while the
    chunk's buffers are written; the copies go back afterwards. Stages that follow one another
    in one loop overlap their recurrences. For small stages (blockers, followers, saturators,
    hysteresis, hum); stages that own rings run in place. */
template <typename Lanes, typename Channels, typename Body, typename... Stage, typename... Owner>
void runStages (Channels& channels, int length, Body&& body, Stage Owner::*... stages) noexcept
{
    std::array<std::tuple<Stage...>, 2> copies;
    Lanes::each ([&] (auto c) { copies[(size_t) c] = std::tuple<Stage...> { (channels[(size_t) c].*stages)... }; });

    for (int j = 0; j < length; ++j)
        Lanes::each ([&] (auto c) { std::apply ([&] (auto&... copy) { body (c, j, copy...); }, copies[(size_t) c]); });

    Lanes::each ([&] (auto c) { std::tie ((channels[(size_t) c].*stages)...) = copies[(size_t) c]; });
}

/** One recurrent stage: runStages with `body (c, j, stage)`. */
template <typename Lanes, typename Channels, typename Channel, typename Stage, typename Body>
void runStage (Channels& channels, Stage Channel::*stage, int length, Body&& body) noexcept
{
    runStages<Lanes> (channels, length, body, stage);
}

} // namespace orvel::kit
