#include "core/OrvelProcessor.h"
#include "core/ParameterTable.h"
#include "editor/HelpContainer.h"
#include "editor/OrvelEditor.h"
#include "editor/UnitDialogs.h"
#include "support/HeadlessDisplay.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

// orvel-editor-pictures: draws the editor headless, as a user sees it in the middle of a song,
// into PNG files: every machine at full size, Home Deck small and large, the Unit menu open, the
// question a patch card with a unit asks, and the help window. The unit is fixed so the
// watermark's serial, and with it every picture, comes out the same each time.
namespace
{
namespace params = orvel::params;
using orvel::OrvelProcessor;
using orvel::editor::OrvelEditor;
using orvel::editor::UnitDialogs;

constexpr juce::int64 pictureSerial = 0x5EED;
constexpr juce::int64 savedCardSerial = 0x1965'0704'0000'0042;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 1600; // one editor tick of audio
constexpr int ticks = 40;       // long enough for the meters to settle
constexpr double songPositionSeconds = 30.0; // half of the first minute: both reels half full
constexpr float toneHz = 220.0f;
constexpr float toneGain = 0.45f;
constexpr float dialogShade = 0.45f; // how much a dialog darkens the editor behind it

const char* const usage = "Usage: orvel-editor-pictures OUT_FOLDER\n"
                          "Draws into OUT_FOLDER: the editor of every machine (editor-<machine>.png), Home Deck\n"
                          "at 75 % and 150 % (editor-home-deck-75.png, editor-home-deck-150.png), the Unit menu\n"
                          "(editor-unit-menu.png), the patch card question (editor-patch-question.png) and the\n"
                          "help window (editor-help.png).\n";

// "Studio 2\"" becomes "studio-2", as on orvel-render's command line.
juce::String fileNameOf (int machine)
{
    const auto label = params::parameters[0].labels[(size_t) machine];
    return juce::String (label.data(), label.size()).removeCharacters ("\"").toLowerCase().replaceCharacter (' ', '-');
}

bool writePicture (const juce::Image& picture, const juce::File& file)
{
    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (picture, png) || ! file.replaceWithData (png.getData(), png.getDataSize()))
    {
        std::cerr << "orvel-editor-pictures: cannot write " << file.getFullPathName() << "\n";
        return false;
    }

    std::cerr << "wrote " << file.getFullPathName() << " (" << picture.getWidth() << "x" << picture.getHeight() << ")\n";
    return true;
}

juce::Image snapshotOf (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds());
}

/** A processor and its editor a little way into a song. */
struct PlayingEditor
{
    PlayingEditor (int machine, float scale)
    {
        processor.setSerial (pictureSerial);
        auto* mode = processor.getParameters().getParameter ("tapeMode");
        mode->setValueNotifyingHost (mode->convertTo0to1 ((float) machine));
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        editor = std::make_unique<OrvelEditor> (processor);
        editor->setUiScale (scale);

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

            // No host play head here: publish the transport of a song under way.
            processor.getDisplay().setHostTransport (true, songPositionSeconds + tick * OrvelEditor::tickMilliseconds / 1000.0);
            editor->tick();

            for (int m = 0; m < 4; ++m)
                editor->getMeter (m).tick();
        }
    }

    ~PlayingEditor()
    {
        editor.reset();
        processor.releaseResources();
    }

    OrvelProcessor processor;
    std::unique_ptr<OrvelEditor> editor;
};

/** The editor with a dialog's picture centred over it, the editor shaded behind. */
juce::Image withDialogOver (juce::Image editorPicture, const juce::Image& dialog)
{
    juce::Graphics g (editorPicture);
    g.fillAll (juce::Colours::black.withAlpha (dialogShade));
    g.drawImageAt (dialog, (editorPicture.getWidth() - dialog.getWidth()) / 2, (editorPicture.getHeight() - dialog.getHeight()) / 2);
    return editorPicture;
}

bool drawUnitMenu (const juce::File& file)
{
    PlayingEditor playing (params::homeDeck, 1.0f);
    auto& editor = *playing.editor;
    auto picture = snapshotOf (editor);

    // A few saved units to list; the menu is opened under the Unit button as a click opens it.
    const juce::Array<juce::File> saved { juce::File ("/units/Lo-fi demo.json"), juce::File ("/units/Tracking A.json"),
                                          juce::File ("/units/Warm bus.json") };
    UnitDialogs::makeUnitMenu (saved, true, true)
        .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (editor.getUnitButton().getBounds()));

    // Headless, the menu's window is the only one on the desktop: draw it where it opened.
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != &editor)
            juce::Graphics (picture).drawImageAt (snapshotOf (*window), window->getX(), window->getY());

    juce::PopupMenu::dismissAllActiveMenus();
    return writePicture (picture, file);
}

bool drawPatchQuestion (const juce::File& file)
{
    PlayingEditor playing (params::broadcast, 1.0f);
    auto& editor = *playing.editor;
    const auto question = UnitDialogs::recallOrApplyQuestion (juce::File ("/cards/Orvel patch 2026-03-14 093005.json"),
                                                              savedCardSerial, playing.processor.getSerial());

    std::unique_ptr<juce::AlertWindow> box (editor.getLookAndFeel().createAlertWindow (
        question.title, question.message, question.buttons[0], question.buttons[1], question.buttons[2],
        juce::MessageBoxIconType::NoIcon, question.buttons.size(), &editor));

    return writePicture (withDialogOver (snapshotOf (editor), snapshotOf (*box)), file);
}

bool drawHelp (const juce::File& file)
{
    PlayingEditor playing (params::homeDeck, 1.0f); // its look and feel draws the buttons
    orvel::editor::HelpContainer help;
    help.jumpToSection (7); // Home Deck
    return writePicture (snapshotOf (help), file);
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
    // Menus and alert boxes place themselves on a screen: lend the desktop one when it has none.
    const orvel::test::ScopedHeadlessDisplay screen;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "orvel-editor-pictures: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto picture = [&folder] (const juce::String& name) { return folder.getChildFile ("editor-" + name + ".png"); };
    bool written = true;

    for (int machine = 0; machine < params::numMachines; ++machine)
        written = writePicture (snapshotOf (*PlayingEditor (machine, 1.0f).editor), picture (fileNameOf (machine))) && written;

    for (const auto& [scale, suffix] : { std::pair { 0.75f, "-75" }, std::pair { 1.5f, "-150" } })
        written = writePicture (snapshotOf (*PlayingEditor (params::homeDeck, scale).editor), picture (fileNameOf (params::homeDeck) + suffix))
                  && written;

    written = drawUnitMenu (picture ("unit-menu")) && written;
    written = drawPatchQuestion (picture ("patch-question")) && written;
    written = drawHelp (picture ("help")) && written;
    return written ? 0 : 1;
}
