/*
 * Builds every section of the account panel once and then only switches what is visible. Selector
 * clicks, the login form and the profile page all end in changeListenerCallback, which runs
 * resized, the one place that tests the user id against -1 and picks the form or the selected
 * section. Changes to the user tree may come from other threads and are passed to the message
 * thread before any component is touched. laidOutSignedIn records the state last laid out, so both
 * paths can tell a real sign-in or sign-out from other changes.
 */
#include "online/AccountUI.h"

#include "library/SearchLayout.h"
#include "online/NewsList.h"
#include "online/UserBox.h"
#include "ui/editor/Screen.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

AccountUI::SectionSelector::SectionSelector() : juce::Component ("SectionSelector") {}

const juce::StringArray& AccountUI::SectionSelector::rowTexts()
{
    static const juce::StringArray texts { "NEWS", "MY ACCOUNT", "LATEST PRESETS" };
    return texts;
}

void AccountUI::SectionSelector::mouseDown (const juce::MouseEvent& e)
{
    const int rowHeight = getHeight() / rowTexts().size();
    if (rowHeight <= 0)
        return;
    // With the selector 352 high a row is 117, so a click at y = 200 gives 1, "MY ACCOUNT". One
    // pixel is left over: y = 351 gives 3, which no row or section has, so no row is marked and
    // the section shown stays.
    selected = juce::roundToInt (e.position.y) / rowHeight;
    repaint();
    sendChangeMessage();
}

void AccountUI::SectionSelector::paint (juce::Graphics& g)
{
    const int w = getWidth(), rowHeight = getHeight() / rowTexts().size();
    g.setFont (juce::Font (17.0f));
    for (int r = 0; r < rowTexts().size(); ++r)
    {
        const int y = r * rowHeight;
        if (r == selected)
        {
            const auto band = findColour (skinColour20).withAlpha ((juce::uint8) 0x80);
            g.setColour (band);
            g.fillRect (4, y, w, rowHeight);
            g.setColour (findColour (skinColour05));
            g.drawLine (4.0f, (float) y, 4.0f, (float) (y + rowHeight), 10.0f);
            g.setColour (readableOn (findColour (skinColour05), groundUnder (*this).overlaidWith (band), *this));
        }
        else
        {
            g.setColour (readableOn (findColour (skinColour06), groundUnder (*this), *this));
        }
        g.drawText (rowTexts()[r], 24, y, w, rowHeight, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
juce::Component* AccountUI::makeLatestPresetsSection (InternalPlugin* unitToSearch)
{
    // The market's presets for the editor's unit; a panel opened without a unit has none to search.
    if (unitToSearch != nullptr)
        return new SearchLayout (unitToSearch);
    // The empty component fills the third place, so the last row still has a section to show.
    return new ColorShiftingComponent ("LatestPresetsWithoutUnit");
}

AccountUI::AccountUI (InternalPlugin* unitToSearch)
    : ColorShiftingComponent ("AccountUI"), unit (unitToSearch)
{
    addAndMakeVisible (selector);
    addAndMakeVisible (loginPanel);

    auto* news = new NewsList();
    news->requestNews();
    sections.add (news);

    auto* profile = new UserProfileLayout();
    profile->addChangeListener (this);
    sections.add (profile);

    sections.add (makeLatestPresetsSection (unitToSearch));
    if (unitToSearch != nullptr)
        UnitPanels::add (*unitToSearch, *this);

    view.setScrollBarsShown (true, false);
    addAndMakeVisible (view);

    selector.addChangeListener (this);
    loginPanel.addChangeListener (this);
    // This is a handle to the same shared tree, not a copy of its data. Listeners belong to the
    // handle they were added to, so it has to be a member that lives as long as the panel.
    userTree = sharedData->userTree;
    userTree.addListener (this);
    setRepaintsOnMouseActivity (true);
    // Comes last because it triggers resized, which needs the children and sections in place.
    // There 400 x 300 is not the fixed size, so a nested setSize to 640 x 422 does the layout.
    setSize (400, 300);
}

AccountUI::~AccountUI()
{
    userTree.removeListener (this);
    UnitPanels::remove (*this);
    selector.removeChangeListener (this);
    loginPanel.removeChangeListener (this);
    if (auto* profile = dynamic_cast<UserProfileLayout*> (sections[profileSection]))
        profile->removeChangeListener (this);
    // The viewport only borrows the section it shows; it lets go before the array that owns the
    // sections deletes them.
    view.setViewedComponent (nullptr, false);
    for (int i = sections.size(); --i >= 0;)
        sections.remove (i);
}

void AccountUI::unitGoing()
{
    // Its "LATEST PRESETS" would go on showing the unit's search, stale from now on.
    UnitPanels::remove (*this);
    Screen::closeShownPanel (*this);
}

void AccountUI::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (skinColour00));
}

void AccountUI::resized()
{
    if (getWidth() != panelWidth || getHeight() != panelHeight)
    {
        setSize (panelWidth, panelHeight);
        return;
    }
    const int w = getWidth(), h = getHeight();
    const bool signedIn = sharedData->getUserId() != -1;
    // Shown again after a sign-out, the form starts over in its login mode.
    if (laidOutSignedIn && ! signedIn)
    {
        loginPanel.forgetPasswords();
        loginPanel.checkLayout();
    }
    laidOutSignedIn = signedIn;

    loginPanel.setVisible (! signedIn);
    selector.setVisible (signedIn);
    view.setVisible (signedIn);

    loginPanel.setBounds (20, 140, 200, h - 100);
    selector.setBounds (20, 50, 200, h - 70);

    if (signedIn && selector.selected >= 0 && selector.selected < sections.size())
    {
        auto* section = sections[selector.selected];
        if (view.getViewedComponent() != section)
            view.setViewedComponent (section, false);
        // At the fixed size the section is given 380 x 382 and the viewport 380 x 372, so the last
        // ten pixels are reached by scrolling.
        section->setBounds (0, 0, w - 260, h - 40);
        section->setVisible (true);
        view.setBounds (250, 40, w - 260, h - 50);
    }
}

void AccountUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    resized();
    repaint();
    selector.repaint();
}

void AccountUI::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Changes in child nodes are reported here too, such as the "balance" that a purchase writes
    // under "Crateyard"; only the account's own properties matter.
    if (tree != userTree)
        return;
    juce::Component::SafePointer<AccountUI> safe (this);
    auto follow = [safe]
    {
        // The id is read when this runs, not when the change arrived. The first run that finds a
        // difference lays out and updates laidOutSignedIn, so further queued runs do nothing. The
        // panel may be gone by then, hence the safe pointer.
        if (safe != nullptr && (safe->sharedData->getUserId() != -1) != safe->laidOutSignedIn)
        {
            safe->resized();
            safe->repaint();
        }
    };
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        follow();
    else
        juce::MessageManager::callAsync (follow);
}
