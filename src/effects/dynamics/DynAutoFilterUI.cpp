/*
 * Builds the filter panel and keeps its controls in step with the unit in both directions. A menu
 * choice passes through comboBoxChanged into the menus object, is installed by createFilter and is
 * read back by refreshUI; a change message from the unit enters at refreshUI directly. Both routes
 * end in showInstalledDesign and resized, so the menus and knob names follow what the unit holds
 * rather than what was clicked.
 */
#include "effects/dynamics/DynAutoFilterUI.h"

#include "effects/dynamics/DynFilterPanelGeometry.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "ui/style/SkinColours.h"

namespace G = DynFilterPanelGeometry;

DynAutoFilterUI::DynAutoFilterUI (DynFilterProcessor* p)
    : juce::Component ("tt filter control"),
      processor (p)
{
    processor->addChangeListener (this);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setRepaintsOnMouseActivity (true);

    for (const auto& item : FilterDesignMenus::familyItems())
        familyBox.addItem (item.text, item.id);
    familyBox.addListener (this);
    typeBox.addListener (this);

    for (int i = 0; i < processor->getNumRegisteredParams(); ++i)
        addKnob (i);

    display = std::make_unique<DynFilterDisplay> (processor);
    display->xParam = processor->getControlParameter (0);
    display->yParam = processor->getNumParams() > 1 ? processor->getControlParameter (1) : nullptr;
    addAndMakeVisible (*display);

    addAndMakeVisible (familyBox);
    addAndMakeVisible (typeBox);

    // The display must exist by now: setSize calls resized(), which dereferences it.
    setSize (G::width, G::height);
    refreshUI();
}

DynAutoFilterUI::~DynAutoFilterUI()
{
    processor->removeChangeListener (this);
    familyBox.removeListener (this);
    typeBox.removeListener (this);
    while (! sliders.isEmpty())
        sliders.removeLast();
}

void DynAutoFilterUI::addKnob (int index)
{
    // A registered slot at or past getNumParams() gets a knob without a parameter; refreshUI hides
    // it.
    auto* knob = sliders.add (new QV_Slider (index < processor->getNumParams() ? processor->getControlParameter (index) : nullptr));
    addAndMakeVisible (knob);
}

void DynAutoFilterUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (skinColour00));
}

void DynAutoFilterUI::resized()
{
    familyBox.setBounds (G::familyMenuBounds());
    typeBox.setBounds (G::typeMenuBounds());
    // On the 200 pixel high panel knob 3 spans x 80 to 105 and y 60 to 200, ending where the
    // display starts.
    for (int i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (G::knobBounds (i, getHeight()));
    display->setBounds (G::displayBounds (getWidth(), getHeight()));
}

//==============================================================================
void DynAutoFilterUI::buildTypeMenu (juce::ComboBox* box)
{
    // Clearing also drops the selection, so both callers here select a type afterwards.
    box->clear (juce::dontSendNotification);
    for (const auto& item : FilterDesignMenus::typeItems (familyBox.getSelectedId()))
        box->addItem (item.text, item.id);
}

void DynAutoFilterUI::comboBoxChanged (juce::ComboBox* box)
{
    // The menus are set without notification wherever the panel sets them itself, so each
    // choice the user makes installs one design, once.
    if (box == &familyBox)
    {
        menus.selectFamily (familyBox.getSelectedId());
        buildTypeMenu (&typeBox);
        typeBox.setSelectedId (menus.getType(), juce::dontSendNotification);
    }
    else if (box == &typeBox)
    {
        menus.selectType (typeBox.getSelectedId());
    }
    else
    {
        return;
    }
    createFilter();
    refreshUI();
}

void DynAutoFilterUI::createFilter()
{
    menus.createFilter (*processor);
}

void DynAutoFilterUI::showInstalledDesign()
{
    menus.showInstalled (*processor);
    // The type entries depend on the family alone, so they are refilled only when it differs, not
    // on every change message a knob move causes.
    if (familyBox.getSelectedId() != menus.getFamily())
    {
        familyBox.setSelectedId (menus.getFamily(), juce::dontSendNotification);
        buildTypeMenu (&typeBox);
    }
    typeBox.setSelectedId (menus.getType(), juce::dontSendNotification);
}

void DynAutoFilterUI::refreshUI()
{
    const int registered = processor->getNumRegisteredParams();
    for (int i = 0; i < registered; ++i)
    {
        if (i >= sliders.size())
            addKnob (i);
        const auto name = i < processor->getNumParams() ? processor->getControlParameter (i)->getName (100) : juce::String();
        sliders[i]->setName (name.isEmpty() ? "none" : name);
        sliders[i]->showLabels();
    }
    for (int i = 0; i < sliders.size(); ++i)
        if (i >= processor->getNumParams())
            sliders[i]->setVisible (false);

    // The last match wins: controls named "Fc", "Gain" and "BW" at 1, 2 and 3 bind 1 and 3.
    // Without a full pair the one in use stays.
    const auto handle = G::handleParamsFor (*processor);
    if (handle.horizontal >= 0 && handle.vertical >= 0)
    {
        display->xParam = processor->getControlParameter (handle.horizontal);
        display->yParam = processor->getControlParameter (handle.vertical);
    }

    showInstalledDesign();
    // A knob added above has no bounds yet, and JUCE calls resized() by itself only when the size
    // changes.
    resized();
}
