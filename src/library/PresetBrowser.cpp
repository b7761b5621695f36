/*
 * Runs a floating browser over one unit's presets. PresetBrowserLayout::open() builds it and hands
 * it to the Screen; after that a 100 ms timer reads the tree focused in the search view and, when
 * the row differs from currentItem, passes it to PropertiesBox::setItem(), which asks for the
 * author's profile. The same timer notices through the weak reference that the unit has gone and
 * hides the overlay's content.
 */
#include "library/PresetBrowser.h"

#include "framework/InternalPlugin.h"
#include "library/MarketRecords.h"
#include "ui/editor/Screen.h"
#include "ui/style/SkinColours.h"

PropertiesBox::PropertiesBox()
{
    addAndMakeVisible (userBox);
    setItem (item);
    addChildComponent (firstImage);
    addChildComponent (secondImage);
    firstImage.drawBorder = true;
    secondImage.placementMode = 0;
}

// An invalid tree is stored, but the boxes stay as the last valid row left them.
void PropertiesBox::setItem (juce::ValueTree newItem)
{
    item = std::move (newItem);
    if (! item.isValid())
        return;
    // The author's profile, never the item's own id (which numbers a preset or a clip).
    if (item.hasProperty ("userId"))
        if (const int author = MarketRecords::intOf (item, "userId", -1); author >= 0)
            userBox.client->getUserInfo (author);
    userBox.setVisible (true);
    firstImage.setVisible (false);
    secondImage.setVisible (false);
    repaint();
}

void PropertiesBox::resized()
{
    const int w = getWidth(), h = getHeight();
    // The profile box takes the bottom third less 20 px: at a height of 600 it starts at 420 and
    // is 600 - 420 - 8 = 172 high.
    const int y = (2 * h) / 3 + 20;
    userBox.setBounds (4, y, w - 8, h - y - 8);
}

//==============================================================================
PresetBrowserLayout::PresetBrowserLayout (InternalPlugin* unitToBrowse)
    : unit (unitToBrowse), searchView (unitToBrowse)
{
    details.item = currentItem;
    details.setItem (currentItem);

    loadButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    loadButton.setEnabled (false);
    loadButton.addListener (this);
    addAndMakeVisible (loadButton);
    addAndMakeVisible (searchView);
    addAndMakeVisible (details);

    setVisible (true);
    // Setting the size runs resized(), which hides the button and the details box, so this has to
    // follow the addAndMakeVisible() calls.
    centreWithSize (width, height);
    startTimer (100);
    setAlwaysOnTop (true);
    toFront (false);
}

PresetBrowserLayout::~PresetBrowserLayout()
{
    stopTimer();
    loadButton.removeListener (this);
}

void PresetBrowserLayout::open (InternalPlugin* unit)
{
    if (unit == nullptr)
        return;
    Screen::show (new PresetBrowserLayout (unit), unit->getName() + " Presets");
}

void PresetBrowserLayout::paint (juce::Graphics& g)
{
    g.fillAll (findColour (skinColour00));
}

void PresetBrowserLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    searchView.setBounds (4, topBand, (int) ((float) w - 8.0f), (int) ((float) h - 34.0f));
    details.setVisible (false);
    loadButton.setBounds (details.getX() + 4, h - 30, details.getWidth() - 8, 26);
    loadButton.toFront (false);
    loadButton.setAlwaysOnTop (true);
    loadButton.setVisible (false);
}

void PresetBrowserLayout::mouseDown (const juce::MouseEvent&)
{
    setAlwaysOnTop (true);
    toFront (true);
}

void PresetBrowserLayout::timerCallback()
{
    if (unit == nullptr)
    {
        // The unit was deleted: the overlay that shows the browser goes too (after this call).
        stopTimer();
        juce::Component::SafePointer<PresetBrowserLayout> self (this);
        juce::MessageManager::callAsync ([self]
        {
            if (self == nullptr)
                return;
            if (auto* screen = self->findParentComponentOfClass<Screen>())
            {
                if (auto* content = screen->getContent())
                    content->setVisible (false);
            }
        });
        return;
    }

    const auto& focusedTree = searchView.focused;
    // A focused tree with children stands for its first child; one without is itself the row.
    const auto candidate = focusedTree.getNumChildren() > 0 ? focusedTree.getChild (0) : focusedTree;
    // ValueTree's == asks whether both handles share one node, so another row with equal
    // properties still counts as new.
    if (candidate == currentItem)
        return;
    currentItem = candidate;
    details.setItem (currentItem);
    loadButton.setEnabled (true);
}
