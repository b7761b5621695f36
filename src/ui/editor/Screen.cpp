#include "ui/editor/Screen.h"

#include "ui/editor/SettingsWindow.h"
#include "ui/style/DisplayInfo.h"

namespace
{
int liveScreens = 0;
}

Screen::Screen (juce::Component* newContent, std::function<void (juce::Component*)> closeCallback)
    : content (newContent), onClose (std::move (closeCallback))
{
    ++liveScreens;
    if (content == nullptr)
        return;

    content->setVisible (true);
    addAndMakeVisible (*content);
    content->addComponentListener (this);
    content->toFront (false);
    content->setAlwaysOnTop (true);

    if (content->getWidth() == 0)
        content->setSize (defaultContentWidth, defaultContentHeight);
    content->setRepaintsOnMouseActivity (true);

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);

    setBounds (DisplayInfo::getMainUserArea());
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
    new Screen (new SettingsWindow (title, panel), {});
}

int Screen::liveCount() noexcept { return liveScreens; }

void Screen::closeShownPanel (juce::Component& panel)
{
    // Only a panel framed by show() is owned by its window; one held elsewhere stays.
    if (dynamic_cast<SettingsWindow*> (panel.getParentComponent()) == nullptr)
        return;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && (mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager()))
    {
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
    if (content != nullptr && content->getBounds().contains (e.getEventRelativeTo (this).getPosition()))
        return;
    delete this;
}

void Screen::childrenChanged()
{
    if (closing || content == nullptr || content->getParentComponent() == this)
        return;
    letContentGo();
    delete this;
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
    letContentGo();
    delete this;
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (dimAlpha));
}

void Screen::resized()
{
    if (content != nullptr)
        content->setBounds (getLocalBounds().withSizeKeepingCentre (content->getWidth(), content->getHeight()));
    repaint();
}
