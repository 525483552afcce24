#include "core/OrvelProcessor.h"
#include "core/ParameterTable.h"
#include "editor/OrvelEditor.h"

#include <benchmark/benchmark.h>

// The editor's message-thread cost every 33 ms: one timer tick (meters, fault, transport, panel)
// and a full repaint of the whole editor into an image, at the size of each scale.

namespace
{
void tickAndRepaint (benchmark::State& state, int machine, float scale)
{
    orvel::OrvelProcessor processor;
    processor.setSerial (0x5EED);
    auto* mode = processor.getParameters().getParameter ("tapeMode");
    mode->setValueNotifyingHost (mode->convertTo0to1 ((float) machine));

    orvel::editor::OrvelEditor editor (processor);
    editor.setUiScale (scale);
    juce::Image picture (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    double songPosition = 30.0;

    for (auto _ : state)
    {
        // Playing, so the reels turn and every frame differs.
        processor.getDisplay().setHostTransport (true, songPosition += 0.033);
        editor.tick();

        for (int m = 0; m < 4; ++m)
            editor.getMeter (m).tick();

        juce::Graphics g (picture);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (picture.getPixelAt (0, 0));
    }
}
} // namespace

BENCHMARK_CAPTURE (tickAndRepaint, HomeDeck/100, orvel::params::homeDeck, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, HomeDeck/150, orvel::params::homeDeck, 1.5f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, Cassette/100, orvel::params::cassette, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, Cassette/150, orvel::params::cassette, 1.5f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, Studio2/150, orvel::params::studio2, 1.5f)->Unit (benchmark::kMillisecond);
namespace
{
void paintOnly (benchmark::State& state, int machine, float scale)
{
    orvel::OrvelProcessor processor;
    auto* mode = processor.getParameters().getParameter ("tapeMode");
    mode->setValueNotifyingHost (mode->convertTo0to1 ((float) machine));
    orvel::editor::OrvelEditor editor (processor);
    editor.setUiScale (scale);
    juce::Image picture (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (picture);
        editor.paint (g);
    }
}
}
BENCHMARK_CAPTURE (paintOnly, HomeDeck/100, orvel::params::homeDeck, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (paintOnly, Cassette/100, orvel::params::cassette, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (paintOnly, Studio2/150, orvel::params::studio2, 1.5f)->Unit (benchmark::kMillisecond);
