/*
 * Opens audio files for reading, picks an output format from a file name, and writes audio by way
 * of a temporary file. A writer is constructed, given samples by any number of write calls, then
 * committed once, which closes it for further writing. Samples stay in the temporary file until
 * commit has closed it and read it back; only then does it take the target's name. Without a
 * successful commit, the destructor deletes it.
 */
#include "AudioFiles.h"

namespace orvel::tools
{

namespace
{
    // libFLAC's own default compression level: the file size barely improves above it.
    constexpr int flacCompressionLevel = 5;

    juce::AudioFormatManager& formats()
    {
        static juce::AudioFormatManager manager;

        // The manager lives for the whole program, so the formats are registered on first use
        // only; registering again would add duplicates.
        if (manager.getNumKnownFormats() == 0)
            manager.registerBasicFormats();

        return manager;
    }

    juce::String pathOf (const juce::File& file)
    {
        return file.getFullPathName();
    }
} // namespace

std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file)
{
    // The reader factory just returns null on failure, so the folder, missing file and permission
    // cases are told apart first. The folder test leads because existsAsFile is false for a folder
    // as well.
    if (file.isDirectory())
        throw ToolError { "cannot read " + pathOf (file) + ": it is a folder" };

    if (! file.existsAsFile())
        throw ToolError { "cannot read " + pathOf (file) + ": no such file" };

    if (! file.hasReadAccess())
        throw ToolError { "cannot read " + pathOf (file) + ": permission denied" };

    std::unique_ptr<juce::AudioFormatReader> reader (formats().createReaderFor (file));

    if (reader == nullptr)
        throw ToolError { "cannot read " + pathOf (file) + ": not a WAV, AIFF or FLAC file" };

    return reader;
}

juce::String OutputFormat::describe() const
{
    // For example, { ".wav", 32, true } gives "32-bit float WAV" and { ".aif", 24, false } gives
    // "24-bit AIF".
    return juce::String (bitsPerSample) + "-bit " + (isFloat ? "float " : "") + extension.substring (1).toUpperCase();
}

bool canWriteFlac()
{
    return JUCE_USE_FLAC != 0;
}

OutputFormat outputFormatFor (const juce::File& target)
{
    if (target.isDirectory())
        throw ToolError { "cannot write " + pathOf (target) + ": it is a folder" };

    // Lower case makes "Mix.WAV" match, and the stored extension is later compared with ".flac" in
    // the same form.
    const auto extension = target.getFileExtension().toLowerCase();

    if (extension == ".wav")
        return { extension, 32, true };

    if (extension == ".aif" || extension == ".aiff" || (extension == ".flac" && canWriteFlac()))
        return { extension, 24, false };

    // Reached only when FLAC support is not compiled in, since the test above takes the other
    // case.
    if (extension == ".flac")
        throw ToolError { "cannot write " + pathOf (target) + ": this build of orvel-render has no FLAC; use .wav or .aiff", 2 };

    throw ToolError { "cannot write " + pathOf (target) + ": the name must end in .wav (32-bit float), .aif, .aiff or .flac (24-bit)", 2 };
}

// An unsuitable target name throws from outputFormatFor during initialisation, before the body
// opens a file.
AudioFileWriter::AudioFileWriter (const juce::File& targetFile, double sampleRate, int channels)
    : target (targetFile)
    , format (outputFormatFor (targetFile))
    , temporary (targetFile, juce::TemporaryFile::useHiddenFile)
    , numChannels (channels)
{
    if (! target.getParentDirectory().isDirectory())
        throw ToolError { "cannot write " + pathOf (target) + ": folder " + pathOf (target.getParentDirectory()) + " does not exist" };

    auto fileStream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

    if (fileStream->failedToOpen())
        throw ToolError { "cannot write " + pathOf (target) + ": " + fileStream->getStatus().getErrorMessage() };

    auto* audioFormat = formats().findFormatForFileExtension (format.extension);
    jassert (audioFormat != nullptr);

    const int quality = format.extension == ".flac" ? flacCompressionLevel : 0;
    // On failure createWriterFor returns null and does not take the stream, so fileStream keeps
    // ownership until the writer is known to exist.
    writer.reset (audioFormat->createWriterFor (fileStream.get(), sampleRate, (unsigned int) numChannels, format.bitsPerSample, {}, quality));

    if (writer == nullptr)
        throw ToolError { "cannot write " + pathOf (target) + ": " + format.describe() + " does not support "
                          + juce::String (sampleRate, 0) + " Hz with " + juce::String (numChannels) + " channels" };

    stream = fileStream.release(); // the writer owns it now
}

AudioFileWriter::~AudioFileWriter()
{
    // Destroying the writer closes the file, which must come before deletion because Windows does
    // not delete a file held open this way.
    writer.reset();
    temporary.deleteTemporaryFile();
}

void AudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (numSamples <= 0)
        return;

    // The peak is the largest absolute sample over all channels and all calls so far. The buffer
    // needs at least numChannels channels.
    for (int channel = 0; channel < numChannels; ++channel)
        peak = std::max (peak, buffer.getMagnitude (channel, startSample, numSamples));

    if (! writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples) || stream->getStatus().failed())
        throw ToolError { "cannot write " + pathOf (target) + ": writing failed (disk full?)" };

    // Counted only after a successful write; commit compares this total with the length it reads
    // back.
    samplesWritten += numSamples;
}

void AudioFileWriter::commit()
{
    // Not every format can flush, so the stream's own status tells whether writing failed.
    writer->flush();
    // The status is read before the writer is reset, because that destroys the stream and leaves
    // this pointer dangling until it is nulled.
    const bool streamFailed = stream->getStatus().failed();
    writer.reset();
    stream = nullptr;

    const auto written = temporary.getFile();

    if (streamFailed || ! written.existsAsFile() || written.getSize() == 0)
        throw ToolError { "cannot write " + pathOf (target) + ": writing failed (disk full?)" };

    // Reading the file back catches a short write that no call above reported.
    {
        // The inner scope closes this reader before the move below, which an open handle could
        // block on Windows.
        const auto check = openAudioFile (written);

        if (check->lengthInSamples != samplesWritten || (int) check->numChannels != numChannels)
            throw ToolError { "cannot write " + pathOf (target) + ": the file did not read back as written" };
    }

    // An existing target stays untouched up to here, so any earlier failure leaves the old file in
    // place.
    if (! temporary.overwriteTargetFileWithTemporary())
        throw ToolError { "cannot write " + pathOf (target) + ": could not move the finished file into place" };
}

} // namespace orvel::tools
