#pragma once

#include "Analysis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <utility>
#include <vector>

// The measurements orvel-measure makes: test signals run through a device (the hosted plug-in,
// or in the tests a filter whose answers are known) and analysed.
namespace orvel::measure
{

/** Parameter values by string ID, in the parameters' own units, applied in order. */
using Settings = std::vector<std::pair<std::string, juce::String>>;

/** What is measured: stereo in, stereo out, the output lined up with the input (any latency
    taken out) and as long. */
class Device
{
public:
    virtual ~Device() = default;

    virtual double sampleRate() const = 0;

    /** Runs the input through the device, freshly prepared with these settings. */
    virtual juce::AudioBuffer<float> process (const Settings& settings, const juce::AudioBuffer<float>& input) = 0;
};

//==============================================================================
/** The level of the test tones of the response, and of the flutter tone, in dBFS. */
inline constexpr double smallSignalDbfs = -20.0;

/** The frequency response's range and the level sweep's. */
inline constexpr double lowestFrequency = 20.0, highestFrequency = 20000.0;
inline constexpr double sweepLowestDbfs = -30.0, sweepHighestDbfs = 12.0, sweepStepDb = 1.0;
inline constexpr double sweepFrequency = 1000.0;

/** The test tone of wow and flutter measurements. */
inline constexpr double flutterToneFrequency = 3150.0;

struct Response
{
    std::vector<double> frequencies; // of the tones actually played
    std::vector<double> gainDb;      // left output over input
};

/** Stepped sines at `bandsPerOctave` per octave from 20 Hz to 20 kHz, each settled before it is
    measured over whole periods. */
Response measureResponse (Device& device, const Settings& settings, int bandsPerOctave = 6);

struct LevelSweep
{
    std::vector<double> inputDbfs, outputDbfs, thdDb, h2Db, h3Db;

    /** The input level at which the gain has fallen 1 dB below its value at the lowest level,
        interpolated; NaN when it never does. */
    double oneDbCompressionInput() const;

    /** THD as a percentage at an input level of the sweep (the nearest one). */
    double thdPercentAt (double inputDbfs) const;
};

/** A 1 kHz tone from -30 to +12 dBFS in 1 dB steps, rising, each level settled before it is
    measured; harmonics counted up to 20 kHz. */
LevelSweep measureLevels (Device& device, const Settings& settings);

struct Noise
{
    std::vector<Band> bands;
    std::vector<double> bandDbfs;  // level in each band
    double unweightedDbfs = 0.0;   // 20 Hz to 20 kHz
    double aWeightedDbfs = 0.0;
};

/** Silent input; the output's spectrum after a second to settle, in 1/12-octave bands. */
Noise measureNoise (Device& device, const Settings& settings);

/** A 3.15 kHz tone at -20 dBFS for ten seconds, demodulated (the first and last second are left
    out of the figures). */
Flutter measureTransport (Device& device, const Settings& settings);

} // namespace orvel::measure
