/*
 * Implements a panel that shows its name and the name of its effects chain, can be resized by a
 * corner handle, and folds to a narrow strip when it sits in a collapsing row. A click starts an
 * animation between the strip and the last settled width, which resized() records while no
 * animation runs; paint() then chooses its text by the current width. Any press focuses the chain
 * found through the referencer. A plain Delete or Backspace takes the panel out of its parent at
 * once and has it destroyed later, from a posted message.
 */
#include "ui/deck/DynamicControl.h"

#include "framework/MessageThreadLock.h"
#include "ui/deck/CollapsingRow.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

namespace
{
/** Smallest and largest size the corner handle allows. */
constexpr int minWidth = 200, minHeight = 100, maxWidth = 500, maxHeight = 300;
/** Size of a new control. */
constexpr int initialWidth = 400, initialHeight = 100;
/** Highlight while the mouse is over the control, and when it floats on the desktop. */
constexpr float hoverBrightness = 1.3f, desktopBrightness = 1.5f;
constexpr float cornerRadius = 4.0f;
/** The fading face darkens to this towards its right end. */
constexpr float rightEndBrightness = 0.75f;
constexpr float textHeight = 12.0f;
/** A quarter turn backwards: text along the left strip reads bottom to top. */
constexpr float stripRotation = -1.57f;
/** The animation eases out: full speed at the start, a tenth at the end. */
constexpr double animationStartSpeed = 1.0, animationEndSpeed = 0.1;
} // namespace

const juce::String DynamicControl::defaultTooltip { "Dynamic Control\n select a control to view" };

DynamicControl::DynamicControl (const juce::String& name)
{
    const MessageThreadLock mml;

    setName (name);
    setComponentID (name);
    referencer = new EffectsReferencer();

    // Registers the control as a listener for itself and all nested children. Its own mouse events
    // therefore arrive twice and child events arrive here too, which mouseUp() and
    // mouseWheelMove() have to allow for.
    addMouseListener (this, true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setMouseClickGrabsKeyboardFocus (true);
    setRepaintsOnMouseActivity (true);
    addKeyListener (this);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    constrainer.setSizeLimits (minWidth, minHeight, maxWidth, maxHeight);
    addAndMakeVisible (resizer);
    setSize (initialWidth, initialHeight);

    saturationMultiplier = 1.05f;
    hueOffset = -0.3f;
}

DynamicControl::~DynamicControl()
{
    // Stops a running animation before the control goes away; false leaves the bounds as they are
    // instead of jumping to the target.
    animator.cancelAnimation (this, false);
    removeKeyListener (this);
    removeMouseListener (this);
}

//==============================================================================
juce::String DynamicControl::getTooltip() { return defaultTooltip; }

EffectsHost* DynamicControl::getEffectsHost()
{
    return referencer != nullptr ? referencer->getEffectsHost() : nullptr;
}

bool DynamicControl::isPlainDeleteKey (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code != juce::KeyPress::backspaceKey && code != juce::KeyPress::deleteKey)
        return false;
    // Any modifier disqualifies the key, so Shift+Delete or Ctrl+Backspace stays free for other
    // handlers.
    const auto mods = key.getModifiers();
    return ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown());
}

bool DynamicControl::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // Returning false lets the press travel on to other handlers; true below ends its journey
    // here.
    if (originatingComponent != this || ! isPlainDeleteKey (key))
        return false;
    removeAndDelete();
    return true;
}

// Takes the control off screen at once but keeps the object alive until the message loop runs the
// posted call. Without a remove callback the control is deleted there, so it must then be
// heap-allocated and have no other owner.
void DynamicControl::removeAndDelete()
{
    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    // Posted, so that neither the key handler still on the stack nor an owner that keeps a
    // pointer to this control is left holding a deleted object.
    juce::Component::SafePointer<DynamicControl> self (this);
    juce::MessageManager::callAsync ([self]
    {
        // Null when something else has deleted the control before the message was handled.
        auto* control = self.getComponent();
        if (control == nullptr)
            return;
        // A callback that is set takes over the control, including its deletion; deleting here as
        // well would free it twice.
        if (control->onRemoveRequest)
            control->onRemoveRequest (control);
        else
            delete control;
    });
}

//==============================================================================
void DynamicControl::mouseDown (const juce::MouseEvent&)
{
    // Runs for presses on child components as well, so touching any of them focuses the chain.
    if (referencer != nullptr)
        if (auto* chain = referencer->getEffectsHost())
            chain->focus();
}

void DynamicControl::animateTo (juce::Rectangle<int> target)
{
    // Passing false for the proxy moves the control itself, so resized() runs at each step of the
    // animation.
    animator.animateComponent (this, target, 1.0f, animationMs, false, animationStartSpeed, animationEndSpeed);
}

// Folds or unfolds the control on a click. It ignores drags, clicks on children, and controls
// whose direct parent is not a collapsing row.
void DynamicControl::mouseUp (const juce::MouseEvent& e)
{
    if (e.getDistanceFromDragStart() > maxClickTravel)
        return;
    if (dynamic_cast<CollapsingRowUI*> (getParentComponent()) == nullptr || e.originalComponent != this)
        return;

    // One click on the control arrives twice, so the second call usually finds the animation the
    // first one started. Stopping here keeps it from starting another; only the part of the row
    // under the control is repainted.
    if (isAnimating())
    {
        getParentComponent()->repaint (getBounds().getIntersection (getParentComponent()->getLocalBounds()));
        return;
    }

    // The target starts as the folded size and changes to the stored width if the control is
    // folded now. A folded control opens on a click anywhere in it.
    auto target = getBounds().withWidth (collapsedWidth);
    if (getWidth() == collapsedWidth)
    {
        target.setWidth (storedWidth);
        animateTo (target);
    }

    const auto local = e.getEventRelativeTo (this).getPosition();
    // An open control folds only when its left strip is clicked; clicks further right leave it
    // open. The animation check keeps the unfolding just started above from being started again.
    if (local.x < collapsedWidth && ! isAnimating())
        animateTo (target);
}

//==============================================================================
void DynamicControl::resized()
{
    const int w = getWidth(), h = getHeight();
    const bool roomForHandle = w >= minSizeForHandle && h >= minSizeForHandle;
    resizer.setVisible (roomForHandle);
    // Remembers only settled sizes. While a control 400 wide folds through 300, the stored width
    // stays 400, which is what mouseUp() opens it to again.
    if (roomForHandle && ! isAnimating())
    {
        storedWidth = w;
        storedHeight = h;
    }

    resizer.setBounds (w - handleSize, h - handleSize, handleSize, handleSize);
    if (cornerWidget != nullptr)
        cornerWidget->setBounds (2, 2, 16, 16);
    repaint();
}

juce::Font DynamicControl::titleFont()
{
    return juce::Font (textHeight, juce::Font::italic);
}

void DynamicControl::drawRotatedText (juce::Graphics& g, const juce::String& text) const
{
    const int h = getHeight();
    juce::Graphics::ScopedSaveState state (g);
    // A quarter turn about (10, h - 10) maps the wide text box onto the left strip. At height 100
    // the box spans x 2 to 82 and y 80 to 100, and lands on x 0 to 20 and y 18 to 98, which leaves
    // the top free for the corner widget ending at y 18. The saved state restores the transform
    // afterwards.
    g.addTransform (juce::AffineTransform::rotation (stripRotation, 10.0f, (float) (h - 10)));
    g.drawText (text, 2, h - 20, h - 20, 20, juce::Justification::centred, true);
}

// Fades from left to right only, unlike paint(), whose gradients run corner to corner. The face
// darkens to three quarters while its hue turns; the border only changes hue.
void DynamicControl::paintFadingPanel (juce::Graphics& g)
{
    refreshColors();
    const float w = (float) getWidth(), h = (float) getHeight();
    const float turn = hueDrift (w);
    const auto a = findColour (skinColour01);
    const auto b = findColour (skinColour02);
    g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, a.withMultipliedBrightness (rightEndBrightness).withRotatedHue (turn), w, 0.0f, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius);
    g.setGradientFill (juce::ColourGradient (b, 0.0f, 0.0f, b.withRotatedHue (turn), w, 0.0f, false));
    g.drawRoundedRectangle (0.0f, 0.0f, w, h, cornerRadius, 1.0f);
}

void DynamicControl::paint (juce::Graphics& g)
{
    refreshColors();
    const int w = getWidth(), h = getHeight();
    const float turn = hueDrift ((float) (w + h));

    auto a = findColour (skinColour01);
    // The far-corner colours are derived before any highlight, so hovering brightens the top left
    // and fades out towards the bottom right.
    const auto a2 = a.withRotatedHue (turn);
    auto b = findColour (skinColour02);
    auto b2 = b.withRotatedHue (turn);
    if (isMouseOverOrDragging (true))
    {
        a = a.withMultipliedBrightness (hoverBrightness);
        b = b.withMultipliedBrightness (hoverBrightness);
    }
    // Adds to the hover highlight: with both, the near colours are multiplied by 1.3 and 1.5,
    // about 1.95. The face's far colour stays unchanged, but the border's is raised too.
    if (isOnDesktop())
    {
        a = a.withMultipliedBrightness (desktopBrightness);
        b = b.withMultipliedBrightness (desktopBrightness);
        b2 = b2.withMultipliedBrightness (desktopBrightness);
    }

    g.setGradientFill (juce::ColourGradient (a, 0.0f, 0.0f, a2, (float) w, (float) h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, cornerRadius);
    g.setGradientFill (juce::ColourGradient (b, 0.0f, 0.0f, b2, (float) w, (float) h, false));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, cornerRadius, 1.0f);

    // No text is drawn at the passing widths of an animation.
    if (isAnimating())
        return;

    g.setColour (findColour (skinColour08));
    // Open form: the title runs across and the chain's name up the left strip, which stays empty
    // if there is no chain.
    if (w > collapsedWidth)
    {
        g.setFont (titleFont());
        g.drawText (getName(), titleArea(), juce::Justification::centredLeft, true);
        if (auto* chain = referencer != nullptr ? referencer->getEffectsHost() : nullptr)
        {
            g.setFont (juce::Font (textHeight));
            drawRotatedText (g, chain->getName());
        }
        return;
    }

    // The || binds before the ?:, so the referencer's name is read only when the control's own
    // name is empty and a referencer exists.
    const auto text = getName().isNotEmpty() || referencer == nullptr ? getName() : referencer->name.toString();
    g.setFont (juce::Font (textHeight));
    // Reads upwards if the strip is taller than the folded width, otherwise as one flat line
    // across the top.
    if (h > collapsedWidth)
        drawRotatedText (g, text);
    else
        g.drawText (text, 0, 0, w, 20, juce::Justification::centred, true);
}

void DynamicControl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The base implementation hands the wheel on to the parent. Events heard from a child through
    // the listener carry the child as eventComponent and are dropped, because a child that does
    // not use the wheel already passes it up by itself, and forwarding both would scroll the
    // parent twice.
    if (e.eventComponent == this)
        juce::Component::mouseWheelMove (e, wheel);
}
