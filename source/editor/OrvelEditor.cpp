/*
 * Places and paints the panel in fixed base units and stretches the result to the editor's actual
 * size, so layout numbers hold at any scale. The constructor builds the children, attaches them to
 * parameters and then starts the timer; from there tick() moves meter levels, transport state and
 * the current machine into the view. The scale the user picked (uiScale) is kept apart from the
 * size in use, which setUiScale() and fitToDisplay() limit to suit the display. A change of size
 * or of machine ends in layoutControls(), which places the children and the shown panel.
 */
#include "editor/OrvelEditor.h"

#include "core/OrvelProcessor.h"
#include "editor/HelpContainer.h"
#include "editor/Text.h"
#include "unit/UnitRecord.h"

#include <cmath>

namespace orvel::editor
{

namespace
{
// The panel's own colours; the palette shared with the controls is in EditorColours.h.
constexpr juce::uint32 backgroundColour = 0xff161a22;
constexpr juce::uint32 frameColour = 0xff2a3040;
constexpr juce::uint32 headerBandColour = 0xff1c2030;
constexpr juce::uint32 headerLineColour = 0xff3a4252;
constexpr juce::uint32 nameInitialColour = 0xffc8a84e;
constexpr juce::uint32 nameRestColour = 0xffd4c5a9;
constexpr juce::uint32 screwColour = 0xff888888;
constexpr juce::uint32 screwSlotColour = 0xff555555;
constexpr juce::uint32 watermarkColour = 0xff5a6272;
constexpr juce::uint32 faultColour = 0xffff0000;
constexpr juce::uint32 resizeTriangleColour = 0xff807888;
constexpr juce::uint32 helpWindowColour = 0xff161a22;

constexpr int headerHeight = 44;
constexpr float nameplateFontHeight = 22.0f;
constexpr float watermarkFontHeight = 8.0f;
constexpr float faultFontHeight = 12.0f;
// These two are in the editor's own pixels, not base units: an 18 pixel button starting 20 pixels
// from the corner leaves a 2 pixel gap.
constexpr int resizeButtonSize = 18;
constexpr int resizeButtonInset = 20;
constexpr int fitMarginUnits = 6;

const juce::Rectangle<float> transportArea { 60.0f, 48.0f, 776.0f, 280.0f };
// Each centre lies 18 base units in from two edges: 878 is 896 - 18 and 557 is 575 - 18.
constexpr std::array<juce::Point<float>, 4> screwCentres { { { 18, 18 }, { 878, 18 }, { 18, 557 }, { 878, 557 } } };

// Base bounds of the header, meters and patch buttons.
const juce::Rectangle<int> unitBounds { 232, 10, 72, 24 }, qualityBounds { 500, 10, 68, 24 }, modeBounds { 574, 10, 110, 24 },
    faultBounds { 666, 10, 50, 24 }, resetEngineBounds { 726, 10, 100, 24 }, helpBounds { 836, 10, 50, 24 };
// Shares its index order with meterCaptions and the meters array: input left, input right, output
// left, output right.
const std::array<juce::Rectangle<int>, 4> meterBounds { { { 12, 50, 26, 496 }, { 40, 50, 26, 496 }, { 830, 50, 26, 496 }, { 858, 50, 26, 496 } } };
const juce::Rectangle<int> resetBounds { 712, 468, 100, 22 }, savePatchCardBounds { 712, 496, 100, 22 },
    loadPatchCardBounds { 712, 524, 100, 22 };

constexpr std::array<const char*, 4> meterCaptions { "IL", "IR", "OL", "OR" };
// Indexed by size menu item ID minus one, so the order must follow the SizeItem enum.
constexpr std::array<float, 3> sizeMenuScales { 0.75f, 1.0f, 1.5f };

// The size menu ticks Small below this scale, Large above the other.
constexpr float smallBelow = 0.88f, largeAbove = 1.12f;

const char* const makerLine = "made by brimwick";
const char* const addressLine = "brimwick.audio";
const char* const buildLine = "build 1.0  ";

// Item IDs start at 1 because a JUCE combo box reserves 0 for "nothing selected".
void addChoiceItems (juce::ComboBox& box, const params::ParameterSpec& spec)
{
    for (int i = 0; i < spec.numLabels; ++i)
        box.addItem (toJuceString (spec.labels[(size_t) i]), i + 1);
}

// The bounds stay in base units and the transform alone does the scaling, text and mouse area
// included: a 72 by 24 button at scale 1.5 covers 108 by 36.
void place (juce::Component& child, juce::Rectangle<int> baseBounds, const juce::AffineTransform& scale)
{
    child.setTransform ({});
    child.setBounds (baseBounds);
    child.setTransform (scale);
}
} // namespace

//==============================================================================
OrvelEditor::OrvelEditor (OrvelProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit)
    , orvelProcessor (processorToEdit)
{
    setLookAndFeel (&lookAndFeel);
    // Top-level windows such as the help window have no parent here to inherit a look from, so
    // they fall back on the default.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // This already runs resized() and layoutControls(), before any panel exists; shownMachine is
    // still -1, which keeps that pass away from the panels.
    setUiScale (1.0f);
    // Only the size menu resizes the editor, so the panel keeps its proportions.
    setResizable (false, false);

    addAndMakeVisible (resizeButton);
    resizeButton.onClick = [this] { showSizeMenu(); };

    auto& parameters = orvelProcessor.getParameters();

    // A combo-box attachment maps by item index, so the items come first.
    addChoiceItems (modeBox, params::parameters[(size_t) params::tapeModeIndex]);
    addAndMakeVisible (modeBox);
    // The attachments are declared after the boxes in the class, so they are destroyed first and
    // never outlive the box they listen to.
    modeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "tapeMode", modeBox);

    addChoiceItems (qualityBox, params::parameters[(size_t) params::qualityIndex]);
    addAndMakeVisible (qualityBox);
    qualityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (parameters, "quality", qualityBox);

    addAndMakeVisible (helpButton);
    helpButton.onClick = [this] { showHelp(); };
    addAndMakeVisible (resetEngineButton);
    resetEngineButton.onClick = [this] { orvelProcessor.resetEngine(); };

    faultLabel.setText ("FAULT", juce::dontSendNotification);
    faultLabel.setFont (juce::Font (faultFontHeight, juce::Font::bold));
    faultLabel.setColour (juce::Label::textColourId, juce::Colour (faultColour));
    // Added without being made visible: tick() shows it while the processor reports a fault.
    addChildComponent (faultLabel);

    for (size_t i = 0; i < meters.size(); ++i)
    {
        meters[i].setLabel (meterCaptions[i]);
        addAndMakeVisible (meters[i]);
    }

    // The panels of all machines live side by side as children of the editor; showPanelOf() below
    // leaves one of them visible.
    for (int machine = 0; machine < params::numMachines; ++machine)
        panels[(size_t) machine] = std::make_unique<MachinePanel> (machine, *this, parameters);

    // The slots follow the parameter table's order, which valueOf() relies on when it indexes
    // them. Every ID in the table must exist in the parameter state, since getRawParameterValue()
    // returns null for an unknown one and valueOf() loads through the pointer unchecked.
    for (size_t i = 0; i < params::parameters.size(); ++i)
        parameterValues[i] = parameters.getRawParameterValue (toJuceString (params::parameters[i].id));

    addAndMakeVisible (resetButton);
    resetButton.onClick = [this] { orvelProcessor.resetCurrentMachine(); };
    addAndMakeVisible (savePatchCardButton);
    savePatchCardButton.onClick = [this] { unitDialogs.savePatchCardDialog(); };
    addAndMakeVisible (loadPatchCardButton);
    loadPatchCardButton.onClick = [this] { unitDialogs.loadPatchCardDialog(); };
    addAndMakeVisible (unitButton);
    unitButton.onClick = [this] { unitDialogs.showUnitMenu (unitButton); };

    // Needs every panel built, as it goes through all of them. Calling it here puts the right
    // knobs in place before the first tick.
    showPanelOf (currentMachine());
    startTimer (tickMilliseconds);
}

OrvelEditor::~OrvelEditor()
{
    stopTimer();
    // The help window is not a child of the editor, so it has to be deleted by hand, and before
    // the look and feel it may draw with. If it was already closed the pointer is null and the
    // delete does nothing.
    delete helpWindow.getComponent();

    // Nothing may draw with the look and feel once it is gone; another editor may have made
    // its own the default since.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // lookAndFeel is a member and dies before the Component base class, which must not keep
    // pointing to it.
    setLookAndFeel (nullptr);
}

//==============================================================================
void OrvelEditor::paint (juce::Graphics& g)
{
    // From here on all drawing is in base units. The axes scale separately because width and
    // height are rounded to whole pixels: at 75 % the editor is 672 by 431, giving 0.75 across and
    // about 0.7496 down.
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / baseWidth, (float) getHeight() / baseHeight));

    g.fillAll (juce::Colour (backgroundColour));

    g.setColour (juce::Colour (frameColour));
    g.drawRect (juce::Rectangle<float> (4.0f, 4.0f, 888.0f, 567.0f), 2.0f);

    g.setColour (juce::Colour (headerBandColour));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) baseWidth, (float) headerHeight));
    g.setColour (juce::Colour (headerLineColour));
    g.drawLine (0.0f, (float) headerHeight, (float) baseWidth, (float) headerHeight, 1.0f);

    paintNameplate (g);

    // The tape type comes from the cassette's parameter whichever machine is current.
    transport.draw (g, transportArea, currentMachine(), valueOf (params::cassette, params::Control::tapeType));

    for (const auto centre : screwCentres)
    {
        g.setColour (juce::Colour (screwColour));
        g.fillEllipse (centre.x - 5.0f, centre.y - 5.0f, 10.0f, 10.0f);
        g.setColour (juce::Colour (screwSlotColour));
        g.drawLine (centre.x - 3.0f, centre.y - 3.0f, centre.x + 3.0f, centre.y + 3.0f, 1.0f);
        g.drawLine (centre.x - 3.0f, centre.y + 3.0f, centre.x + 3.0f, centre.y - 3.0f, 1.0f);
    }

    paintWatermark (g);
}

void OrvelEditor::paintNameplate (juce::Graphics& g) const
{
    // The product name with its initial in a brighter gold, centred as one block.
    const juce::String initial ("O"), rest ("rvel");
    const juce::Font font (nameplateFontHeight, juce::Font::bold);
    const auto w1 = font.getStringWidthFloat (initial);
    const auto w2 = font.getStringWidthFloat (rest);
    // The 2 is the gap between the two parts. With widths of 18 and 50 the block is 70 wide and
    // starts at (896 - 70) / 2 = 413, and the rest follows at 433.
    const auto x = (int) ((baseWidth - (w1 + w2 + 2.0f)) / 2.0f);

    g.setFont (font);
    g.setColour (juce::Colour (nameInitialColour));
    // The box is slightly wider than the measured text, so rounding to whole units does not make
    // drawText() shorten it with an ellipsis.
    g.drawText (initial, x, 4, (int) (w1 + 2.0f), 28, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (nameRestColour));
    g.drawText (rest, (int) ((float) x + w1 + 2.0f), 4, (int) (w2 + 4.0f), 28, juce::Justification::centredLeft, true);
}

void OrvelEditor::paintWatermark (juce::Graphics& g) const
{
    g.setFont (juce::Font (watermarkFontHeight));
    g.setColour (juce::Colour (watermarkColour));

    const juce::String lines[] { makerLine, addressLine, buildLine + juce::String (formatSerial (orvelProcessor.getSerial())) };
    int top = 5;

    // The lines start at 5, 16 and 27; the last ends at 39, inside the 44 unit header.
    for (const auto& line : lines)
    {
        g.drawText (line, 36, top, 190, 12, juce::Justification::centredLeft, true);
        top += 11;
    }
}

void OrvelEditor::resized()
{
    layoutControls();
}

void OrvelEditor::layoutControls()
{
    const auto scale = juce::AffineTransform::scale ((float) getWidth() / baseWidth, (float) getHeight() / baseHeight);

    place (unitButton, unitBounds, scale);
    place (qualityBox, qualityBounds, scale);
    place (modeBox, modeBounds, scale);
    place (faultLabel, faultBounds, scale);
    place (resetEngineButton, resetEngineBounds, scale);
    place (helpButton, helpBounds, scale);

    for (size_t i = 0; i < meters.size(); ++i)
        place (meters[i], meterBounds[i], scale);

    place (resetButton, resetBounds, scale);
    place (savePatchCardButton, savePatchCardBounds, scale);
    place (loadPatchCardButton, loadPatchCardBounds, scale);

    // Only the shown panel is placed. A hidden one may keep the bounds of an older scale until
    // showPanelOf() selects it and lays it out again.
    if (shownMachine >= 0)
        panels[(size_t) shownMachine]->layout (scale);

    // The triangle stays its own size in the corner, whatever the scale.
    resizeButton.setTransform ({});
    resizeButton.setBounds (getWidth() - resizeButtonInset, getHeight() - resizeButtonInset, resizeButtonSize, resizeButtonSize);
    // The knobs join the editor after this button and would otherwise lie above it; false leaves
    // the keyboard focus alone.
    resizeButton.toFront (false);
}

//==============================================================================
float OrvelEditor::largestScaleFor (juce::Rectangle<int> userArea, float kx, float ky) noexcept
{
    // The tighter direction decides. For a user area of 1920 by 1040 at kx = ky = 1, the width
    // allows 1920 * 0.9 / 896 = 1.93 and the height 1040 * 0.9 / 575 = 1.63, so the result is
    // 1.63.
    return std::min ((float) userArea.getWidth() / kx * displayShare / baseWidth,
                     (float) userArea.getHeight() / ky * displayShare / baseHeight);
}

OrvelEditor::Placement OrvelEditor::findPlacement() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto screen = getScreenBounds();

    Placement placement;
    placement.display = displays.getDisplayForRect (screen);

    // No display may match the rectangle, for instance while the editor is not yet on screen; the
    // first one then serves. With no displays at all the pointer stays null, and callers must
    // check it.
    if (placement.display == nullptr && ! displays.displays.isEmpty())
        placement.display = &displays.displays.getReference (0);

    if (placement.display == nullptr)
        return placement;

    // The editor's size on screen against its own: the host's and the display's scaling.
    const auto displayScale = placement.display->scale > 0.0 ? (float) placement.display->scale : 1.0f;
    // An editor 896 wide that covers 1792 on screen gives kx = 2. Without a size yet, as in the
    // constructor's first setUiScale(), there is no ratio to take, so the display's own scale is
    // used.
    placement.kx = screen.getWidth() > 0 && getWidth() > 0 ? (float) screen.getWidth() / (float) getWidth() : displayScale;
    placement.ky = screen.getHeight() > 0 && getHeight() > 0 ? (float) screen.getHeight() / (float) getHeight() : displayScale;
    return placement;
}

void OrvelEditor::setUiScale (float scale)
{
    // Keeps the choice as made, before any limit, so the size menu still ticks Large when the
    // display allows less than 150 %.
    uiScale = scale;
    auto applied = scale;

    // The outer max lets smallestScale win on a tiny display, even if the editor then exceeds its
    // share.
    if (const auto placement = findPlacement(); placement.display != nullptr)
        applied = std::max (smallestScale, std::min (scale, largestScaleFor (placement.display->userArea, placement.kx, placement.ky)));

    setSize (juce::roundToInt (baseWidth * applied), juce::roundToInt (baseHeight * applied));
    // The limit above looks at the display's size, not at where the editor sits on it; the next
    // tick checks that in fitToDisplay().
    fitPending = true;
}

void OrvelEditor::fitToDisplay()
{
    // Without a window peer the screen position means nothing yet. Returning before the flag is
    // cleared keeps the request alive for a later tick.
    if (! fitPending || getPeer() == nullptr || getWidth() <= 0)
        return;

    fitPending = false;
    const auto placement = findPlacement();

    if (placement.display == nullptr)
        return;

    // Shrink an editor that opened too near the display's bottom-right corner to fit inside it.
    const auto screen = getScreenPosition();
    const auto& userArea = placement.display->userArea;
    // Dividing by kx turns screen distance into the editor's own units. With the user area ending
    // at 1920, the editor at x = 1200 and kx = 1, 720 - 6 = 714 units remain, so an editor 896
    // wide gets f = 0.797 if the height allows it.
    const auto spaceRight = (float) (userArea.getRight() - screen.x) / placement.kx - fitMarginUnits;
    const auto spaceBelow = (float) (userArea.getBottom() - screen.y) / placement.ky - fitMarginUnits;

    // The top-left corner is at or beyond the margin, so no size would fit and the editor keeps
    // the one it has.
    if (spaceRight <= 0.0f || spaceBelow <= 0.0f)
        return;

    // f is relative to the current size, not to the base size. The 1.0 means this step can only
    // shrink the editor.
    const auto f = std::max (smallestScale, std::min ({ spaceRight / (float) getWidth(), spaceBelow / (float) getHeight(), 1.0f }));

    // The threshold skips a resize that would amount to rounding. uiScale is left alone, so the
    // menu's tick does not move.
    if (f < 0.999f)
        setSize (juce::roundToInt (f * (float) getWidth()), juce::roundToInt (f * (float) getHeight()));
}

juce::PopupMenu OrvelEditor::makeSizeMenu (float scale)
{
    juce::PopupMenu menu;
    // The three conditions exclude each other, so one item is ticked; a scale equal to either
    // limit counts as Medium.
    menu.addItem (small, "Small (75%)", true, scale < smallBelow);
    menu.addItem (medium, "Medium (100%)", true, scale >= smallBelow && scale <= largeAbove);
    menu.addItem (large, "Large (150%)", true, scale > largeAbove);
    return menu;
}

void OrvelEditor::showSizeMenu()
{
    auto menu = makeSizeMenu (uiScale);
    menu.setLookAndFeel (&lookAndFeel);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&resizeButton),
                        [editor = juce::Component::SafePointer<OrvelEditor> (this)] (int result) {
                            // The menu answers later, when the editor may already be gone, hence
                            // the safe pointer. Dismissing the menu gives 0, which the range check
                            // drops; Large gives 3 - 1 = 2, the 1.5 entry.
                            if (editor != nullptr && result >= small && result <= large)
                                editor->setUiScale (sizeMenuScales[(size_t) (result - small)]);
                        });
}

void OrvelEditor::showHelp()
{
    delete helpWindow.getComponent();

    juce::DialogWindow::LaunchOptions options;
    // The window takes ownership of the content and deletes it with itself.
    options.content.setOwned (new HelpContainer());
    options.dialogTitle = "Orvel Help";
    options.dialogBackgroundColour = juce::Colour (helpWindowColour);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    helpWindow = options.launchAsync();

    // The manual's window is taller than some displays: it never reaches past the user area.
    if (helpWindow != nullptr)
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (helpWindow->getScreenBounds()))
            helpWindow->setBounds (helpWindow->getBounds().constrainedWithin (display->userArea));
}

//==============================================================================
int OrvelEditor::currentMachine() const noexcept
{
    // The result indexes panels directly, so an out-of-range value is pulled to the nearest valid
    // machine.
    return juce::jlimit (0, params::numMachines - 1, orvelProcessor.getDisplay().currentMachine());
}

void OrvelEditor::tick()
{
    // Once on screen, the size is limited by the display the editor actually opened on.
    if (! scaleApplied && getPeer() != nullptr && getWidth() > 0)
    {
        // Runs once, on the first tick with a window. setUiScale() leaves fitPending set, so the
        // fitToDisplay() call below acts in this same tick; the position is stored so that the
        // settling ticks have something to compare with.
        scaleApplied = true;
        settlingTicks = settlingTickCount;
        lastScreenPosition = getScreenPosition();
        setUiScale (uiScale);
    }
    else if (settlingTicks > 0)
    {
        // A view embedded in a host's window learns where it is only after the window system has
        // placed it, often a few ticks after it first shows: while the new window settles, a move
        // checks the fit again. Later moves are the user's and never resize the editor.
        --settlingTicks;

        if (const auto position = getScreenPosition(); position != lastScreenPosition)
        {
            lastScreenPosition = position;
            fitPending = true;
        }
    }

    // Comes after both branches so that a fit requested in this tick is handled at once; when
    // nothing is pending it returns immediately.
    fitToDisplay();
    updateMeters();
    faultLabel.setVisible (orvelProcessor.getDisplay().isFaulted());
    updateTransport();

    // Switching only on a change avoids laying out the whole editor on every tick.
    if (const auto machine = currentMachine(); machine != shownMachine)
        showPanelOf (machine);

    repaint();
}

void OrvelEditor::updateMeters()
{
    // One reading feeds all four meters. Channel 1, for example, goes to meters 1 (input right)
    // and 3 (output right).
    const auto levels = orvelProcessor.getDisplay().takeLevels();

    for (size_t channel = 0; channel < 2; ++channel)
    {
        meters[channel].setPeakDb (levels.inPeakDb[channel]);
        meters[channel].setRms (levels.inRms[channel]);
        meters[2 + channel].setPeakDb (levels.outPeakDb[channel]);
        meters[2 + channel].setRms (levels.outRms[channel]);
    }
}

float OrvelEditor::valueOf (int machine, params::Control control) const noexcept
{
    const auto index = params::parameterIndex (machine, control);
    // A negative index means the machine has no such control. The 0 then reads as "off" for a
    // switch, as with bypass in updateTransport().
    return index >= 0 ? parameterValues[(size_t) index]->load() : 0.0f;
}

void OrvelEditor::updateTransport()
{
    using params::Control;
    const auto machine = currentMachine();
    const auto& display = orvelProcessor.getDisplay();

    TransportInput input;
    input.playing = display.isHostPlaying();
    input.timeSeconds = display.hostTimeSeconds();
    input.bypassed = valueOf (machine, Control::bypass) > 0.5f;
    input.speedFactor = TransportView::speedFactor (machine, valueOf (machine, Control::speed), valueOf (machine, Control::pitch));
    transport.updateTransport (input);
}

void OrvelEditor::showPanelOf (int machine)
{
    for (auto& panel : panels)
        panel->setVisible (panel->getMachine() == machine);

    // Must be set before layoutControls(), which places the panel this index names.
    shownMachine = machine;
    layoutControls();
}

//==============================================================================
void OrvelEditor::ResizeButton::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void OrvelEditor::ResizeButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void OrvelEditor::ResizeButton::mouseUp (const juce::MouseEvent&)
{
    // Calling an empty std::function throws, so a button without a handler ignores the click.
    if (onClick)
        onClick();
}

void OrvelEditor::ResizeButton::paint (juce::Graphics& g)
{
    // For the 18 pixel button both values are 14 + 2 = 16, so the triangle has its right angle at
    // (16, 16) and its long side facing the panel. The max keeps the coordinates from going
    // negative on a very small button.
    const auto right = (float) std::max (getWidth() - 4, 0) + 2.0f;
    const auto bottom = (float) std::max (getHeight() - 4, 0) + 2.0f;

    juce::Path triangle;
    triangle.addTriangle (right, 2.0f, right, bottom, 2.0f, bottom);
    g.setColour (juce::Colour (resizeTriangleColour));
    g.fillPath (triangle);
}

} // namespace orvel::editor
