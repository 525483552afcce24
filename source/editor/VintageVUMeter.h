#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel::editor
{

/** One vertical bar meter: peak or RMS level from -60 to +6 dB with its own ballistics, a
    numeric readout, a clip LED that holds for 24 ticks, and a mode legend. A click switches the
    meter between peak and RMS. The editor hands values in; the meter's own 33 ms timer moves the
    bar towards them. */
class VintageVUMeter : public juce::Component
    , private juce::Timer
{
public:
    static constexpr float floorDb = -60.0f;
    static constexpr float ceilingDb = 6.0f;
    static constexpr float clipThresholdDb = -0.1f; // a peak above this lights the clip LED
    static constexpr int clipHoldTicks = 24;
    static constexpr int tickMilliseconds = 33;

    VintageVUMeter();

    void setLabel (const juce::String& caption);

    /** The peak since the last call, in dBFS; a value that is not finite counts as silence. */
    void setPeakDb (float db);

    /** The linear RMS level (1 = full scale); a value that is not finite counts as silence. */
    void setRms (float value);

    /** One step of the ballistics and of the clip hold, then a repaint (the timer's work). */
    void tick();

    bool isRmsMode() const noexcept { return rmsMode; }
    float getDisplayDb() const noexcept { return displayDb; }
    bool isClipLit() const noexcept { return clipHold > 0; }

    /** The readout's text: "-inf" at -59 dB and below, else the level with one decimal. */
    juce::String readoutText() const;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { tick(); }

    juce::String caption;
    bool rmsMode = false;
    float targetDb = floorDb;
    int clipHold = 0;
    float rmsValue = 0.0f;
    float displayDb = floorDb;
};

} // namespace orvel::editor
