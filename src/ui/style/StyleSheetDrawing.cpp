// How the skin draws JUCE's standard widgets. A "component colour" is the widget's own findColour
// (its setting, else the skin's); a "skin colour" comes from the skin's table alone.

#include "ui/style/StyleSheet.h"

#include "ui/style/PaintHelpers.h"
#include "ui/style/TextContrast.h"

#include <cmath>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;

/** Buttons and labels this small show no text (or nothing at all). */
constexpr int minTextButtonSide = 12, minLabelWidth = 10;

/** Width of every scroll bar. */
constexpr int scrollbarWidth = 10;

// The cast selects the overload that takes 0 to 255; the other one takes a share from 0 to 1.
// Values above 255 would wrap round.
Colour alpha (Colour c, int a) { return c.withAlpha ((juce::uint8) a); }

/** Each channel of a colour scaled by 5/7 (the darkened 0.4 step, as a float factor). */
Colour scaledChannels (Colour c)
{
    // The fraction is cut off, not rounded: a channel of 200 becomes 142. Alpha is passed on
    // unchanged.
    constexpr float k = StyleSheet::menuGroundDarkening;
    return Colour ((juce::uint8) (c.getRed() * k), (juce::uint8) (c.getGreen() * k), (juce::uint8) (c.getBlue() * k), c.getAlpha());
}

/** The see-through well a combo box paints over its parent. */
Colour comboBoxWellColour (const juce::ComboBox& box) { return alpha (box.findColour (skinColour34), 0xa8); }

/** What a combo box's text lies on: its well blended over the ground under the box. */
Colour comboBoxWell (const juce::ComboBox& box)
{
    // The well's alpha of 0xa8 is about 66 %, so a third of the ground still shows through. The
    // ground is made opaque first so that the result is a solid colour text can be measured
    // against.
    return groundUnder (box).withAlpha (1.0f).overlaidWith (comboBoxWellColour (box));
}

/** A title bar's minimise, maximise or close button: its sign on the bar's own colour, the two
    swapped while hovered. The sign is given as centre lines in a unit square, stroked at paint
    time: never thinner than signStroke pixels, so that its core shows its full colour rather than
    only an edge blended into the bar. */
class TitleBarButton : public juce::Button
{
public:
    // The toggled shape is drawn while the button's toggle state is on. A button without a second
    // state is given the same shape twice.
    TitleBarButton (const juce::String& name, Colour signColour, juce::Path normal, juce::Path toggled)
        : juce::Button (name), sign (signColour), normalShape (std::move (normal)), toggledShape (std::move (toggled))
    {
    }

    /** The thinnest a sign's lines are drawn, in pixels, and their thickness as a share of the
        sign's size where that is more. */
    static constexpr float signStroke = 2.0f, signStrokeShare = 0.15f;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        // The bar's colour is looked up at each paint, so it follows a palette change. Outside a
        // document window the raised surface stands in for it.
        auto* window = findParentComponentOfClass<juce::DocumentWindow>();
        const auto bar = window != nullptr ? StyleSheet::titleBarColour (*window) : findColour (skinColour01);
        // The sign is read at a glance like the title beside it: pushed toward the bar's
        // opposite end where its own colour would not stand out from the bar as much as the title.
        auto ink = sign;
        // Each pass mixes from the original sign colour, not from the last result, so the push
        // grows in even tenths and stops at the first one that is enough. That keeps as much of
        // the sign's hue as the bar allows.
        for (float toward = 0.1f; contrastRatio (ink, bar) < minTitleContrast && toward <= 1.0f; toward += 0.1f)
            ink = sign.interpolatedWith (bar.contrasting (1.0f), toward);
        // Ten additions of 0.1f come out slightly above 1, so the loop can end at 0.9. This takes
        // the last step to plain black or white.
        if (contrastRatio (ink, bar) < minTitleContrast)
            ink = bar.contrasting (1.0f);
        // Faded after the contrast has been settled, so a disabled or pressed sign may stand out
        // less than the title does.
        if (! isEnabled() || down)
            ink = ink.withAlpha (0.6f);

        g.fillAll (highlighted ? ink : bar);
        g.setColour (highlighted ? bar : ink);
        const auto& shape = getToggleState() ? toggledShape : normalShape;
        // A centred square as high as the button, with 30 % of the height taken off each side. On
        // a button 30 pixels high the sign is 12 pixels across.
        const auto box = juce::Justification (juce::Justification::centred)
                             .appliedToRectangle (juce::Rectangle<int> (getHeight(), getHeight()), getLocalBounds())
                             .toFloat()
                             .reduced ((float) getHeight() * 0.3f);
        // Works on a copy, because the transform changes the path in place and the unit shape is
        // needed again at the next paint.
        auto lines = shape;
        lines.applyTransform (juce::AffineTransform::scale (box.getWidth(), box.getHeight()).translated (box.getPosition()));
        // Stroked after scaling, so the thickness is in real pixels. A 12 pixel sign would get 1.8
        // and is raised to 2; a 16 pixel sign gets 2.4.
        g.strokePath (lines, juce::PathStrokeType (juce::jmax (signStroke, signStrokeShare * box.getWidth())));
    }

private:
    Colour sign;
    juce::Path normalShape, toggledShape;
};

/** Follows one menu window to its end, and then repaints what lay under it in the process's
    other windows, once the menu's own window has left the screen. Deletes itself. */
class MenuTrail : private juce::ComponentListener
{
public:
    // Notes the area at once as well, in case the menu is already on screen and no move or resize
    // follows.
    explicit MenuTrail (juce::Component& menu)
    {
        menu.addComponentListener (this);
        note (menu);
    }

private:
    void componentMovedOrResized (juce::Component& menu, bool, bool) override { note (menu); }

    // By the time a menu reports being hidden, note leaves lastArea alone, so the place where it
    // was last seen is what gets repainted. The trail stays registered, since the menu may be
    // shown again before it is deleted.
    void componentVisibilityChanged (juce::Component& menu) override
    {
        note (menu);
        if (! menu.isVisible())
            repaintUnder (lastArea);
    }

    // The area is handed over by value before the object goes. Nothing may touch a member after
    // the delete.
    void componentBeingDeleted (juce::Component& menu) override
    {
        menu.removeComponentListener (this);
        repaintUnder (lastArea);
        delete this;
    }

    // Records a position only while the menu is really on screen. Once it is hidden or off the
    // desktop, the last good area has to survive.
    void note (juce::Component& menu)
    {
        if (menu.isOnDesktop() && menu.isVisible())
            lastArea = menu.getScreenBounds();
    }

    /** Posted: the menu's window is taken off the screen after its listeners have heard. */
    static void repaintUnder (juce::Rectangle<int> area)
    {
        // Empty when the menu was never seen on screen, so there is nothing to restore.
        if (area.isEmpty())
            return;
        // The lambda holds only a copy of the area: the trail that posted it may be deleted before
        // it runs.
        juce::MessageManager::callAsync ([area]
        {
            // The windows are looked up when the message arrives, not when it was posted, so one
            // closed in between is never touched.
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* window = desktop.getComponent (i); window != nullptr && window->isVisible()
                                                                && window->getScreenBounds().intersects (area))
                    window->repaint (window->getLocalArea (nullptr, area));
        });
    }

    // In screen coordinates, and empty until the menu has first been seen on screen.
    juce::Rectangle<int> lastArea;
};

} // namespace

//==============================================================================
void StyleSheet::preparePopupMenuWindow (juce::Component& menuWindow)
{
    LookAndFeel_V4::preparePopupMenuWindow (menuWindow);
    // Nobody holds this pointer. The menu's listener list keeps the trail reachable, and it
    // deletes itself when the menu is deleted.
    new MenuTrail (menuWindow);
}

// The caller owns the button returned. The sign's hue is read now and stays with the button, while
// the colour of the bar is read at each paint.
juce::Button* StyleSheet::createDocumentWindowButton (int buttonType)
{
    // Each line starts a sub-path of its own; otherwise the two strokes of a cross would be joined
    // by a third line.
    auto line = [] (juce::Path& path, float x0, float y0, float x1, float y1)
    {
        path.startNewSubPath (x0, y0);
        path.lineTo (x1, y1);
    };
    juce::Path shape;
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        line (shape, 0.0f, 0.0f, 1.0f, 1.0f);
        line (shape, 1.0f, 0.0f, 0.0f, 1.0f);
        return new TitleBarButton ("close", findColour (closeSignColourId), shape, shape);
    }
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        line (shape, 0.0f, 0.5f, 1.0f, 0.5f);
        return new TitleBarButton ("minimise", findColour (minimiseSignColourId), shape, shape);
    }
    // A plus sign normally, and the outline of a square while the button is toggled on. The
    // rectangle is stroked like the other shapes, never filled.
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        line (shape, 0.5f, 0.0f, 0.5f, 1.0f);
        line (shape, 0.0f, 0.5f, 1.0f, 0.5f);
        juce::Path full;
        full.addRectangle (0.0f, 0.0f, 1.0f, 1.0f);
        return new TitleBarButton ("maximise", findColour (maximiseSignColourId), shape, full);
    }
    // Any other button type is left to the base class.
    return LookAndFeel_V4::createDocumentWindowButton (buttonType);
}

int StyleSheet::getDefaultScrollbarWidth() { return scrollbarWidth; }

void StyleSheet::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    using namespace juce;
    g.setColour (bar.findColour (ScrollBar::backgroundColourId));
    g.fillRect (x, y, width, height);

    // The groove is inset by 1 pixel and the thumb by 2, each rounded by half its shorter side. A
    // bar 10 pixels wide gets a groove of 8 and a thumb of 6, both with fully round ends.
    const auto track = Rectangle<int> (x, y, width, height).toFloat().reduced (1.0f);
    Path trackPath;
    trackPath.addRoundedRectangle (track, jmin (track.getWidth(), track.getHeight()) / 2.0f);

    Path thumbPath;
    // A thumb size of 0 leaves the path empty, and so does one of 4 pixels or less once the inset
    // is taken off. Only the groove is drawn then.
    if (thumbSize > 0)
    {
        auto thumb = vertical ? Rectangle<float> ((float) x, (float) thumbStart, (float) width, (float) thumbSize)
                              : Rectangle<float> ((float) thumbStart, (float) y, (float) thumbSize, (float) height);
        thumb = thumb.reduced (2.0f);
        if (! thumb.isEmpty())
            thumbPath.addRoundedRectangle (thumb, jmin (thumb.getWidth(), thumb.getHeight()) / 2.0f);
    }

    const auto thumbColour = bar.findColour (ScrollBar::thumbColourId);
    // Gradients run across the bar's thickness, with positions given as shares of it. For a
    // vertical bar at x = 0 and 10 wide, 0.6 lies at x = 6. One helper thus serves both
    // directions.
    const float cross = vertical ? (float) width : (float) height;
    const float crossStart = vertical ? (float) x : (float) y;
    auto across = [&] (Colour from, float p0, Colour to, float p1)
    {
        return vertical ? ColourGradient (from, crossStart + p0 * cross, 0.0f, to, crossStart + p1 * cross, 0.0f, false)
                        : ColourGradient (from, 0.0f, crossStart + p0 * cross, to, 0.0f, crossStart + p1 * cross, false);
    };

    Colour t0, t1;
    // This asks the skin's own table, while the colour itself comes from the bar, so a bar can
    // override it. refreshComponentColors enters a transparent track, which leaves the groove to
    // be shaped by the second gradient alone.
    if (isColourSpecified (ScrollBar::trackColourId))
        t0 = t1 = bar.findColour (ScrollBar::trackColourId);
    else
    {
        t0 = thumbColour.overlaidWith (alpha (Colours::black, 0x44));
        t1 = thumbColour.overlaidWith (alpha (Colours::black, 0x19));
    }
    g.setGradientFill (across (t0, 0.0f, t1, 0.7f));
    g.fillPath (trackPath);
    g.setGradientFill (across (Colours::transparentBlack, 0.6f, alpha (Colours::black, 0x19), 1.0f));
    g.fillPath (trackPath);

    if (thumbPath.isEmpty())
        return;

    g.setColour (thumbColour);
    g.fillPath (thumbPath);
    {
        // Limits the shading to the right or lower half of the thumb. Subtracting the half keeps
        // odd sizes whole: for 11 pixels the half starts at 5 and is 6 wide. The block restores
        // the clip, so that the outline afterwards goes all the way round.
        Graphics::ScopedSaveState state (g);
        if (vertical)
            g.reduceClipRegion (x + width / 2, y, width - width / 2, height);
        else
            g.reduceClipRegion (x, y + height / 2, width, height - height / 2);
        g.setGradientFill (across (alpha (Colours::black, 0x10), 0.6f, Colours::transparentBlack, 1.0f));
        g.fillPath (thumbPath);
    }
    g.setColour (alpha (Colours::black, 0x4c));
    g.strokePath (thumbPath, PathStrokeType (0.4f));
}

//==============================================================================
void StyleSheet::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool highlighted, bool down)
{
    // The background colour JUCE passes in is not used. The toggle state goes along with hover and
    // press, so a button that is on can look different.
    paintAsButton (g, button, highlighted, down, button.getToggleState());
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 70 % of the height up to 16: a button 20 high gets 14, and from 23 upwards the size no
    // longer grows.
    return juce::Font (juce::jmin (0.7f * (float) buttonHeight, 16.0f));
}

void StyleSheet::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (button.getWidth() < minTextButtonSide || button.getHeight() < minTextButtonSide)
        return;

    g.setFont (getTextButtonFont (button, button.getHeight()));
    // The same text colour id is used whether the button is on or off. The hue shift depends on x
    // + y, so it changes with the button's place in its parent.
    auto colour = button.findColour (juce::TextButton::textColourOnId)
                      .withRotatedHue (hueDrift ((float) (button.getX() + button.getY())));
    // A title bar is not an ordinary parent surface, so the button's face is worked out over the
    // bar's own colour.
    if (auto* window = titleBarHolding (button))
    {
        // A button on a title bar reads like the title beside it, on the bar's colour.
        const auto face = buttonGroundOver (titleBarColour (*window), button, highlighted, down, button.getToggleState());
        g.setColour (clearlyReadableOnAll (colour, { face.withMultipliedBrightness (0.9f), face, face.withMultipliedBrightness (1.1f) }, button));
        g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (4), juce::Justification::centred, 2);
        return;
    }
    // The face includes hover, press and toggle state, so the text colour is settled anew for each
    // of them.
    const auto ground = buttonGround (button, highlighted, down, button.getToggleState());
    colour = isEnabledWithParents (button) ? readableOn (colour, ground, button) : dimmedReadableOn (colour, ground, button);
    // The see-through face shows a little darker or lighter than its estimate across the
    // button: faint text that would not read there is drawn in full.
    const std::initializer_list<Colour> across { ground.withMultipliedBrightness (0.9f), ground, ground.withMultipliedBrightness (1.1f) };
    // The text colour may be see-through, so it is blended over each face before being measured.
    // The 5 % margin rejects borderline cases, and the first failure settles the matter for all
    // three faces.
    for (auto face : across)
        if (contrastRatio (face.overlaidWith (colour), face) < minTextContrast * 1.05)
        {
            colour = readableOnAll (colour, across, button);
            break;
        }
    g.setColour (colour);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (4), juce::Justification::centred, 2);
}

void StyleSheet::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    // Off is drawn fainter than on, yet still readable on what lies under it.
    const auto ground = groundUnder (button);
    // When on, the gold ignores the button's own colour settings. When off, the text colour loses
    // half its saturation before it is dimmed.
    auto colour = button.getToggleState() ? readableOn (Colours::gold, ground, button)
                                          : dimmedReadableOn (button.findColour (skinColour06).withMultipliedSaturation (0.5f), ground, button);

    const auto bounds = button.getLocalBounds().toFloat();
    g.setColour (colour);
    g.drawRoundedRectangle (bounds.reduced (1.0f), 5.0f, 0.7f);
    // Three quarters of the height up to 12: a button 12 high gets 9, one of 16 or more gets 12.
    g.setFont (juce::jmin (0.75f * bounds.getHeight(), 12.0f));
    g.drawFittedText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, 10);
}

void StyleSheet::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                              bool ticked, bool isEnabled, bool, bool)
{
    // A list lays its own background over what is under it, so its tick boxes are measured against
    // the two blended together.
    auto ground = groundUnder (component).withAlpha (1.0f);
    if (auto* list = dynamic_cast<juce::ListBox*> (&component))
        ground = ground.overlaidWith (list->findColour (juce::ListBox::backgroundColourId));
    auto box = readableSignOnAll (component.findColour (juce::ToggleButton::tickDisabledColourId), { ground }, component);
    auto mark = readableSignOnAll (component.findColour (juce::ToggleButton::tickColourId), { ground }, component);
    // The fade comes after the contrast step, so a disabled box and mark lie halfway to the ground
    // and may stand out less than the enabled ones are made to.
    if (! isEnabled)
    {
        box = box.interpolatedWith (ground, 0.5f);
        mark = mark.interpolatedWith (ground, 0.5f);
    }

    const juce::Rectangle<float> bounds (x, y, w, h);
    g.setColour (box);
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
    if (ticked)
    {
        g.setColour (mark);
        // The tick is stretched to fill its area without keeping its proportions. In a box of 16
        // by 16 it gets 8 by 6 pixels.
        const auto tick = getTickShape (0.75f);
        g.fillPath (tick, tick.getTransformToScaleToFit (bounds.reduced (4.0f, 5.0f), false));
    }
}

namespace
{
void recolourIcon (juce::DrawableShape& shape, Colour stroke, Colour fill)
{
    // Changing a shape makes it repaint, and this runs from within a paint. Values that already
    // match are left alone, so the drawing settles instead of repainting without end.
    if (shape.getStrokeFill().colour != stroke || shape.getStrokeType().getStrokeThickness() != 1.5f)
    {
        shape.setStrokeFill (stroke);
        shape.setStrokeThickness (1.5f);
    }
    if (shape.getFill().colour != fill)
        shape.setFill (fill);
}

/** An icon's colour made to stand out from its ground: its own hue made brighter or darker
    while that is enough, else the palette's readable text colour. */
Colour readableIcon (Colour colour, Colour ground, const juce::Component& c)
{
    return readableSignOnAll (colour, { ground }, c);
}

/** A disabled icon is drawn this far toward the ground under it: always fainter than when enabled. */
constexpr float disabledIconFade = 0.55f;
/** A fill at least this opaque is part of the icon's shape and must read like its outline. */
constexpr juce::uint8 solidFillAlpha = 0x80;
} // namespace

void StyleSheet::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool highlighted, bool down)
{
    const bool on = button.getToggleState();
    // The face goes first, so that an image which is no single shape still gets its button before
    // the early return.
    paintAsButton (g, button, highlighted, down, on);

    // Null both when the button has no normal image and when the image is some other kind of
    // drawable. Such images keep their own colours.
    auto* shape = dynamic_cast<juce::DrawableShape*> (button.getNormalImage());
    if (shape == nullptr)
        return;

    // The outline's brightness follows the strongest channel of the background, wrapped into 0 to
    // 1. With a channel of 51, h is 0.2 + 0.33 = 0.53, which gives 0.62 when off and 0.72 when on;
    // with 204 it wraps from 1.13 to 0.13.
    const auto base = skin (skinColour00);
    const int m = juce::jmax (base.getRed(), base.getGreen(), base.getBlue());
    float h = 0.33f + (float) m / 255.0f;
    h -= std::floor (h);
    const float b = on ? h * 0.6f + 0.4f : h * 0.8f + 0.2f;
    // The fill sits half a turn away from the outline so that the two differ. An outline at 0.62
    // wraps to 0.12, which gives a fill brightness of about 0.30.
    float fillBrightness = b + 0.5f;
    fillBrightness = (fillBrightness - std::floor (fillBrightness)) * 0.8f + 0.2f;

    // The icon stands out from the face it sits on like text does.
    const auto ground = buttonGround (button, highlighted, down, on).withAlpha (1.0f);
    // The brightness is replaced rather than scaled, because the colour read here may be one that
    // an earlier paint stored in the shape.
    const auto stroke = readableIcon (shape->getStrokeFill().colour.withBrightness (b), ground, button);
    auto fill = shape->getFill().colour.withBrightness (fillBrightness);
    // A thinner fill is only a tint over the button's face, so it is not pushed to stand out.
    if (fill.getAlpha() >= solidFillAlpha)
        fill = readableIcon (fill, ground, button);
    recolourIcon (*shape, stroke, fill);

    // The image a disabled button shows (its child while disabled) is the same icon drawn fainter,
    // never brighter.
    auto* normalPath = dynamic_cast<juce::DrawablePath*> (shape);
    if (normalPath == nullptr || isEnabledWithParents (button))
        return;
    // The disabled image is recognised among the children as another path of the same shape. Its
    // colours are derived from the enabled ones each time, so repeated paints do not fade it
    // further. The ground takes on the fill's alpha, so that mixing the two leaves the fill's
    // opacity unchanged.
    for (auto* child : button.getChildren())
        if (auto* off = dynamic_cast<juce::DrawablePath*> (child); off != nullptr && off != normalPath && off->getPath() == normalPath->getPath())
            recolourIcon (*off, stroke.interpolatedWith (ground, disabledIconFade),
                          fill.interpolatedWith (ground.withAlpha (fill.getFloatAlpha()), disabledIconFade));
}

//==============================================================================
void StyleSheet::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area,
                                           juce::Colour, bool isOpen, bool isMouseOver)
{
    // Points down when open and right when closed. Drawn in a unit square and scaled later with
    // its proportions kept.
    juce::Path triangle;
    if (isOpen)
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    g.setColour (Colours::grey.withBrightness (0.5f).withAlpha (isMouseOver ? 0.8f : 0.5f));
    // 2 pixels are left free at each side and a quarter of the height above and below, so a row 16
    // high gives the triangle 8 pixels.
    const auto target = area.reduced (2.0f, area.getHeight() / 4.0f);
    g.fillPath (triangle, triangle.getTransformToScaleToFit (target, true));
}

void StyleSheet::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    // A disabled editor takes the raised surface instead of its own background. The casts give
    // both branches one type, since the ids come from different enums.
    g.fillAll (editor.findColour (isEnabledWithParents (editor) ? (int) juce::TextEditor::backgroundColourId
                                                                : (int) skinColour01));
}

void StyleSheet::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const bool enabled = isEnabledWithParents (editor);
    auto colour = editor.findColour (juce::TextEditor::outlineColourId);
    // The focus outline is a sign that typing will work, so a read-only or disabled editor does
    // not get it. Focus in a child of the editor counts too.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly() && enabled)
        colour = editor.findColour (juce::TextEditor::focusedOutlineColourId);
    if (! enabled)
        colour = colour.withAlpha (0.5f);
    g.setColour (colour);
    g.drawRect (0, 0, width, height, 1);
}

//==============================================================================
void StyleSheet::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const float w = (float) width, h = (float) height;
    // A slight hue shift that grows with the menu: 200 by 400 pixels gives 1.1 * 600 / 15000 =
    // 0.044 of the colour wheel.
    const float d = 1.1f * (w + h) / 15000.0f;

    const auto fillTo = scaledChannels (skin (skinColour00)).withRotatedHue (d);
    // A radial gradient centred on the top-left corner and reaching its end colour at the opposite
    // one. The highlighted text colour in refreshComponentColors is chosen for these two ends,
    // before the hue shift.
    g.setGradientFill (juce::ColourGradient (skin (skinColour01), 0.0f, 0.0f, fillTo, w, h, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const auto line = skin (skinColour02);
    g.setGradientFill (juce::ColourGradient (line, 0.0f, 0.0f, line.withRotatedHue (d), w, h, true));
    // Inset by half a pixel, so that the 1 pixel line covers whole pixels instead of being blurred
    // over two rows.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    // The hue shifts with the header's position, so headers further down differ slightly: at x = 0
    // and y = 300 the shift is 150 / 15000 = 0.01.
    const float t = (float) (area.getX() / 2 + area.getY() / 2) / 15000.0f;
    g.setColour (skin (skinColour01).withRotatedHue (t));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (skin (juce::PopupMenu::headerTextColourId).withRotatedHue (t));
    // The text sits at the bottom of the upper four fifths: in a header 25 high it ends at 20,
    // which leaves a gap above the entries that follow.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) (0.8f * (float) area.getHeight()), juce::Justification::bottomLeft, 1);
}

//==============================================================================
void StyleSheet::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // Painted see-through. comboBoxWell works out the same blend as a solid colour, and drawLabel
    // and the hint text measure against that, so the two must stay in step.
    g.setColour (comboBoxWellColour (box));
    g.fillAll();

    const auto arrows = comboBoxArrows ((float) width, (float) height);
    auto arrowColour = box.findColour (skinColour06);
    // Only the arrows fade here; the text of a disabled box is dimmed where it is drawn.
    if (! isEnabledWithParents (box))
        arrowColour = arrowColour.withMultipliedAlpha (0.3f);
    g.setColour (arrowColour);
    g.fillPath (arrows);

    paintBorder (g, &box);
    paintShine (g, &box);
}

void StyleSheet::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    // A hint is dimmed once, and a second time when the box is disabled, so that it can still be
    // told from the hint of an enabled box.
    const auto well = comboBoxWell (box);
    auto colour = dimmedReadableOn (box.findColour (juce::ComboBox::textColourId), well, box);
    if (! isEnabledWithParents (box))
        colour = dimmedReadableOn (colour, well, box);
    g.setColour (colour);
    const auto font = getLabelFont (label);
    g.setFont (font);
    // The label's bounds are in the box's coordinates, which are the ones this Graphics uses.
    const auto area = getLabelBorderSize (label).subtractedFrom (label.getBounds());
    // As many lines as fit, and at least one: an area 40 high with a font of 15 allows two.
    g.drawFittedText (box.getTextWhenNothingSelected(), area, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

void StyleSheet::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The editor a label opens copies the colours set on the label itself, so the skin's text
    // colour is placed there. It is set again at each draw to follow palette changes, and this
    // comes before the early returns so that it holds for narrow labels too.
    label.setColour (juce::TextEditor::textColourId, skin (juce::TextEditor::textColourId));
    if (label.getWidth() < minLabelWidth)
        return;

    g.setColour (label.findColour (juce::Label::outlineColourId));
    g.drawRect (label.getLocalBounds(), 1);
    // The editor shows the text now; drawing it here as well would put two copies on top of each
    // other.
    if (label.isBeingEdited())
        return;

    auto colour = label.findColour (juce::Label::textColourId);
    // A combo box's text lies on the box's own well: it must stand out from it in every skin.
    auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent());
    const auto ground = box != nullptr ? comboBoxWell (*box) : groundUnder (label);
    // Labels read at a glance are held to the stronger contrast, the others to the ordinary one.
    colour = isReadAtAGlance (label) ? clearlyReadableOnAll (colour, { ground }, label) : readableOn (colour, ground, label);
    // Dims the colour already adjusted, so the fading starts from one that reads on this ground.
    if (! isEnabledWithParents (label))
        colour = dimmedReadableOn (colour, ground, label);
    g.setColour (colour);
    g.setFont (getLabelFont (label));

    const auto area = label.getLocalBounds().reduced (3);
    // The text passes through maskedLabelText together with the label's name, so what is drawn can
    // differ from what getText returns. The area's height in pixels serves as the line limit,
    // which in practice means no limit.
    g.drawFittedText (maskedLabelText (label.getName(), label.getText()), area, label.getJustificationType(),
                      juce::jmax (1, area.getHeight()), label.getMinimumHorizontalScale());
}

//==============================================================================
void StyleSheet::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPos, float minSliderPos, float maxSliderPos,
                                   const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    using S = juce::Slider;
    if (style == S::LinearHorizontal || style == S::LinearVertical)
    {
        // The groove goes first, since the thumb lies on top of it.
        drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    // Bars and three-value sliders are left to the base class. What follows deals with the
    // two-value styles.
    if (style != S::TwoValueHorizontal && style != S::TwoValueVertical)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const bool enabled = isEnabledWithParents (slider);
    // The band takes the middle half of the height: for a height of 24 it starts 6 below the top
    // and is 12 high.
    const float top = (float) (y + height / 4), bandHeight = (float) (height / 2);
    g.setColour (alpha (skin (skinColour34), 0x80));
    g.fillRoundedRectangle ((float) x, top, (float) width, bandHeight, 4.0f);

    auto range = alpha (skin (skinColour06), 0x80);
    // A disabled slider's range becomes more see-through, while its end marks below are darkened
    // instead and stay solid.
    if (! enabled)
        range = range.withMultipliedAlpha (0.5f);
    g.setColour (range);
    g.fillRoundedRectangle (minSliderPos, top, maxSliderPos - minSliderPos, bandHeight, 4.0f);

    auto ends = skin (skinColour06);
    if (! enabled)
        ends = ends.withMultipliedBrightness (0.5f);
    g.setColour (ends);
    // The marks run the full height, so the two ends can still be seen when the values meet and
    // the range has no width.
    for (float p : { minSliderPos, maxSliderPos })
        g.drawLine (p, (float) y, p, (float) (y + height), 3.0f);
}

void StyleSheet::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                             float, float, float, const juce::Slider::SliderStyle style,
                                             juce::Slider& slider)
{
    using S = juce::Slider;
    // The groove's thickness follows the thumb: a thumb radius of 12 gives a groove of 10.
    const float r = (float) getSliderThumbRadius (slider) - 2.0f;
    const auto track = slider.findColour (S::trackColourId);
    const bool horizontal = style == S::LinearHorizontal || style == S::LinearBar
                         || style == S::TwoValueHorizontal || style == S::ThreeValueHorizontal;

    juce::Rectangle<float> groove;
    juce::ColourGradient shade;
    // One edge of the groove is shaded to look sunken. A disabled slider gets much weaker shading
    // and so looks flatter.
    const auto deep = track.overlaidWith (alpha (Colours::black, isEnabledWithParents (slider) ? 0x80 : 0x21));
    const auto light = track.overlaidWith (alpha (Colours::black, 0x14));
    if (horizontal)
    {
        const float cy = (float) y + (float) height / 2.0f;
        // The groove reaches half its thickness past each end, so its round ends lie outside the
        // travel: with x = 12, a width of 200 and r = 10 it runs from 7 to 217.
        groove = { (float) x - r / 2.0f, cy - r / 2.0f, (float) width + r, r };
        shade = juce::ColourGradient (deep, 0.0f, groove.getY(), light, 0.0f, groove.getBottom(), false);
    }
    else
    {
        const float cx = (float) x + (float) width / 2.0f;
        groove = { cx - r / 2.0f, (float) y - r / 2.0f, r, (float) height + r };
        shade = juce::ColourGradient (deep, groove.getX(), 0.0f, light, groove.getRight(), 0.0f, false);
    }
    g.setGradientFill (shade);
    g.fillRoundedRectangle (groove, 5.0f);
    g.setColour (slider.findColour (skinColour02));
    g.drawRoundedRectangle (groove, 5.0f, 0.5f);
}

void StyleSheet::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int,
                                        float sliderPos, float, float, const juce::Slider::SliderStyle style,
                                        juce::Slider& slider)
{
    // Each slider's colours shift a little with its x position, so sliders in a row are not
    // exactly alike.
    const float drift = 1.1f * hueDrift ((float) slider.getX());
    const auto c00 = slider.findColour (skinColour00).withRotatedHue (drift);
    const auto c20 = slider.findColour (skinColour20).withRotatedHue (drift);
    const auto c01 = slider.findColour (skinColour01).withRotatedHue (drift);
    const auto c06 = slider.findColour (skinColour06).withRotatedHue (drift);
    const int w = slider.getWidth(), h = slider.getHeight();

    if (style == juce::Slider::LinearHorizontal)
    {
        // The cap is half as wide as the slider is high, and q is half the cap. At a height of 24
        // the cap is 12 wide and its centre stays within 6 and w - 6. The jmax keeps the range
        // valid when the slider is narrower than the cap.
        const int q = h / 4;
        const float p = juce::jlimit ((float) q, (float) juce::jmax (q, w - q), sliderPos);
        juce::ColourGradient cap (c20, 0.0f, 0.0f, c01, 0.0f, (float) h, false);
        cap.addColour (0.3, c00);
        cap.addColour (0.6, c00);
        g.setGradientFill (cap);
        g.fillRoundedRectangle (p - (float) q, 0.0f, (float) h / 2.0f, (float) h, 6.0f);

        // Five grip lines around the centre: at a height of 24 they lie 2 pixels apart, from -4 to
        // +4. Below 12 the gap becomes 0 and they fall on one line.
        const int gap = h / 12;
        g.setGradientFill (juce::ColourGradient (c00, 0.0f, 0.0f, c20, 0.0f, (float) h, false));
        for (int k = -2; k <= 2; ++k)
            g.drawLine (p + (float) (k * gap), 4.0f, p + (float) (k * gap), (float) h - 4.0f, 0.7f);

        g.setGradientFill (juce::ColourGradient (c06, p + (float) q, 0.0f, c00, p + (float) q, (float) h, true));
        g.drawRoundedRectangle (p - (float) q, 1.0f, (float) h / 2.0f, (float) h - 2.0f, 6.0f, 0.5f);
        return;
    }

    // The vertical cap is at most 35 wide, and each of its halves is a quarter of that high, so 8
    // pixels at full size.
    const int m = juce::jmin (w, 35), q = m / 4;
    // Both halves would not fit, and the limits used for the centre below would cross over.
    if (q >= h - q)
        return;
    // The position is worked out from the value over the full height rather than taken from
    // sliderPos. The top is the maximum: a proportion of 0.25 in a height of 100 puts the centre
    // at 75.
    const double proportion = slider.valueToProportionOfLength (slider.getValue());
    const float c = juce::jlimit ((float) q, (float) (h - q), (float) ((1.0 - proportion) * h));
    const float e = (float) w / 2.0f - (float) m / 2.0f;

    // The two halves meet at c in the same colour, so the cap looks like one piece, lit above and
    // shaded below.
    g.setGradientFill (juce::ColourGradient (c06, 0.0f, c - (float) q, c00, 0.0f, c, false));
    g.fillRoundedRectangle (e, c - (float) q, (float) m, (float) q, 4.0f);
    g.setGradientFill (juce::ColourGradient (c00, 0.0f, c, c01, 0.0f, c + (float) q, false));
    g.fillRoundedRectangle (e, c, (float) m, (float) q, 4.0f);
    g.setColour (c00);
    // An inner outline across the seam: for a cap 35 wide it starts about 4 pixels above the
    // centre and is 8 high.
    g.drawRoundedRectangle (e + 3.0f, c - (float) m / 8.0f, (float) m - 6.0f, (float) q, 4.0f, 1.0f);
}

//==============================================================================
void StyleSheet::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    // Asking for an id the table lacks is an error in JUCE, so its presence is checked first.
    g.setColour (isColourSpecified (skinColour06) ? skin (skinColour06) : Colours::black);
    // Two short strokes, from the top and from the left edge, that stop 2 pixels before the
    // middle. In a 16 by 16 corner they run from (8, 0) to (8, 6) and from (0, 8) to (6, 8).
    g.drawLine ((float) (w / 2), 0.0f, (float) (w / 2), (float) (h / 2 - 2), 0.5f);
    g.drawLine (0.0f, (float) (h / 2), (float) (w / 2 - 2), (float) (h / 2), 0.5f);
}

void StyleSheet::drawResizableFrame (juce::Graphics& g, int w, int h, const juce::BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const juce::Rectangle<int> content (border.getLeft(), border.getTop(),
                                        w - border.getLeftAndRight(), h - border.getTopAndBottom());
    juce::Graphics::ScopedSaveState state (g);
    // The content is cut out of the clip so that nothing is painted over it. The rectangle one
    // pixel larger then leaves a thin line directly around it; the saved state brings the clip
    // back.
    g.excludeClipRegion (content);
    g.setColour (skin (skinColour00));
    g.drawRect (content.expanded (1), 1);
}

juce::Colour StyleSheet::titleBarColour (const juce::Component& window)
{
    // The bar, its title, its sign buttons and any text button on it all take the colour from
    // here, so contrast is measured against what is really painted. It is opaque for the same
    // reason.
    return window.findColour (skinColour01).withAlpha (1.0f);
}

juce::DocumentWindow* StyleSheet::titleBarHolding (const juce::Component& c)
{
    // Only a direct child of the window counts. The content component is ruled out even where it
    // reaches under the bar.
    auto* window = dynamic_cast<juce::DocumentWindow*> (c.getParentComponent());
    if (window == nullptr || window->getContentComponent() == &c)
        return nullptr;
    // The centre decides, so a button that sticks out of the bar a little still belongs to it.
    return window->getTitleBarArea().contains (c.getBounds().getCentre()) ? window : nullptr;
}

void StyleSheet::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                             int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                             bool drawTitleTextOnLeft)
{
    if (w <= 0 || h <= 0)
        return;

    const auto bar = titleBarColour (window);
    g.setColour (bar);
    g.fillAll();
    // A thin rule parts the bar from the content under it.
    g.setColour (bar.contrasting (0.15f));
    g.fillRect (0, h - 1, w, 1);

    // The title's size follows the bar: 26 pixels high gives a font of 16.9.
    const juce::Font font ((float) h * 0.65f, juce::Font::plain);
    g.setFont (font);
    const auto title = window.getName();
    int textW = font.getStringWidth (title);
    int iconW = 0, iconH = 0;
    // An icon without height would cause a division by zero. Otherwise it is scaled to the font:
    // 64 by 64 beside a 16.9 font becomes 16 high, with 4 pixels added to the width as a gap.
    if (icon != nullptr && icon->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        iconW = icon->getWidth() * iconH / icon->getHeight() + 4;
    }
    // From here textW covers icon and title together, so that they are placed as one block.
    textW = juce::jmin (titleSpaceW, textW + iconW);
    // Centred on the whole window and then pushed back into the free space. With w = 400, a space
    // from 0 to 310 and a block of 260, it starts at 70, would end at 330 and is moved to 50.
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - textW) / 2);
    if (textX + textW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - textW;
    if (icon != nullptr && iconW > 0)
    {
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
        // The title gets what the icon leaves of the block.
        textX += iconW;
        textW -= iconW;
    }

    // A colour set on the window or in the skin is respected; the palette's text colour fills in
    // when neither has one.
    const auto asked = window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId)
                           ? window.findColour (juce::DocumentWindow::textColourId)
                           : window.findColour (skinColour06);
    // Setting the colour also replaces the opacity used for the icon, so the title of an inactive
    // window is not faded.
    g.setColour (clearlyReadableOnAll (asked, { bar }, window));
    g.drawText (title, textX, 0, textW, h, juce::Justification::centredLeft, true);
}

int StyleSheet::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // The font size used to measure is 60 % of the tab's depth, and the text is trimmed so that
    // stray spaces do not widen the tab.
    const juce::Font font ((float) tabDepth * 0.6f);
    const int textWidth = (int) std::ceil (font.getStringWidthFloat (button.getButtonText().trim()));
    const int width = textWidth + 2 * getTabButtonOverlap (tabDepth);
    // The extra 20 is added after limiting: at a depth of 30 the result lies between 80 and 260.
    return juce::jlimit (2 * tabDepth, 8 * tabDepth, width) + 20;
}

//==============================================================================
juce::String StyleSheet::columnTitle (const juce::String& columnName)
{
    if (columnName.equalsIgnoreCase ("user_name"))
        return "User";
    // Only the first letter changes: "price" becomes "Price". An empty name stays empty.
    return columnName.substring (0, 1).toUpperCase() + columnName.substring (1);
}

void StyleSheet::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const float w = (float) header.getWidth(), h = (float) header.getHeight();
    g.setGradientFill (juce::ColourGradient (skin (skinColour01), 0.0f, 0.0f, skin (skinColour20), 0.0f, h, false));
    g.fillAll();
    g.setColour (skin (skinColour01));
    g.drawLine (0.0f, h, w, h);
}

void StyleSheet::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName,
                                        int, int width, int height, bool, bool, int columnFlags)
{
    // The italic style makes getTypefaceForFont choose the italic face for headings.
    g.setFont (juce::Font (13.0f, juce::Font::italic));
    g.setColour (skin (skinColour06));
    g.drawText (columnTitle (columnName), juce::Rectangle<int> (4, 4, width - 8, height - 8),
                juce::Justification::centredLeft, false);

    using T = juce::TableHeaderComponent;
    // The flags are bits that may be combined with others, so each is tested on its own.
    const bool forwards = (columnFlags & T::sortedForwards) != 0, backwards = (columnFlags & T::sortedBackwards) != 0;
    if (forwards || backwards)
    {
        const float h = (float) height, x0 = (float) (width - height);
        // This one factor turns the arrow over. In a header 20 high, forwards puts the base at 13
        // and the tip at 7, so it points up; backwards swaps them, so it points down.
        const float k = (forwards ? 0.35f : 0.65f) * h;
        juce::Path arrow;
        arrow.addTriangle (x0, h - k, x0 + h / 4.0f, k, x0 + h / 2.0f, h - k);
        g.setColour (skin (skinColour05));
        g.fillPath (arrow);
    }
    // The divider keeps 3 pixels free at top and bottom, so a header of 6 or less has no room for
    // it.
    if (height > 6)
    {
        g.setColour (skin (skinColour01));
        g.fillRect (width - 1, 3, 1, height - 6);
    }
}
