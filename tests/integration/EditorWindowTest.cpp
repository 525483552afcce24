#include "ScreenPixels.h"
#include "host/HostedOrvel.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The editor of the built Orvel.vst3 in a real window, opened through JUCE's VST3 hosting as a
// DAW opens it, on the X display this test is given (see with-display.sh).

namespace
{
using orvel::test::runMessageLoop;
using orvel::test::runMessageLoopUntil;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int editorTicksToWait = 10; // several periods of the editor's 33 ms timer

/** The built plug-in with its view open in a window, as a DAW shows it. */
struct OpenEditor
{
    OpenEditor()
    {
        plugin = orvel::host::loadPlugin (orvel::host::builtPluginBundle(), sampleRate, blockSize, error);

        if (plugin == nullptr)
            return;

        orvel::host::prepareToPlay (*plugin, sampleRate, blockSize);
        view.reset (plugin->createEditorIfNeeded());

        if (view == nullptr)
            return;

        window = std::make_unique<juce::DocumentWindow> ("Orvel", juce::Colours::black, 0);
        window->setUsingNativeTitleBar (true);
        window->setContentNonOwned (view.get(), true);
        window->setTopLeftPosition (60, 60);
        window->setVisible (true);
        runMessageLoop (editorTicksToWait * 33 * 3);
    }

    // Closed as a host closes it: the view first, then the plug-in.
    ~OpenEditor()
    {
        if (window != nullptr)
            window->clearContentComponent();

        window.reset();
        view.reset();
        runMessageLoop (100);

        if (plugin != nullptr)
            plugin->releaseResources();

        plugin.reset();
        runMessageLoop (100);
    }

    orvel::test::ScreenPixels grab() const { return orvel::test::ScreenPixels::grab (view->getScreenBounds()); }

    // As in a DAW with the transport stopped, the audio thread keeps calling process (silence).
    void showMode (const char* mode)
    {
        ASSERT_TRUE (orvel::host::setParameter (*plugin, "tapeMode", mode, error)) << error;
        juce::AudioBuffer<float> silence (2, blockSize);
        juce::MidiBuffer midi;

        for (int tick = 0; tick < editorTicksToWait; ++tick)
        {
            silence.clear();
            plugin->processBlock (silence, midi);
            runMessageLoop (33);
        }
    }

    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> view;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace

TEST (EditorWindow, OpensDrawsItsPanelAndClosesCleanly)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run through with-display.sh";
    const OpenEditor open;
    ASSERT_NE (open.view, nullptr) << open.error;

    EXPECT_EQ (open.view->getWidth(), 896);
    EXPECT_EQ (open.view->getHeight(), 575);

    const auto shown = open.grab();
    ASSERT_FALSE (shown.pixels.empty());
    EXPECT_GT (shown.drawnShare(), 0.9) << "the editor drew its panel";
}

// JUCE 7 on Windows hands repaints to the screen on the display's vertical blank (DXGI), which
// Wine never signals on a virtual display: there a view shows the host's new mode only when it is
// opened again. Checked where the screen follows, on Linux.
#if ! JUCE_WINDOWS
TEST (EditorWindow, ThePanelFollowsTheHostsMode)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run through with-display.sh";
    OpenEditor open;
    ASSERT_NE (open.view, nullptr) << open.error;

    // The picture to come back to is taken as the host plays silence too: the meters then show the
    // tape's own noise, whose level varies with the instance's random unit.
    open.showMode ("home-deck");
    const auto homeDeck = open.grab();

    // The host switches the machine: the cassette replaces the reels and the knobs change.
    open.showMode ("cassette");
    EXPECT_GT (open.grab().differenceFrom (homeDeck), 0.1);

    // Back again, the picture is the Home Deck's as before (nothing plays, so nothing moves).
    open.showMode ("home-deck");
    EXPECT_LT (open.grab().differenceFrom (homeDeck), 0.01);
}
#endif

TEST (EditorWindow, OpenedNearTheDisplaysCornerItShrinksToFitInside)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run through with-display.sh";

    juce::String error;
    auto plugin = orvel::host::loadPlugin (orvel::host::builtPluginBundle(), sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;

    std::unique_ptr<juce::AudioProcessorEditor> view (plugin->createEditorIfNeeded());
    ASSERT_NE (view, nullptr);

    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const juce::Point<int> nearTheCorner (userArea.getRight() - 600, userArea.getBottom() - 400);

    auto window = std::make_unique<juce::DocumentWindow> ("Orvel", juce::Colours::black, 0);
    window->setUsingNativeTitleBar (true);
    window->setContentNonOwned (view.get(), true);
    window->setTopLeftPosition (nearTheCorner);
    window->setVisible (true);
    runMessageLoopUntil ([&] { return view->getWidth() < 896; }, 3000);

    // It keeps its proportions, ends inside the display and never goes below a quarter.
    const auto shown = view->getScreenBounds();
    EXPECT_LT (shown.getWidth(), 896);
    EXPECT_GE (shown.getWidth(), 896 / 4);
    EXPECT_NEAR ((double) shown.getWidth() / shown.getHeight(), 896.0 / 575.0, 0.01);
    EXPECT_LE (shown.getRight(), userArea.getRight());
    EXPECT_LE (shown.getBottom(), userArea.getBottom());

    window->clearContentComponent();
    window.reset();
    view.reset();
    plugin.reset();
    runMessageLoop (100);
}
