#include "core/OrvelProcessor.h"
#include "core/ParameterTable.h"
#include "editor/OrvelEditor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

// orvel-editor-pictures: draws the editor headless, as a user sees it in the middle of a song,
// into PNG files: every machine at full size and Home Deck small and large. The unit is fixed so
// the watermark's serial, and with it every picture, comes out the same each time.
namespace
{
namespace params = orvel::params;
using orvel::OrvelProcessor;
using orvel::editor::OrvelEditor;

constexpr juce::int64 pictureSerial = 0x5EED;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 1600; // one editor tick of audio
constexpr int ticks = 40;       // long enough for the meters to settle
constexpr double songPositionSeconds = 30.0; // half of the first minute: both reels half full
constexpr float toneHz = 220.0f;
constexpr float toneGain = 0.45f;

const char* const usage = "Usage: orvel-editor-pictures OUT_FOLDER\n"
                          "Draws the editor of every machine into OUT_FOLDER/editor-<machine>.png, and Home Deck\n"
                          "also at 75 % and 150 % (editor-home-deck-75.png, editor-home-deck-150.png).\n";

// "Studio 2\"" becomes "studio-2", as on orvel-render's command line.
juce::String fileNameOf (int machine)
{
    const auto label = params::parameters[0].labels[(size_t) machine];
    return juce::String (label.data(), label.size()).removeCharacters ("\"").toLowerCase().replaceCharacter (' ', '-');
}

void setParameter (OrvelProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameters().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

bool drawPicture (int machine, float scale, const juce::File& file)
{
    OrvelProcessor processor;
    processor.setSerial (pictureSerial);
    setParameter (processor, "tapeMode", (float) machine);
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    OrvelEditor editor (processor);
    editor.setUiScale (scale);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    long long sample = 0;

    for (int tick = 0; tick < ticks; ++tick)
    {
        // A tone a little louder on the left, so the two channels' meters differ.
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            const auto s = toneGain * std::sin (juce::MathConstants<float>::twoPi * toneHz * (float) sample / (float) sampleRate);
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, 0.7f * s);
        }

        processor.processBlock (buffer, midi);

        // No host play head here: publish the transport of a song well under way.
        processor.getDisplay().setHostTransport (true, songPositionSeconds + tick * OrvelEditor::tickMilliseconds / 1000.0);
        editor.tick();

        for (int m = 0; m < 4; ++m)
            editor.getMeter (m).tick();
    }

    const auto picture = editor.createComponentSnapshot (editor.getLocalBounds());
    processor.releaseResources();

    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (picture, png) || ! file.replaceWithData (png.getData(), png.getDataSize()))
    {
        std::cerr << "orvel-editor-pictures: cannot write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cerr << "wrote " << file.getFullPathName() << " (" << picture.getWidth() << "x" << picture.getHeight() << ")\n";
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << usage;
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialised;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "orvel-editor-pictures: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    bool written = true;

    for (int machine = 0; machine < params::numMachines; ++machine)
        written = drawPicture (machine, 1.0f, folder.getChildFile ("editor-" + fileNameOf (machine) + ".png")) && written;

    for (const auto& [scale, suffix] : { std::pair { 0.75f, "-75" }, std::pair { 1.5f, "-150" } })
        written = drawPicture (params::homeDeck, scale, folder.getChildFile ("editor-" + fileNameOf (params::homeDeck) + suffix + ".png")) && written;

    return written ? 0 : 1;
}
