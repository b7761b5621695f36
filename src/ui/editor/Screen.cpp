/*
 * Builds a self-owning window around one panel and ties the two lifetimes together through
 * component callbacks. The constructor sizes the panel, picks a place from the last mouse press
 * and joins the desktop; resized() then positions the panel inside. A press outside, a visibility
 * change, removal from the parent or deletion elsewhere each lead to "delete this", and
 * letContentGo() comes first where the panel must survive or is already dying. The closing flag,
 * raised in the destructor, keeps those same callbacks from deleting the screen a second time.
 */
#include "ui/editor/Screen.h"

#include "ui/editor/SettingsWindow.h"
#include "ui/style/DisplayInfo.h"

#include <limits>

namespace
{
int liveScreens = 0;
}

Screen::Screen (juce::Component* newContent, std::function<void (juce::Component*)> closeCallback)
    : content (newContent), onClose (std::move (closeCallback))
{
    // Counted before the early return, so a screen with null content is matched by the decrement
    // in the destructor too. Such a screen keeps dims true and therefore has no global listener to
    // remove.
    ++liveScreens;
    if (content == nullptr)
        return;

    // Must precede addComponentListener(): componentVisibilityChanged() deletes the screen on a
    // change in either direction.
    content->setVisible (true);
    addAndMakeVisible (*content);
    content->addComponentListener (this);
    content->toFront (false);
    content->setAlwaysOnTop (true);

    if (content->getWidth() == 0)
        content->setSize (defaultContentWidth, defaultContentHeight);
    content->setRepaintsOnMouseActivity (true);
    tooltips = std::make_unique<InWindowTooltip> (*this);

    // Until here dims holds its initial true, so the childBoundsChanged() caused by setSize()
    // above returns without touching the screen's bounds.
    dims = DisplayInfo::canBlendWindows();
    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    // An undimmed screen hears presses through the global listener only, never twice.
    setInterceptsMouseClicks (dims, true);

    // Over the window the press that opened the panel came in, on that window's display: a
    // panel in the middle of a large screen can lie far from the window it belongs to.
    const auto lastPress = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownPosition().roundToInt();
    const auto owner = ownerWindowArea (lastPress);
    const auto area = owner.isEmpty() ? DisplayInfo::getMainUserArea() : DisplayInfo::getUserAreaFor (owner);
    const auto centre = owner.isEmpty() ? area.getCentre() : owner.getCentre();
    // Turned from desktop to local coordinates: with an area starting at (1920, 0) and an owner
    // centred on (2400, 400) this is (480, 400). The (-1, -1) of the ownerless case lies outside
    // any local bounds, which makes resized() fall back to plain centring. It is set before
    // setBounds(), as that can already call resized().
    panelCentre = owner.isEmpty() ? juce::Point<int> (-1, -1) : centre - area.getPosition();
    setBounds (dims ? area : juce::Rectangle<int> (content->getWidth(), content->getHeight()).withCentre (centre).constrainedWithin (area));
    if (! dims)
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    // Without a display (headless hosts, tests) there is no desktop to join.
    if (DisplayInfo::hasRealDisplays())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        toFront (false);
    }
    resized();
}

Screen::~Screen()
{
    closing = true;
    if (! dims)
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
    // Runs while the panel is still a living child, before the deletion below.
    if (onClose)
        onClose (content.get());

    if (content != nullptr)
    {
        auto* c = content.release();
        c->removeComponentListener (this);
        removeChildComponent (c);
        delete c;
    }
    --liveScreens;
}

void Screen::show (juce::Component* panel, const juce::String& title)
{
    // No pointer is kept. When the frame is deleted, by its "X" for instance,
    // componentBeingDeleted() takes the screen down with it.
    new Screen (new SettingsWindow (title, panel), {});
}

int Screen::liveCount() noexcept { return liveScreens; }

juce::Rectangle<int> Screen::ownerWindowArea (juce::Point<int> press)
{
    juce::Rectangle<int> nearest;
    int nearestDistance = std::numeric_limits<int>::max();
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* window = desktop.getComponent (i);
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        if (peer == nullptr || ! window->isVisible() || dynamic_cast<Screen*> (window) != nullptr
            || (peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            continue;
        const auto bounds = window->getScreenBounds();
        if (bounds.isEmpty())
            continue;
        // A press inside the window is constrained to itself, giving distance 0; a press 50 px
        // right of its edge gives 50. On a tie the strict comparison below keeps the window met
        // first.
        const auto closest = bounds.getConstrainedPoint (press);
        const int distance = (int) closest.getDistanceFrom (press);
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = bounds;
        }
    }
    return nearest;
}

void Screen::closeShownPanel (juce::Component& panel)
{
    // Only a panel framed by show() is owned by its window; one held elsewhere stays.
    if (dynamic_cast<SettingsWindow*> (panel.getParentComponent()) == nullptr)
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager()))
    {
        // The deletion travels outwards: the SettingsWindow hears that its content is dying,
        // releases it and deletes itself, and the screen does the same for the SettingsWindow.
        delete &panel;
        return;
    }
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&panel)]
    {
        delete safe.getComponent();
    });
}

void Screen::letContentGo()
{
    if (content == nullptr)
        return;
    content->removeComponentListener (this);
    content.release();
}

//==============================================================================
void Screen::mouseDown (const juce::MouseEvent& e)
{
    if (! dims)
    {
        if (isPressElsewhere (e))
            delete this;
        return;
    }
    if (content != nullptr && content->getBounds().contains (e.getEventRelativeTo (this).getPosition()))
        return;
    delete this;
}

bool Screen::isPressElsewhere (const juce::MouseEvent& e) const
{
    auto* pressed = e.eventComponent;
    if (pressed == nullptr || pressed == this || isParentOf (pressed))
        return false;
    // Other screens, notices and torn-off settings windows carry this flag as well, so a press in
    // them leaves the screen open.
    if (auto* peer = pressed->getTopLevelComponent()->getPeer())
        if ((peer->getStyleFlags() & juce::ComponentPeer::windowIsTemporary) != 0)
            return false;
    return true;
}

void Screen::childrenChanged()
{
    // Adding or removing another child also ends up here; as long as the content still has this
    // parent, nothing happens.
    if (closing || content == nullptr || content->getParentComponent() == this)
        return;
    letContentGo();
    delete this;
}

void Screen::childBoundsChanged (juce::Component* child)
{
    // Undimmed, the screen is the panel's size: it follows the panel as it grows or shrinks.
    if (dims || closing || child == nullptr || child != content.get())
        return;
    // Growing from 300 x 450 to 300 x 500 at (350, 175) moves the screen to (350, 150). The
    // resized() that follows gives the panel the same size back, so the comparison stops the round
    // trip.
    if (child->getWidth() != getWidth() || child->getHeight() != getHeight())
        setBounds (getBounds().withSizeKeepingCentre (child->getWidth(), child->getHeight()));
}

void Screen::componentVisibilityChanged (juce::Component& c)
{
    if (closing || &c != content.get())
        return;
    delete this;
}

void Screen::componentBeingDeleted (juce::Component& c)
{
    if (closing || &c != content.get())
        return;
    // The content is already being destroyed, so ownership has to go before the destructor could
    // delete it again.
    letContentGo();
    delete this;
}

void Screen::paint (juce::Graphics& g)
{
    if (dims)
        g.fillAll (juce::Colours::black.withAlpha (dimAlpha));
}

void Screen::resized()
{
    if (content == nullptr)
        return;
    // The panel keeps its own size here; just its position is chosen.
    const juce::Rectangle<int> panel (content->getWidth(), content->getHeight());
    content->setBounds (dims && getLocalBounds().contains (panelCentre) ? panel.withCentre (panelCentre).constrainedWithin (getLocalBounds())
                                                                        : getLocalBounds().withSizeKeepingCentre (panel.getWidth(), panel.getHeight()));
    repaint();
}
