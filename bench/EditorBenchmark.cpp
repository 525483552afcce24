#include "core/OrvelProcessor.h"
#include "core/ParameterTable.h"
#include "editor/OrvelEditor.h"

#include <benchmark/benchmark.h>

// The editor's message-thread cost every 33 ms: one timer tick (meters, fault, transport, panel)
// and a full repaint of the whole editor into an image, at the size of each scale; and the
// editor's own painting alone (panel, transport, nameplate, watermark), without its children.

namespace
{
/** An editor on a fresh processor showing a machine at a scale, with an image of its size. */
struct EditorRig
{
    EditorRig (int machine, float scale)
    {
        processor.setSerial (0x5EED);
        auto* mode = processor.getParameters().getParameter ("tapeMode");
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) machine));
        editor.setUiScale (scale);
        picture = juce::Image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    }

    orvel::OrvelProcessor processor;
    orvel::editor::OrvelEditor editor { processor };
    juce::Image picture;
};

void tickAndRepaint (benchmark::State& state, int machine, float scale)
{
    EditorRig rig (machine, scale);
    double songPosition = 30.0;

    for (auto _ : state)
    {
        // Playing, so the reels turn and every frame differs.
        rig.processor.getDisplay().setHostTransport (true, songPosition += 0.033);
        rig.editor.tick();

        for (int m = 0; m < 4; ++m)
            rig.editor.getMeter (m).tick();

        juce::Graphics g (rig.picture);
        rig.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (rig.picture.getPixelAt (0, 0));
    }
}

void paintOnly (benchmark::State& state, int machine, float scale)
{
    EditorRig rig (machine, scale);

    for (auto _ : state)
    {
        juce::Graphics g (rig.picture);
        rig.editor.paint (g);
        benchmark::DoNotOptimize (rig.picture.getPixelAt (0, 0));
    }
}
} // namespace

BENCHMARK_CAPTURE (tickAndRepaint, HomeDeck/100, orvel::params::homeDeck, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, HomeDeck/150, orvel::params::homeDeck, 1.5f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, Cassette/100, orvel::params::cassette, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, Cassette/150, orvel::params::cassette, 1.5f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, Studio2/100, orvel::params::studio2, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (tickAndRepaint, Studio2/150, orvel::params::studio2, 1.5f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (paintOnly, HomeDeck/100, orvel::params::homeDeck, 1.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (paintOnly, Studio2/150, orvel::params::studio2, 1.5f)->Unit (benchmark::kMillisecond);
