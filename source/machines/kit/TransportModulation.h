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
    /** The wow's shape: three sines of multiples of its phase, each with its offset and weight. */
    struct WowShape
    {
        std::array<double, 3> multiples, offsets, weights;
    };

    /** The reel machines' wow: a fundamental with a second and third harmonic, so the speed error
        is not a plain sine. */
    static constexpr WowShape reelWow { { { 2.0, 1.0, 3.0 } }, { { 0.5, 0.0, 1.0 } }, { { 0.3, 1.0, 0.15 } } };

    struct Rates
    {
        double wow, flutter, scrape = 250.0, drift = 0.02;
        double wowWrap = twoPi; // a longer cycle keeps non-integer multiples of the wow phase continuous
        WowShape wowShape = reelWow;
    };

    /** What the read delay is made of at one sample: the wow's shape and the sines of the
        flutter, scrape-flutter and drift phases. */
    struct Waves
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
        wowShape = rates.wowShape;
        wow.setFrequency (rates.wow, sampleRate, rates.wowWrap);
        wow.value = stream.uniform() * twoPi;
        flutter.setFrequency (rates.flutter, sampleRate);
        flutter.value = stream.uniform() * twoPi;
        scrape.setFrequency (rates.scrape, sampleRate);
        drift.setFrequency (rates.drift, sampleRate);
        hissModulation.setFrequency (0.1, sampleRate);
        resetSines();
    }

    /** Runs wow and flutter at `speedRatio` times their configured rates: for a machine whose
        tape speed follows its pitch, they slow down and speed up with the tape. */
    void setSpeedRatio (double speedRatio) noexcept
    {
        wow.increment = twoPi * wowRate * speedRatio / fs;
        flutter.increment = twoPi * flutterRate * speedRatio / fs;
    }

    /** A reset stops wow and flutter at phase 0; scrape, drift and hiss modulation run on. */
    void reset() noexcept
    {
        wow.value = flutter.value = 0.0;
        resetSines();
    }

    struct Saved
    {
        double wow = 0.0, flutter = 0.0, scrape = 0.0, drift = 0.0, hissModulation = 0.0;
        std::array<SineRun::Anchor, 7> anchors;
    };

    Saved save() const noexcept
    {
        Saved saved { wow.value, flutter.value, scrape.value, drift.value, hissModulation.value, {} };

        for (size_t i = 0; i < sines.size(); ++i)
            saved.anchors[i] = sines[i].anchor;

        return saved;
    }

    void restore (const Saved& saved) noexcept
    {
        wow.value = saved.wow;
        flutter.value = saved.flutter;
        scrape.value = saved.scrape;
        drift.value = saved.drift;
        hissModulation.value = saved.hissModulation;

        for (size_t i = 0; i < sines.size(); ++i)
            sines[i].anchor = saved.anchors[i];
    }

    /** Advances every phase for each of the first `length` samples of a chunk and writes each
        sample's read delay, `delayAt (k, waves)`, into `delay` and the sine of its hiss
        modulation phase into `hissModulationValues`. */
    template <typename DelayAt>
    void step (int length, DelayAt&& delayAt, ChunkBuffer& delay, ChunkBuffer& hissModulationValues) noexcept
    {
        // The phases first, then the sines of each over the whole chunk, in loops that vectorise.
        std::array<ChunkBuffer, numPhases> phases;

        for (size_t k = 0; k < (size_t) length; ++k)
        {
            phases[wowPhase][k] = wow.advance();
            phases[flutterPhase][k] = flutter.advance();
            phases[scrapePhase][k] = scrape.advance();
            phases[driftPhase][k] = drift.advance();
            phases[hissPhase][k] = hissModulation.advance();
        }

        ChunkBuffer wowWave {}, term, flutterWave, scrapeWave, driftWave;

        for (size_t i = 0; i < 3; ++i)
        {
            sines[i].run (phases[wowPhase], wowShape.multiples[i], wowShape.offsets[i], wow.increment, length, term);

            for (size_t k = 0; k < (size_t) length; ++k)
                wowWave[k] += wowShape.weights[i] * term[k];
        }

        runSines (flutterPhase, phases, length, flutterWave);
        runSines (scrapePhase, phases, length, scrapeWave);
        runSines (driftPhase, phases, length, driftWave);
        runSines (hissPhase, phases, length, hissModulationValues);

        for (size_t k = 0; k < (size_t) length; ++k)
            delay[k] = delayAt (k, Waves { wowWave[k], flutterWave[k], scrapeWave[k], driftWave[k] });
    }

    Phase wow, flutter, scrape, drift, hissModulation;

private:
    enum PhaseIndex : size_t
    {
        wowPhase,
        flutterPhase,
        scrapePhase,
        driftPhase,
        hissPhase,
        numPhases
    };

    /** The plain sine of phase i (not the wow) over the chunk; its run follows the wow's three. */
    void runSines (size_t i, const std::array<ChunkBuffer, numPhases>& phases, int length, ChunkBuffer& values) noexcept
    {
        const std::array<const Phase*, numPhases> all { &wow, &flutter, &scrape, &drift, &hissModulation };
        sines[2 + i].run (phases[i], 1.0, 0.0, all[i]->increment, length, values);
    }

    void resetSines() noexcept
    {
        for (auto& run : sines)
            run.reset();
    }

    std::array<SineRun, 7> sines; // the wow's three terms, then flutter, scrape, drift, hiss modulation
    WowShape wowShape = reelWow;
    double fs = referenceSampleRate, wowRate = 0.0, flutterRate = 0.0;
};

} // namespace orvel::kit
