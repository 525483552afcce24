/*
 * Paints the editor's buttons, toggles, alert boxes, popup menus, combo boxes, vertical sliders
 * and knobs in one vintage style, through methods the JUCE framework calls. Shapes are layered
 * from back to front, so the order of the drawing calls is part of the result. The small helpers
 * at the top do the circle and gradient work; a gradient helper only sets the fill on the
 * Graphics, and the shape drawn next uses it. Alerts take two steps that share a window property:
 * createAlertWindow stores the message there, and drawAlertBox reads it back to lay out the text
 * itself.
 */
#include "editor/VintageLookAndFeel.h"

#include "editor/EditorColours.h"

#include <cmath>

namespace orvel::editor
{

namespace
{
    namespace c = colours;

    // Black and white are used here with their alpha replaced, as shadows and highlights over
    // whatever lies beneath.
    constexpr juce::uint32 white = 0xffffffff;
    constexpr juce::uint32 black = 0xff000000;
    constexpr float pi = juce::MathConstants<float>::pi;

    // A point at angle theta (clockwise from straight up) and radius rho around (cx, cy).
    juce::Point<float> polar (float cx, float cy, float rho, float theta)
    {
        // Screen y grows downwards, hence the minus: theta 0 gives (cx, cy - rho) and theta pi/2
        // gives (cx + rho, cy). JUCE measures rotary slider angles the same way, so they can be
        // passed in unchanged.
        return { cx + rho * std::sin (theta), cy - rho * std::cos (theta) };
    }

    void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
    {
        g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
    }

    void radialLine (juce::Graphics& g, float cx, float cy, float fromRadius, float toRadius, float theta, float thickness)
    {
        // Uses the colour or gradient already set on g; the caller sets it first.
        const auto a = polar (cx, cy, fromRadius, theta);
        const auto b = polar (cx, cy, toRadius, theta);
        g.drawLine (a.x, a.y, b.x, b.y, thickness);
    }

    void linearGradient (juce::Graphics& g, juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
    {
        // Beyond the two points the end colours continue unchanged, so a shape may be larger than
        // the span of its gradient.
        g.setGradientFill (juce::ColourGradient (c1, x1, y1, c2, x2, y2, false));
    }

    void radialGradient (juce::Graphics& g, juce::Colour c1, float x1, float y1, juce::Colour c2, float x2, float y2)
    {
        // The first point is the centre, and the distance to the second is the radius. The
        // direction of the second point makes no difference.
        g.setGradientFill (juce::ColourGradient (c1, x1, y1, c2, x2, y2, true));
    }
} // namespace

VintageLookAndFeel::VintageLookAndFeel()
{
    // These colours reach code that looks them up by ID, such as findColour in drawButtonText and
    // the drawing inherited from JUCE. Many shapes below take their colours straight from the
    // constants, so a change of palette may have to be made in both places.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (c::panelGrey));
    setColour (juce::Label::textColourId, juce::Colour (c::paleText));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff3a3a3a));
    setColour (juce::ComboBox::textColourId, juce::Colour (c::paleText));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (c::midGrey));
    setColour (juce::TextButton::buttonColourId, juce::Colour (c::buttonGreen));
    setColour (juce::TextButton::textColourOffId, juce::Colour (c::cream));
    setColour (juce::ToggleButton::textColourId, juce::Colour (c::paleText));
    setColour (juce::ToggleButton::tickColourId, juce::Colour (c::ledGreen));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (c::popupGrey));
    setColour (juce::PopupMenu::textColourId, juce::Colour (c::paleText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (c::buttonGreen));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (c::cream));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (c::midGrey));
}

//==============================================================================
// Button

void VintageLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                               bool highlighted, bool down)
{
    // Pressed takes precedence over hovered, so a held button keeps the stronger lift.
    const auto base = down ? background.brighter (0.15f) : (highlighted ? background.brighter (0.06f) : background);
    // The body is inset by 1 unit on each side, and the clamp keeps a tiny button from getting a
    // negative size. A button of 80 by 24 gives 78 by 22.
    const auto w = (float) juce::jmax (button.getWidth() - 2, 0);
    const auto h = (float) juce::jmax (button.getHeight() - 2, 0);

    // The shadow has the body's size but sits 1.5 units lower. It is painted first, so the body
    // covers it except for a strip along the bottom.
    g.setColour (c::withAlphaByte (black, 64));
    g.fillRoundedRectangle (1.0f, 2.5f, w, h, 3.0f);

    // Pressing turns the shading over: darker at the top looks sunk, lighter at the top looks
    // raised.
    if (down)
        linearGradient (g, base.darker (0.05f), 1.0f, 1.0f, base.brighter (0.02f), 1.0f, h + 1.0f);
    else
        linearGradient (g, base.brighter (0.12f), 1.0f, 1.0f, base.darker (0.12f), 1.0f, h + 1.0f);
    g.fillRoundedRectangle (1.0f, 1.0f, w, h, 3.0f);

    // True from w above 6, which is where the width w - 6 of the line below becomes positive.
    if (w - 2.0f > 4.0f)
    {
        g.setColour (juce::Colour (white).withAlpha (down ? 0.02f : 0.07f));
        g.fillRect (4.0f, 2.0f, w - 6.0f, 1.0f);
    }

    g.setColour (juce::Colour (c::midGrey).darker (0.2f));
    g.drawRoundedRectangle (1.0f, 1.0f, w, h, 3.0f, 1.0f);
}

void VintageLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const int width = button.getWidth();
    const int height = button.getHeight();
    // Wider buttons get a margin that grows with their smaller side but is capped by the font. At
    // 100 by 24 with a font height of 13, it is the smaller of 24 / 4 + 2 = 8 and 7, so 7, which
    // leaves 86 for the text.
    const int indent = width <= 35 ? 2
                                   : juce::jmin (juce::jmin (width, height) / 4 + 2, (int) (0.6f * font.getHeight()));
    const int vIndent = juce::jmin (4, juce::roundToInt (0.3f * (float) height));

    // Skipped when the margins use up the width. The final 1 keeps the label on one line, squeezed
    // or shortened if it does not fit.
    if (width - 2 * indent > 0)
        g.drawFittedText (button.getButtonText(), indent, vIndent, width - 2 * indent, height - 2 * vIndent,
                          juce::Justification::centred, 1);
}

void VintageLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto height = (float) button.getHeight();
    // Top edge of the 10-unit LED, centred in the height: 24 gives 7, so the LED runs from 7 to 17
    // around 12.
    const auto d = height / 2.0f - 5.0f;
    const auto led = juce::Colour (c::ledGreen);

    // The dark disc is 1 unit larger all round than the LED, and so remains as its socket.
    g.setColour (juce::Colour (c::dark));
    g.fillEllipse (4.0f, d - 1.0f, 12.0f, 12.0f);

    if (button.getToggleState())
    {
        // The glow fades over 10 units but is filled to a radius of 8, so about a fifth of its
        // strength is left at the edge. The cast selects the byte version of withAlpha; the float
        // version expects 0 to 1.
        radialGradient (g, led.withAlpha ((juce::uint8) 76), 10.0f, d + 5.0f, juce::Colour (0x00000000u), 10.0f, d + 15.0f);
        g.fillEllipse (2.0f, d - 3.0f, 16.0f, 16.0f);

        linearGradient (g, led.brighter (0.3f), 5.0f, d, led.darker (0.1f), 15.0f, d + 10.0f);
        g.fillEllipse (5.0f, d, 10.0f, 10.0f);

        g.setColour (c::withAlphaByte (white, 128));
        g.fillEllipse (7.5f, d + 2.0f, 3.0f, 2.5f);
    }
    else
    {
        linearGradient (g, juce::Colour (0xff2a3a2c), 5.0f, d, juce::Colour (0xff1e2a1f), 15.0f, d + 10.0f);
        g.fillEllipse (5.0f, d, 10.0f, 10.0f);
    }

    // The outline comes last so that it frames the lit and the unlit LED alike.
    g.setColour (juce::Colour (0xff4a4a4a));
    g.drawEllipse (5.0f, d, 10.0f, 10.0f, 0.6f);

    g.setColour (juce::Colour (c::paleText));
    g.setFont (11.0f);
    // The label starts at 21, clear of the glow that ends at 18. The last argument turns off the
    // ellipsis for text that is too long.
    g.drawText (button.getButtonText(), juce::Rectangle<float> (21.0f, 0.0f, juce::jmax ((float) button.getWidth() - 21.0f, 0.0f), height),
                juce::Justification::centredLeft, false);
}

//==============================================================================
// AlertWindow

juce::AlertWindow* VintageLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                          const juce::String& button1, const juce::String& button2,
                                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                                          int numButtons, juce::Component* associatedComponent)
{
    // The V2 window, not LookAndFeel_V4's, which is already enlarged: the enlargement happens once.
    auto* window = juce::LookAndFeel_V2::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                            associatedComponent);

    // Adds 25 on each side, 50 to the width and to the height, and keeps the window centred: 400
    // by 150 at (300, 200) becomes 450 by 200 at (275, 175).
    window->setBounds (window->getBounds().expanded (25));

    // Children are placed relative to the window's top left corner, which has just moved. 25 to
    // the right keeps the buttons centred in the wider window. 40 down takes up most of the 50
    // added, so the space below them grows by 10.
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            button->setBounds (button->getBounds() + juce::Point<int> (25, 40));

    // drawAlertBox receives the window but not the message, so the text travels with the window as
    // a property.
    window->getProperties().set (alertBodyProperty, message);
    return window;
}

void VintageLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                                       juce::TextLayout& textLayout)
{
    const auto width = (float) window.getWidth();
    const auto height = (float) window.getHeight();

    linearGradient (g, juce::Colour (c::popupGrey).brighter (0.08f), 0.0f, 0.0f, juce::Colour (c::panelGrey), 0.0f, height);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 6.0f);

    g.setColour (c::withAlphaByte (c::brass, 128));
    // The outline is drawn half a unit in, so that its outer half is not cut off at the window's
    // edge.
    g.drawRoundedRectangle (0.5f, 0.5f, width - 1.0f, height - 1.0f, 6.0f, 1.5f);

    if (width > 12.0f)
    {
        g.setColour (c::withAlphaByte (white, 10));
        g.fillRect (6.0f, 2.0f, width - 12.0f, 1.0f);
    }

    // The brass line lies 2 units above the title and leaves 16 free at both sides, hence the test
    // for more than 32.
    if (width > 32.0f)
    {
        g.setColour (c::withAlphaByte (c::brass, 64));
        g.fillRect (16.0f, (float) textArea.getY() + 8.0f, width - 32.0f, 1.0f);
    }

    const auto titleFont = getAlertWindowTitleFont();
    // The title takes its font height plus 4, or less if the area is short. In an area 120 high
    // with the 15-unit font, that is 19.
    const auto th = juce::jmin ((float) textArea.getHeight() - 10.0f, titleFont.getHeight() + 4.0f);

    g.setFont (titleFont);
    g.setColour (juce::Colour (c::gold));
    g.drawText (window.getName(), juce::Rectangle<float> (16.0f, (float) textArea.getY() + 10.0f, width - 32.0f, th),
                juce::Justification::centred, true);

    // Empty for a window that did not come through createAlertWindow; such a window gets the frame
    // and the title only.
    const auto body = window.getProperties()[alertBodyProperty].toString();

    if (body.isNotEmpty())
    {
        // What remains below the title. Continuing with 120 and 19, u is 91 and the gap 6, so the
        // message starts 35 below the top of the area and has 85 in height. The gap shrinks with u
        // when less than 6 is left.
        const auto u = (float) textArea.getHeight() - 10.0f - th;
        const auto gap = juce::jmin (u, 6.0f);

        g.setFont (getAlertWindowMessageFont());
        g.setColour (juce::Colour (c::paleText));
        // Allows up to 14 lines and squeezes the text if it needs more room.
        g.drawFittedText (body,
                          juce::Rectangle<int> (16, (int) ((float) textArea.getY() + 10.0f + th + gap),
                                                (int) (width - 32.0f), (int) (u - gap)),
                          juce::Justification::centred, 14);
    }

    // The framework draws this layout after the box: a single transparent space leaves nothing of it.
    juce::AttributedString blank;
    blank.append (" ", getAlertWindowMessageFont(), juce::Colours::transparentBlack);
    // The layout belongs to the caller and is changed in place. Left as it was, it would put the
    // message on top of the text just drawn.
    textLayout.createLayout (blank, juce::jmax (width, 1.0f));
}

int VintageLookAndFeel::getAlertWindowButtonHeight()
{
    return 32;
}

juce::Font VintageLookAndFeel::getAlertWindowTitleFont()
{
    // This height also sets where the message starts, since drawAlertBox measures the title with
    // this font.
    return juce::Font (15.0f, juce::Font::bold);
}

juce::Font VintageLookAndFeel::getAlertWindowMessageFont()
{
    return juce::Font (12.5f, juce::Font::plain);
}

juce::Font VintageLookAndFeel::getAlertWindowFont()
{
    return juce::Font (12.5f, juce::Font::plain);
}

//==============================================================================
// PopupMenu

void VintageLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width;
    const auto h = (float) height;

    linearGradient (g, juce::Colour (c::popupGrey).brighter (0.05f), 0.0f, 0.0f, juce::Colour (c::panelGrey), 0.0f, h);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    g.setColour (c::withAlphaByte (c::brass, 128));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 4.0f, 1.0f);

    if (width > 8)
    {
        g.setColour (c::withAlphaByte (white, 10));
        g.fillRect (4.0f, 1.0f, w - 8.0f, 1.0f);
    }
}

void VintageLookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                             const juce::PopupMenu::Options&)
{
    // Both entry points paint the same background; the options have no influence.
    drawPopupMenuBackground (g, width, height);
}

void VintageLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                            bool isActive, bool isHighlighted, bool isTicked, bool /*hasSubMenu*/,
                                            const juce::String& text, const juce::String& /*shortcutKeyText*/,
                                            const juce::Drawable* /*icon*/, const juce::Colour* /*textColour*/)
{
    const int x = area.getX();
    const int y = area.getY();
    const int w = area.getWidth();
    const int h = area.getHeight();

    if (isSeparator)
    {
        // The line keeps 8 units clear at both ends, so a row of 16 or less has no room for one.
        if (w > 16)
        {
            g.setColour (c::withAlphaByte (c::midGrey, 76));
            g.fillRect ((float) (x + 8), (float) (y + h / 2), (float) (w - 16), 1.0f);
        }
        return;
    }

    const int ix = x + 2;
    const int iw = juce::jmax (w - 4, 0);
    // The tick column is reserved whether or not the row is ticked, so the texts line up. A row at
    // x 0 and 160 wide gives ix 2, iw 156 and tw 16; its text starts at 22 and is 132 wide.
    const int tw = juce::jmin (iw, 16);

    // A disabled row gets no highlight under the mouse.
    if (isHighlighted && isActive)
    {
        g.setColour (c::withAlphaByte (c::brass, 64));
        g.fillRoundedRectangle ((float) ix, (float) y, (float) iw, (float) h, 3.0f);
    }

    if (isTicked)
    {
        // The tick is scaled to the row. With h 24 and ix 2, m is 12 and e is 6, and the stroke
        // runs from (7, y + 12) down to (9.1, y + 18) and up to (13, y + 6).
        const auto m = (float) juce::jmax (h - 12, 0);
        const auto e = (float) juce::jmax (tw - 10, 0);
        const auto left = (float) ix + 5.0f;
        const auto top = (float) y + 6.0f;

        juce::Path tick;
        tick.startNewSubPath (left, top + m / 2.0f);
        tick.lineTo (left + 0.35f * e, top + m);
        tick.lineTo (left + e, top);

        g.setColour (juce::Colour (c::gold));
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // Disabled is tested first, so a disabled row stays grey even while highlighted.
    const auto textColour = ! isActive ? c::dimGreyText : (isHighlighted ? c::cream : c::gold);
    g.setColour (juce::Colour (textColour));
    g.setFont (getPopupMenuFont());
    g.drawFittedText (text, juce::Rectangle<int> (ix + tw + 4, y, juce::jmax (iw - tw - 8, 0), h),
                      juce::Justification::centredLeft, 1);
}

void VintageLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area, bool isHighlighted,
                                                       const juce::PopupMenu::Item& item, const juce::PopupMenu::Options&)
{
    // Unpacks the item so that rows are painted in one place. The null pointer stands for the
    // item's own text colour, which the painting does not use.
    drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked, item.subMenu != nullptr,
                       item.text, item.shortcutKeyDescription, item.image.get(), nullptr);
}

juce::Font VintageLookAndFeel::getPopupMenuFont()
{
    return juce::Font (13.0f, juce::Font::bold);
}

//==============================================================================
// ComboBox

void VintageLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto w = (float) juce::jmax (width - 2, 0);
    const auto h = (float) juce::jmax (height - 2, 0);

    g.setColour (juce::Colour (c::panelGrey));
    g.fillRoundedRectangle (1.0f, 1.0f, w, h, 3.0f);

    // The same limit as w above 4, where the shadow line's width w - 4 becomes positive.
    if (w - 1.0f > 3.0f)
    {
        g.setColour (c::withAlphaByte (black, 51));
        g.fillRect (3.0f, 2.0f, w - 4.0f, 1.0f);
    }

    g.setColour (c::withAlphaByte (c::midGrey, 178));
    g.drawRoundedRectangle (1.0f, 1.0f, w, h, 3.0f, 1.0f);

    // The arrow is placed from the right edge and the vertical middle. A box 100 wide gets corners
    // at 88 and 95 and a point at 91.5, 4 units lower.
    const auto fw = (float) width;
    const auto midY = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (fw - 12.0f, midY - 2.0f, fw - 5.0f, midY - 2.0f, fw - 8.5f, midY + 2.0f);
    g.setColour (c::withAlphaByte (c::gold, 153));
    g.fillPath (arrow);
}

void VintageLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label ends 14 units before the right edge, 2 short of the arrow that drawComboBox starts
    // at 12. Change the two together.
    label.setBounds (6, 1, box.getWidth() - 20, box.getHeight() - 2);
    label.setFont (juce::Font (9.5f));
    label.setColour (juce::Label::textColourId, juce::Colour (c::paleText));
}

//==============================================================================
// Slider

void VintageLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                           juce::Slider& slider)
{
    // Only the plain vertical style has its own drawing; the others keep JUCE's.
    if (style != juce::Slider::LinearVertical)
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto inner = (float) juce::jmax (width - 4, 0);
    // Centres the 4-unit slot: a width of 40 gives inner 36 and x0 at x + 18, so the slot runs
    // from 18 to 22 around 20.
    const auto x0 = (float) x + 2.0f + inner / 2.0f - 2.0f;
    const juce::Rectangle<float> slot (x0, (float) y + 2.0f, 4.0f, (float) juce::jmax (height - 4, 0));

    g.setColour (juce::Colour (0xff444444).darker (0.15f));
    g.fillRoundedRectangle (slot, 2.0f);
    g.setColour (c::withAlphaByte (black, 64));
    g.drawRoundedRectangle (slot, 2.0f, 1.0f);

    // The thumb is at most 24 wide and narrows with the slider. It is 16 high and centred on
    // sliderPos, which already is a y coordinate and not a value.
    const auto tw = juce::jmin (inner, 24.0f);
    const auto left = (float) x + 2.0f + (inner - tw) / 2.0f;
    const auto top = sliderPos - 8.0f;
    const juce::Rectangle<float> thumb (left, top, tw, 16.0f);

    g.setColour (c::withAlphaByte (black, 64));
    g.fillRoundedRectangle (thumb.translated (0.0f, 1.2f), 3.0f);

    auto face = juce::Colour (0xff484848);
    if (slider.isMouseOverOrDragging())
        face = face.brighter (0.08f);

    linearGradient (g, face.brighter (0.12f), 0.0f, top, face.darker (0.12f), 0.0f, top + 16.0f);
    g.fillRoundedRectangle (thumb, 3.0f);

    g.setColour (c::withAlphaByte (c::midGrey, 204));
    g.drawRoundedRectangle (thumb, 3.0f, 1.0f);

    if (tw > 6.0f)
    {
        g.setColour (c::withAlphaByte (c::gold, 153));
        // The mark is 1 unit thick and starts 7.5 below the top of the thumb, so its middle lies
        // exactly on sliderPos.
        g.fillRect (left + 3.0f, top + 7.5f, tw - 6.0f, 1.0f);
    }
}

VintageLookAndFeel::KnobGeometry VintageLookAndFeel::knobGeometry (int x, int y, int width, int height)
{
    // A margin of 6, and 5 more off the radius, make room for the scale, whose longest ticks end
    // at radius + 7. A knob of 60 by 60 at the origin gets its centre at (30, 30) and radius 19.
    // drawRotarySlider takes 8 more off for the pointer, so a side of 38 would leave it no length.
    const auto bw = (float) juce::jmax (width - 12, 0);
    const auto bh = (float) juce::jmax (height - 12, 0);
    return { (float) x + 6.0f + bw / 2.0f, (float) y + 6.0f + bh / 2.0f, juce::jmin (bw, bh) / 2.0f - 5.0f };
}

void VintageLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                           float startAngle, float endAngle, juce::Slider&)
{
    // 1. Geometry and pointer angle.
    const auto geometry = knobGeometry (x, y, width, height);
    const auto cx = geometry.centreX;
    const auto cy = geometry.centreY;
    const auto r = geometry.radius;
    // The position is clamped to the travel. From 1.25 pi to 2.75 pi, a position of 0.5 gives 2
    // pi, straight up.
    const auto a = startAngle + juce::jlimit (0.0f, 1.0f, pos) * (endAngle - startAngle);

    // 2. Soft shadow, falling to the lower right.
    for (int n = 4; n >= 0; --n)
    {
        // The largest and faintest disc comes first: s runs from 6.3 down to 1.5 while alpha rises
        // from 0.04 to 0.2. The overlapping layers add up to a soft edge.
        const auto s = 1.2f * (float) n + 1.5f;
        g.setColour (juce::Colour (black).withAlpha ((float) (5 - n) * 0.04f));
        g.fillEllipse (cx - r - 0.4f * s, cy - r + 0.6f * s, 2.0f * (r + s), 2.0f * (r + s));
    }

    // 3. Knurled rim.
    const auto R = r + 1.5f;
    linearGradient (g, juce::Colour (0xff585858), cx, cy - R, juce::Colour (0xff222222), cx, cy + R);
    fillCircle (g, cx, cy, R);

    // 4. Knurling.
    for (int i = 0; i < 64; ++i)
    {
        // An even number of lines lets dark and light alternate all the way round, with no equal
        // pair where the circle closes.
        const auto theta = (float) i / 64.0f * 2.0f * pi;
        g.setColour (juce::Colour ((i % 2) != 0 ? 0xcc2e2e2eu : 0xcc5a5a5au));
        radialLine (g, cx, cy, r - 0.5f, R, theta, 0.8f);
    }

    // 5. Skirt.
    const auto r2 = r - 2.0f;
    // The gradient ends a little below the skirt, so the lower edge does not quite reach the
    // darkest tone.
    linearGradient (g, juce::Colour (0xff5c5c5c), cx, cy - r2, juce::Colour (0xff2a2a2a), cx, cy + 1.1f * r2);
    fillCircle (g, cx, cy, r2);

    // 6. Brushed lines.
    g.setColour (c::withAlphaByte (white, 5));
    for (int i = 0; i < 36; ++i)
        radialLine (g, cx, cy, 0.15f * r2, 0.92f * r2, (float) i / 36.0f * 2.0f * pi, 0.5f);

    // 7. Cap.
    const auto r3 = r2 - 3.0f;
    linearGradient (g, juce::Colour (0xff4e4e4e), cx - 0.2f * r3, cy - 0.8f * r3, juce::Colour (0xff303030), cx + 0.2f * r3,
                    cy + r3);
    fillCircle (g, cx, cy, r3);
    g.setColour (juce::Colour (0x991c1c1c));
    g.drawEllipse (cx - r3, cy - r3, 2.0f * r3, 2.0f * r3, 0.8f);

    // 8. Moving highlight.
    {
        // The highlight follows the pointer at 0.15 of its angle, so a sweep of 270 degrees turns
        // it by 40.5. Its centre moves at most 0.18 of the cap radius sideways and stays in the
        // upper half.
        const auto h = 0.15f * a + 3.0f * pi / 4.0f;
        const auto hx = cx + 0.18f * r3 * std::sin (h);
        const auto hy = cy + 0.08f * r3 * std::cos (h) - 0.32f * r3;
        const auto q = 0.55f * r3;
        // Fades to white with zero alpha, so that the opacity changes but the colour does not. The
        // circle below has the gradient's radius q and so ends where the fade does.
        radialGradient (g, c::withAlphaByte (white, 36), hx, hy, juce::Colour (0x00ffffffu), hx, hy + q);
        g.fillEllipse (hx - q, hy - q, 2.0f * q, 2.0f * q);
    }

    // 9. Lower shade.
    {
        const auto lx = cx + 0.25f * r3;
        const auto ly = cy + 0.35f * r3;
        radialGradient (g, c::withAlphaByte (black, 15), lx, ly, juce::Colour (0x00000000u), lx - 0.5f * r3, ly - 0.5f * r3);
        // The circle stops at 0.5 of the cap radius while the fade runs to about 0.71, so a faint
        // edge remains.
        fillCircle (g, lx, ly, 0.5f * r3);
    }

    // 10. Scale of twelve ticks.
    for (int i = 0; i < 12; ++i)
    {
        // Dividing by 11 puts the first and last of the twelve ticks exactly on the ends of the
        // travel. The scale depends on the two end angles and not on the position.
        const auto theta = startAngle + (float) i / 11.0f * (endAngle - startAngle);
        const bool major = i == 0 || i == 5 || i == 10 || i == 11;
        g.setColour (juce::Colour (0xff9a9888).withAlpha (major ? 0.85f : 0.35f));
        radialLine (g, cx, cy, R + 2.0f, major ? R + 5.5f : R + 3.5f, theta, major ? 1.5f : 0.8f);
    }

    // 11. Pointer.
    {
        // The tip stays 3 units inside the cap, so the dot of radius 2.5 drawn on it does not
        // cross the edge.
        const auto p = r3 - 3.0f;
        const auto tip = polar (cx, cy, p, a);
        const auto mid = polar (cx, cy, p / 2.0f, a);

        // The wide, faint line goes underneath as a glow; the bright pointer follows, thicker in
        // its inner half.
        g.setColour (c::withAlphaByte (white, 46));
        g.drawLine (cx, cy, tip.x, tip.y, 5.0f);

        g.setColour (c::withAlphaByte (white, 235));
        g.drawLine (cx, cy, mid.x, mid.y, 3.0f);
        g.drawLine (mid.x, mid.y, tip.x, tip.y, 1.8f);
        g.fillEllipse (tip.x - 2.5f, tip.y - 2.5f, 5.0f, 5.0f);
    }

    // 12. Centre screw.
    {
        // Painted after the pointer, so the screw covers the point where it starts.
        const auto s = 0.24f * r3;
        linearGradient (g, juce::Colour (0xff606060), cx - s, cy - s, juce::Colour (0xff343434), cx + s, cy + s);
        fillCircle (g, cx, cy, s);
        g.setColour (juce::Colour (0xff222222));
        g.drawEllipse (cx - s, cy - s, 2.0f * s, 2.0f * s, 0.8f);

        radialGradient (g, c::withAlphaByte (white, 31), cx, cy - 0.6f * s, juce::Colour (0x00ffffffu), cx, cy + 0.3f * s);
        g.fillEllipse (cx - 0.7f * s, cy - 0.8f * s, 1.4f * s, 1.4f * s);

        // A copy of the cross, shifted by half a unit, gives the slots depth; it has to come
        // before the dark cross that partly covers it. Neither depends on the angle, so the screw
        // stands still while the pointer turns.
        g.setColour (c::withAlphaByte (black, 89));
        g.drawLine (cx - 0.6f * s + 0.5f, cy + 0.5f, cx + 0.6f * s + 0.5f, cy + 0.5f, 1.2f);
        g.drawLine (cx + 0.5f, cy - 0.6f * s + 0.5f, cx + 0.5f, cy + 0.6f * s + 0.5f, 1.2f);

        g.setColour (juce::Colour (c::dark));
        g.drawLine (cx - 0.6f * s, cy, cx + 0.6f * s, cy, 1.2f);
        g.drawLine (cx, cy - 0.6f * s, cx, cy + 0.6f * s, 1.2f);
    }
}

} // namespace orvel::editor
