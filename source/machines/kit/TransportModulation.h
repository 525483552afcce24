#pragma once

#include "machines/kit/Chunks.h"
#include "machines/kit/Sources.h"

#include <tuple>
#include <utility>

namespace orvel::kit
{

/** A machine's one transport mechanism: the wow, flutter, scrape-flutter, drift and
    hiss-modulation phases that drive both channels alike, and each sample's read delay and hiss
    modulation taken from them. */
struct TransportModulation
{
    struct Rates
    {
        double wow, flutter, scrape = 250.0, drift = 0.02;
        double wowWrap = twoPi; // a longer cycle keeps non-integer multiples of the wow phase continuous
    };

    /** The phases after they have advanced for one sample. */
    struct Phases
    {
        double wow, flutter, scrape, drift;
    };

    /** Sets the rates and draws the wow and flutter start phases, u1 2 pi and u2 2 pi, from the
        stream of serial XOR `salt`. The other phases run on from where they stand. */
    void configure (double sampleRate, int64_t serial, uint64_t salt, Rates rates) noexcept
    {
        ToleranceGenerator stream (serial, salt);
        fs = usableRate (sampleRate);
        wowRate = rates.wow;
        flutterRate = rates.flutter;
        wow.setFrequency (rates.wow, sampleRate, rates.wowWrap);
        wow.value = stream.uniform() * twoPi;
        flutter.setFrequency (rates.flutter, sampleRate);
        flutter.value = stream.uniform() * twoPi;
        scrape.setFrequency (rates.scrape, sampleRate);
        drift.setFrequency (rates.drift, sampleRate);
        hissModulation.setFrequency (0.1, sampleRate);
    }

    /** Runs wow and flutter at `speedRatio` times their configured rates: for a machine whose
        tape speed follows its pitch, they slow down and speed up with the tape. */
    void setSpeedRatio (double speedRatio) noexcept
    {
        wow.increment = twoPi * wowRate * speedRatio / fs;
        flutter.increment = twoPi * flutterRate * speedRatio / fs;
    }

    /** A reset stops wow and flutter at phase 0; scrape, drift and hiss modulation run on. */
    void reset() noexcept { wow.value = flutter.value = 0.0; }

    struct Saved
    {
        double wow = 0.0, flutter = 0.0, scrape = 0.0, drift = 0.0, hissModulation = 0.0;
    };

    Saved save() const noexcept { return { wow.value, flutter.value, scrape.value, drift.value, hissModulation.value }; }

    void restore (const Saved& saved) noexcept
    {
        wow.value = saved.wow;
        flutter.value = saved.flutter;
        scrape.value = saved.scrape;
        drift.value = saved.drift;
        hissModulation.value = saved.hissModulation;
    }

    /** Advances every phase for one sample and returns { read delay, sin of the hiss modulation
        phase }; `delayAt (phases)` computes the delay. */
    template <typename DelayAt>
    std::pair<double, double> step (DelayAt&& delayAt) noexcept
    {
        const Phases phases { wow.advance(), flutter.advance(), scrape.advance(), drift.advance() };
        const double phiM = hissModulation.advance();
        const double delay = delayAt (phases);
        return { delay, kit::sin (phiM) };
    }

    /** step() at each of the first `length` samples of a chunk, into `delay` and
        `hissModulationValues`; `delayAt (k, phases)` computes sample k's delay. */
    template <typename DelayAt>
    void step (int length, DelayAt&& delayAt, ChunkBuffer& delay, ChunkBuffer& hissModulationValues) noexcept
    {
        // The phases first, then the sines of all of them in one loop that vectorises.
        std::array<Phases, chunkSize> phases;
        ChunkBuffer hissPhases;

        for (size_t k = 0; k < (size_t) length; ++k)
        {
            phases[k] = { wow.advance(), flutter.advance(), scrape.advance(), drift.advance() };
            hissPhases[k] = hissModulation.advance();
        }

        for (size_t k = 0; k < (size_t) length; ++k)
        {
            delay[k] = delayAt (k, phases[k]);
            hissModulationValues[k] = kit::sin (hissPhases[k]);
        }
    }

    Phase wow, flutter, scrape, drift, hissModulation;

private:
    double fs = referenceSampleRate, wowRate = 0.0, flutterRate = 0.0;
};

/** Every transport reads the tape 35 ms behind the write point before modulation: room for
    the deepest wow on either side. */
inline constexpr double transportBaseDelaySeconds = 0.035;

} // namespace orvel::kit
