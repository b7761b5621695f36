/*
 * Shows a control's tip after the pointer has rested on it, driven by the mouse events of the
 * watched component and its children. Enter and move events go through pointerOver(), which starts
 * a wait, swaps the tip or leaves things alone depending on the phase. The timer ends either the
 * wait, through show(), or the short following period. Dismissals go through hide(), which also
 * drops the listeners on the owner and its ancestors. The phase, the timer and those listeners
 * must change together, so changes belong in these methods.
 */
#include "ui/style/InWindowTooltip.h"

#include "realtime/UiActivity.h"

InWindowTooltip::InWindowTooltip (juce::Component& parent) : juce::Component ("tooltip"), watched (parent)
{
    setUp();
}

InWindowTooltip::InWindowTooltip (juce::Component& parent, SharedTick& tick)
    : juce::Component ("tooltip"), SharedTimer (tick), watched (parent)
{
    setUp();
}

void InWindowTooltip::setUp()
{
    // The tip lies over the controls. If it took the mouse, the control beneath would get an exit
    // and the tip would hide itself.
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAccessible (false);
    setOpaque (false);
    setAlwaysOnTop (true);
    watched.addChildComponent (this);
    // The second argument extends the listening to nested children, so controls need no
    // registration of their own.
    watched.addMouseListener (this, true);
    watched.addKeyListener (this);
}

// The watched component must still exist here. Controls of the owner chain may outlive the tip, so
// their listeners are removed as well.
InWindowTooltip::~InWindowTooltip()
{
    stopTimer();
    unwatchOwner();
    watched.removeKeyListener (this);
    watched.removeMouseListener (this);
    watched.removeChildComponent (this);
}

juce::String InWindowTooltip::tipFor (juce::Component* c, const juce::Component* top)
{
    for (auto* x = c; x != nullptr; x = x->getParentComponent())
    {
        // The nearest client ends the search even when its tip is empty, so a control can mask the
        // tip of its container. The test comes before the check for top, so top's own tip counts.
        if (auto* client = dynamic_cast<juce::TooltipClient*> (x))
            return x->isCurrentlyBlockedByAnotherModalComponent() ? juce::String() : client->getTooltip();
        if (x == top)
            break;
    }
    return {};
}

void InWindowTooltip::paint (juce::Graphics& g)
{
    getLookAndFeel().drawTooltip (g, tipShowing, getWidth(), getHeight());
}

//==============================================================================
bool InWindowTooltip::isWatched (const juce::MouseEvent& e) const
{
    return e.eventComponent != nullptr && e.eventComponent != this;
}

void InWindowTooltip::mouseEnter (const juce::MouseEvent& e)
{
    if (isWatched (e) && ! e.mods.isAnyMouseButtonDown())
        pointerOver (e.eventComponent, e.getEventRelativeTo (&watched).getPosition(), true);
}

void InWindowTooltip::mouseMove (const juce::MouseEvent& e)
{
    if (isWatched (e) && ! e.mods.isAnyMouseButtonDown())
        pointerOver (e.eventComponent, e.getEventRelativeTo (&watched).getPosition(), false);
}

void InWindowTooltip::mouseExit (const juce::MouseEvent& e)
{
    if (! isWatched (e))
        return;
    // When the pointer crosses from one control to another, this exit comes just before the
    // next control's enter: a tip showing now lets that control's tip follow at once.
    if (phase != Phase::following)
        hide (phase == Phase::showing);
}

void InWindowTooltip::mouseDown (const juce::MouseEvent& e)
{
    if (isWatched (e))
        hide (false);
}

void InWindowTooltip::mouseDrag (const juce::MouseEvent& e)
{
    if (isWatched (e) && phase != Phase::idle)
        hide (false);
}

void InWindowTooltip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&)
{
    if (isWatched (e))
        hide (false);
}

bool InWindowTooltip::keyPressed (const juce::KeyPress&, juce::Component*)
{
    hide (false);
    // The key is not consumed, so it still reaches whatever else handles it.
    return false;
}

//==============================================================================
void InWindowTooltip::pointerOver (juce::Component* c, juce::Point<int> pos, bool entered)
{
    // The pointer moving keeps the shared tick at its full rate, so a tip comes on time also
    // over windows that do not count the pointer themselves (overlays).
    UiActivity::note();
    const auto tip = tipFor (c, &watched);

    if (phase == Phase::showing || phase == Phase::following)
    {
        if (tip.isEmpty())
        {
            // Over a gap between controls the next control's tip may still follow at once.
            if (phase == Phase::showing)
                hide (true);
        }
        else if (phase == Phase::following || c != owner.getComponent() || tip != tipShowing)
            show (c, tip, pos);
        return;
    }

    if (tip.isEmpty())
    {
        hide (false);
        return;
    }
    // Small movements within the same control still count as resting.
    if (phase == Phase::waiting && ! entered && c == owner.getComponent() && pos.getDistanceFrom (restingAt) <= restRadius)
        return;

    watchOwner (c);
    // This anchor is set only when a wait starts, so slow drift adds up: 8 pixels and then 5 more
    // the same way make 13, past the 12 allowed, and the 700 ms begin again.
    restingAt = pos;
    phase = Phase::waiting;
    startTimer (tipDelayMs);
}

void InWindowTooltip::timerCallback()
{
    // The shared timer repeats, so stopping it first makes each delay fire once.
    stopTimer();
    if (phase == Phase::following)
    {
        phase = Phase::idle;
        return;
    }
    if (phase != Phase::waiting)
        return;

    // The control may have gone, hidden or changed its tip during the wait, so all of this is
    // asked again rather than remembered from the start.
    auto* c = owner.getComponent();
    const auto tip = c != nullptr && c->isShowing() ? tipFor (c, &watched) : juce::String();
    if (tip.isEmpty() || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        hide (false);
    else
        show (c, tip, restingAt);
}

void InWindowTooltip::show (juce::Component* c, const juce::String& tip, juce::Point<int> pos)
{
    stopTimer();
    watchOwner (c);
    phase = Phase::showing;
    // Moving to a control with the same text only moves the tip, with no repaint asked for here.
    if (tip != tipShowing)
    {
        tipShowing = tip;
        repaint();
    }
    setBounds (getLookAndFeel().getTooltipBounds (tip, pos, watched.getLocalBounds()));
    setVisible (true);
    toFront (false);
}

void InWindowTooltip::hide (bool thenFollow)
{
    stopTimer();
    // Read before the phase changes below. Only a tip that was really on screen opens the
    // following period; a cancelled wait goes back to idle even when thenFollow is set.
    const bool wasShowing = phase == Phase::showing;
    setVisible (false);
    tipShowing = {};
    unwatchOwner();
    if (thenFollow && wasShowing)
    {
        phase = Phase::following;
        startTimer (followMs);
    }
    else
    {
        phase = Phase::idle;
    }
}

//==============================================================================
void InWindowTooltip::watchOwner (juce::Component* c)
{
    // Already listening to this control's chain, so the listeners stay as they are. The watched
    // component itself has an empty chain and passes on.
    if (c == owner.getComponent() && ! ownerChain.isEmpty())
        return;
    unwatchOwner();
    owner = c;
    // Ancestors are included because hiding or moving a container affects the control without a
    // visibility change of its own. The watched component is left out.
    for (auto* x = c; x != nullptr && x != &watched; x = x->getParentComponent())
    {
        x->addComponentListener (this);
        ownerChain.add (x);
    }
}

void InWindowTooltip::unwatchOwner()
{
    // A deleted component leaves a null pointer in the chain and is skipped.
    for (auto& x : ownerChain)
        if (auto* comp = x.getComponent())
            comp->removeComponentListener (this);
    ownerChain.clear();
    owner = nullptr;
}

void InWindowTooltip::componentVisibilityChanged (juce::Component& c)
{
    if (! c.isVisible())
        hide (false);
}

void InWindowTooltip::componentParentHierarchyChanged (juce::Component&)
{
    // A move within the watched component keeps the tip; only leaving it altogether hides the tip.
    auto* c = owner.getComponent();
    if (c == nullptr || ! watched.isParentOf (c))
        hide (false);
}

// Any link of the chain going away ends the tip, and hide() takes the listeners off the remaining
// ones too.
void InWindowTooltip::componentBeingDeleted (juce::Component&)
{
    hide (false);
}
