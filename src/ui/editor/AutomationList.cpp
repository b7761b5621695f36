/*
 * Keeps a list of display names in step with the automators that run in a unit, and publishes the
 * selected automator to change listeners. Following a unit, or a change message from it, passes
 * each parameter through setAutomating and then refreshes the rows once. Rows store only names, so
 * a parameter is looked up again whenever a row is used. The add menu and the delete key switch
 * single automators on and off. The selection lives both in the ListBox and in selectedRow, and
 * refreshRows brings the first into line with the second.
 */
#include "ui/editor/AutomationList.h"

#include "ui/style/LitBevel.h"
#include "ui/style/TextContrast.h"
#include "ui/style/PaintHelpers.h"
#include "ui/style/SkinColours.h"

namespace
{
/** A light skin (seed at or above this brightness) takes dimmer text. */
constexpr float lightSkinBrightness = 0.5f, textOnLightSkin = 0.66f;
/** Selected rows: the accent-mixed text colour darkened for the fill, brightened for the text. */
constexpr float selectedFill = 0.2f, selectedText = 0.8f;
/** Section colours in the add menu: muted, a tenth of a turn apart. */
constexpr float sectionSaturation = 0.5f, sectionHueStep = 0.1f;
/** Row text inset from both sides. */
constexpr int textInset = 10;
/** The empty-list hint. */
constexpr float hintFontHeight = 14.0f;
/** The add button of an empty list sits just above the centre. */
constexpr int emptyButtonRaise = 23;

bool isLightSkin (const juce::Component& c)
{
    return c.findColour (skinColour21).getBrightness() >= lightSkinBrightness;
}

bool automatorRuns (MidiParam& p)
{
    return p.automator != nullptr && p.automator->owner != nullptr && p.automator->isAutomating();
}
} // namespace

AutomationList::AutomationList()
{
    addButton.addListener (this);
    addAndMakeVisible (addButton);
}

AutomationList::~AutomationList()
{
    if (auto* unit = unitRef.get())
        unit->removeChangeListener (this);
    addButton.removeListener (this);
    masterReference.clear();
}

juce::Array<MidiParam*> AutomationList::unitParams() const
{
    juce::Array<MidiParam*> result;
    if (auto* unit = unitRef.get())
        for (auto* p : unit->getParameters())
            result.add (dynamic_cast<MidiParam*> (p));
    return result;
}

MidiParam* AutomationList::paramForRow (int row) const
{
    if (! juce::isPositiveAndBelow (row, automatedNames.size()))
        return nullptr;
    for (auto* p : unitParams())
        if (p != nullptr && p->getName (0) == automatedNames[row])
            return p;
    return nullptr;
}

void AutomationList::followUnit (InternalPlugin* unit)
{
    if (auto* previous = unitRef.get())
        previous->removeChangeListener (this);

    unitRef = unit;
    if (unit == nullptr)
    {
        // Empties the rows without a change message; the caller must refresh whatever shows the
        // selection.
        setAutomating (-1, false);
        return;
    }

    unit->addChangeListener (this);
    followParameters();
}

void AutomationList::followParameters()
{
    // One pass over every parameter, with the rows brought up to date once at the end.
    const auto params = unitParams();
    {
        // The flag falls back at the closing brace, before refreshRows. Without it a unit with 40
        // parameters would rebuild the rows 40 times.
        const juce::ScopedValueSetter<bool> batch (batching, true);
        for (int i = 0; i < params.size(); ++i)
            if (params[i] != nullptr)
                setAutomating (i, automatorRuns (*params[i]));
    }
    refreshRows();
}

void AutomationList::setAutomating (int index, bool on, bool)
{
    const auto params = unitParams();
    if (unitRef == nullptr || index == -1)
    {
        selectedAutomator = nullptr;
        automatedNames.clear();
        selectedRow = -1;
        updateContent();
        repaint();
        return;
    }

    // A juce::Array returns null for an index out of range, so such an index ends here just like a
    // parameter of another type.
    auto* p = params[index];
    if (p == nullptr)
        return;

    const auto name = p->getName (0);
    auto& automator = p->getOrCreateAutomator();
    if (on)
    {
        automator.setAutomating (true);
        automatedNames.addIfNotAlreadyThere (name);
        // Only an empty selection is filled, so switching on further parameters does not move the
        // panel away from the automator being edited.
        if (selectedAutomator == nullptr)
        {
            selectedRow = automatedNames.size() - 1;
            selectedAutomator = &paramForRow (selectedRow)->getOrCreateAutomator();
            sendChangeMessage();
        }
        // Change messages are delivered asynchronously and merged, so a whole batch of switches
        // reaches a listener as one callback.
        sendChangeMessage();
    }
    else
    {
        // An unlisted name gives index -1, which remove ignores.
        automatedNames.remove (automatedNames.indexOf (name));
        automator.setAutomating (false);
    }

    if (! batching)
        refreshRows();
}

void AutomationList::refreshRows()
{
    // The ListBox must learn the new row count first, or selectRow would refuse a row that was
    // just added.
    updateContent();
    if (selectedRow >= 0)
        selectRow (selectedRow, true, true);
    else
        deselectAllRows();
    resized();
    repaint();
}

//==============================================================================
int AutomationList::getNumRows()
{
    return automatedNames.size();
}

void AutomationList::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    auto* p = paramForRow (row);
    if (p == nullptr)
        return;  // a row whose parameter was renamed or removed

    // Clicking a row that is already selected brings no selectedRowsChanged, so the click
    // publishes the automator itself.
    selectedRow = row;
    selectedAutomator = &p->getOrCreateAutomator();
    sendChangeMessage();
    // The delete key reaches the list only while it has the keyboard focus.
    grabKeyboardFocus();
}

void AutomationList::selectedRowsChanged (int)
{
    selectedRow = getSelectedRow (0);
    // With nothing selected the row is -1 and no parameter is found, so selectedAutomator keeps
    // its value and no message goes out. deleteKeyPressed depends on this.
    if (auto* p = paramForRow (selectedRow))
    {
        selectedAutomator = &p->getOrCreateAutomator();
        sendChangeMessage();
    }
}

void AutomationList::deleteKeyPressed (int row)
{
    if (row < 0)
        return;

    selectedRow = -1;
    // Has to come before the name is removed, because the name is the row's only link to its
    // parameter.
    if (auto* p = paramForRow (row))
    {
        p->getOrCreateAutomator().setAutomating (false);
        p->sendChangeMessage();
    }
    automatedNames.remove (row);

    // The selection goes quietly: the panel stays on the stopped automator until another pick.
    deselectAllRows();
    updateContent();
    resized();
    repaint();
}

//==============================================================================
juce::PopupMenu AutomationList::buildAddMenu()
{
    juce::PopupMenu menu;
    auto* unit = unitRef.get();
    if (unit == nullptr)
        return menu;

    const auto params = unitParams();
    const auto text = findColour (skinColour06);
    juce::String previousSection;
    int sections = 0;
    for (int i = 0; i < params.size(); ++i)
    {
        if (params[i] == nullptr)
            continue;

        juce::String section;
        for (const auto& s : unit->parameterSections)
            if (s.firstIndex <= i && i <= s.lastIndex)
                section = s.name;

        const auto name = params[i]->getName (0);
        if (section.isNotEmpty())
        {
            if (section != previousSection)
            {
                menu.addSectionHeader (section);
                ++sections;
            }
            // Ids start at 1 because a dismissed menu returns 0. The count was raised with the
            // header, so the first section is turned by 0.1 and the third by 0.3; the eleventh
            // comes round to the first one's hue.
            menu.addColouredItem (i + 1, name, text.withSaturation (sectionSaturation).withRotatedHue ((float) sections * sectionHueStep));
        }
        else
        {
            menu.addItem (i + 1, name);
        }
        previousSection = section;
    }
    return menu;
}

void AutomationList::buttonClicked (juce::Button*)
{
    if (unitRef == nullptr)
        return;

    buildAddMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addButton),
                                  juce::ModalCallbackFunction::forComponent (myMenuCallback, this));
}

void AutomationList::myMenuCallback (int result, AutomationList* list)
{
    // The list is null if it was deleted while the menu was open.
    if (list == nullptr || result <= 0)
        return;

    list->setAutomating (result - 1, true);
    // setAutomating leaves an existing selection alone, so this step is what brings a newly added
    // parameter into the panel, by way of selectedRowsChanged.
    list->selectRow (list->getNumRows() - 1, true, true);
}

void AutomationList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followParameters();
}

//==============================================================================
void AutomationList::paint (juce::Graphics& g)
{
    // Read at each paint to follow the skin. Setting an unchanged colour does nothing in JUCE, so
    // this does not cause endless repaints.
    setColour (juce::ListBox::outlineColourId, findColour (skinColour02));
    if (getWidth() >= minPaintWidth)
        juce::ListBox::paint (g);
}

void AutomationList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, automatedNames.size()))
        return;

    const auto mixed = findColour (skinColour06).interpolatedWith (findColour (skinColour05), 0.5f);
    auto textColour = findColour (skinColour06);
    // An unselected row paints no fill, so its text is judged against the list background over
    // whatever lies beneath.
    auto ground = groundUnder (*this).overlaidWith (findColour (juce::ListBox::backgroundColourId));
    if (selected)
    {
        ground = mixed.withBrightness (selectedFill);
        g.fillAll (ground);
        textColour = mixed.withBrightness (selectedText);
    }
    if (isLightSkin (*this))
        textColour = textColour.withBrightness (textOnLightSkin);

    // Done last, since the contrast depends on the final text colour and the final ground.
    g.setColour (readableOn (textColour, ground, *this));
    g.drawText (automatedNames[row], juce::Rectangle<int> (textInset, 0, width - 2 * textInset, height),
                juce::Justification::centredLeft, true);
}

void AutomationList::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);
    paintShine (g, this);
    LitBevel::paint (g, *this);

    if (automatedNames.isEmpty())
    {
        g.setFont (juce::Font (hintFontHeight, juce::Font::italic));
        g.setColour (captionColour (*this));
        g.drawText ("Add Automation", juce::Rectangle<int> (5, 4, getWidth() - 10, getHeight() - 4), juce::Justification::centred, true);
    }
}

void AutomationList::resized()
{
    juce::ListBox::resized();
    const int rows = automatedNames.size();
    // The button is no row and does not move with the rows, so a change in their number must end
    // in resized. With three rows of height 22 it sits at y 70. In an empty list 312 high it
    // covers 133 to 148, just above the hint centred at 158.
    if (rows > 0)
        addButton.setBounds (getWidth() - addButtonRightGap, getRowHeight() * rows + addButtonGap, addButtonSize, addButtonSize);
    else
        addButton.setBounds (getWidth() / 2 - addButtonSize / 2, getHeight() / 2 - emptyButtonRaise, addButtonSize, addButtonSize);
}
