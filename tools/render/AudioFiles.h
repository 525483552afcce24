#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Reading and writing the audio files of the command-line tools. Output goes to a temporary file
// beside the target and replaces it only once complete, so a failed run never leaves a partial
// file where a good one was.
namespace orvel::tools
{

/** Thrown for anything the user can fix; the tools print the message as one line. */
struct ToolError
{
    juce::String message;
    int exitCode = 1;
};

/** Opens a WAV, AIFF or FLAC file, or throws with a one-line reason. */
std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file);

/** Whether this build reads and writes FLAC (the Windows build goes without). */
bool canWriteFlac();

/** How a file name's extension is written: .wav 32-bit float, .aif/.aiff and .flac 24-bit. */
struct OutputFormat
{
    juce::String extension;
    int bitsPerSample = 0;
    bool isFloat = false;

    juce::String describe() const;
};

/** The format for a target's extension, or throws listing the extensions on offer. */
OutputFormat outputFormatFor (const juce::File& target);

/** A file being written: samples go to a temporary file beside the target, and commit() checks
    what was written and moves it over the target. Destroyed uncommitted, it leaves the target as
    it was and removes the temporary file. */
class AudioFileWriter
{
public:
    AudioFileWriter (const juce::File& target, double sampleRate, int numChannels);
    ~AudioFileWriter();

    /** Appends numSamples from the buffer starting at startSample; throws when the disk refuses. */
    void write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Closes the file, checks that it reads back with the expected length, then moves it into
        place. Throws on any failure. */
    void commit();

    const OutputFormat& getFormat() const { return format; }

    /** Largest absolute sample value written so far (integer formats clip above 1.0). */
    float getPeak() const { return peak; }

private:
    juce::File target;
    OutputFormat format;
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream* stream = nullptr; // owned by the writer
    juce::int64 samplesWritten = 0;
    int numChannels = 0;
    float peak = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (AudioFileWriter)
};

} // namespace orvel::tools
