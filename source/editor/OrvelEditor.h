#pragma once

#include "core/ParameterTable.h"
#include "editor/MachinePanel.h"
#include "editor/TransportView.h"
#include "editor/UnitDialogs.h"
#include "editor/VintageLookAndFeel.h"
#include "editor/VintageVUMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

namespace orvel
{
class OrvelProcessor;
}

namespace orvel::editor
{

/** The plug-in's window: a panel of 896 by 575 base units shown at any scale, with the header
    controls, four meters, the tape transport, the current machine's knobs, and a corner triangle
    for the size menu. A 33 ms timer reads what the audio thread published (meters, fault, current
    machine, host transport) and repaints; nothing here touches the audio thread's state. */
class OrvelEditor : public juce::AudioProcessorEditor
    , private juce::Timer
{
public:
    static constexpr int baseWidth = 896;
    static constexpr int baseHeight = 575;
    static constexpr int tickMilliseconds = 33;
    static constexpr float smallestScale = 0.25f;
    static constexpr float displayShare = 0.9f; // of the display's user area the editor may take
    static constexpr int settlingTickCount = 30; // about a second after the editor first shows

    /** The sizes the size menu offers, by item ID. */
    enum SizeItem
    {
        small = 1,
        medium = 2,
        large = 3
    };

    explicit OrvelEditor (OrvelProcessor& processorToEdit);
    ~OrvelEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Places every child at its base bounds and scales it with the editor. */
    void layoutControls();

    /** Sets the size for a scale, limited to 90 % of the display the editor is on. */
    void setUiScale (float scale);
    float getUiScale() const noexcept { return uiScale; }

    /** The largest scale an editor may take on a display's user area, with the editor's
        scale on screen kx, ky. */
    static float largestScaleFor (juce::Rectangle<int> userArea, float kx, float ky) noexcept;

    /** The size menu with its ticks for a stored scale. */
    static juce::PopupMenu makeSizeMenu (float scale);

    /** One timer tick: meters, FAULT, transport, the visible panel, a repaint. */
    void tick();

    /** Opens the manual in its own window, replacing one already open. */
    void showHelp();

    // What tests and the picture tool look at.
    int getShownMachine() const noexcept { return shownMachine; }
    bool isFaultShown() const noexcept { return faultLabel.isVisible(); }
    const TransportView& getTransport() const noexcept { return transport; }
    VintageVUMeter& getMeter (int index) { return meters[(size_t) index]; }
    MachinePanel& getPanel (int machine) { return *panels[(size_t) machine]; }
    juce::Button& getResetEngineButton() noexcept { return resetEngineButton; }
    juce::Button& getResetButton() noexcept { return resetButton; }
    juce::Button& getUnitButton() noexcept { return unitButton; }
    juce::ComboBox& getModeBox() noexcept { return modeBox; }
    juce::ComboBox& getQualityBox() noexcept { return qualityBox; }
    UnitDialogs& getUnitDialogs() noexcept { return unitDialogs; }
    juce::DialogWindow* getHelpWindow() const noexcept { return helpWindow.getComponent(); }

private:
    /** The corner triangle that opens the size menu. */
    class ResizeButton : public juce::Component
    {
    public:
        std::function<void()> onClick;

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    // The current machine the audio side published, clamped to a valid index.
    int currentMachine() const noexcept;

    // The display the editor is on (or the first one) and the editor's scale on it.
    struct Placement
    {
        const juce::Displays::Display* display = nullptr;
        float kx = 1.0f, ky = 1.0f;
    };
    Placement findPlacement() const;

    void fitToDisplay();
    void updateMeters();
    void updateTransport();

    // A machine's control in its own units; 0 where the machine lacks it.
    float valueOf (int machine, params::Control control) const noexcept;
    void showPanelOf (int machine);
    void showSizeMenu();
    void paintNameplate (juce::Graphics&) const;
    void paintWatermark (juce::Graphics&) const;

    void timerCallback() override { tick(); }

    OrvelProcessor& orvelProcessor;
    VintageLookAndFeel lookAndFeel;
    juce::ComboBox modeBox, qualityBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> modeAttachment, qualityAttachment;
    juce::TextButton helpButton { "Help" }, resetEngineButton { "Reset Engine" };
    juce::Label faultLabel;
    std::array<VintageVUMeter, 4> meters; // input left, input right, output left, output right
    TransportView transport;
    std::array<std::unique_ptr<MachinePanel>, params::numMachines> panels;
    juce::TextButton resetButton { "Reset" }, savePatchCardButton { "Save Patch Card" },
        loadPatchCardButton { "Load Patch Card" }, unitButton { "Unit" };
    UnitDialogs unitDialogs { orvelProcessor, *this };
    int shownMachine = -1;
    juce::Component::SafePointer<juce::DialogWindow> helpWindow; // deletes itself when closed
    ResizeButton resizeButton;
    float uiScale = 1.0f;
    bool scaleApplied = false;
    bool fitPending = false;
    int settlingTicks = 0;                 // ticks left in which a move of the new window re-runs the fit
    juce::Point<int> lastScreenPosition;   // where the editor was at the last tick

    // Every parameter's value in its own units, in table order, resolved once.
    std::array<std::atomic<float>*, params::parameters.size()> parameterValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvelEditor)
};

} // namespace orvel::editor
