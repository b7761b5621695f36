/*
 * Shows a device selector for one device manager and keeps its rows in the panel's colours. The
 * constructor registers as a borrower last, once the selector exists. When the manager is taken
 * back the selector is destroyed, so later layouts must cope with a null one.
 */
#include "ui/editor/AudioSettingsLayout.h"

namespace
{
constexpr int border = 10;
/** Colour ids the selector's rows take over from it. */
juce::Array<int> explicitColourIds (const juce::Component& c)
{
    juce::Array<int> ids;
    const auto& props = c.getProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        const auto name = props.getName (i).toString();
        // JUCE stores a colour set on a component as a property named "jcclr_" plus the id in hex,
        // so "jcclr_1000280" yields 0x1000280.
        if (name.startsWith ("jcclr_"))
            ids.add (name.substring (6).getHexValue32());
    }
    return ids;
}
} // namespace

void QV_AudioDevSelector::colourChanged()
{
    const auto ids = explicitColourIds (*this);
    const auto apply = [&] (juce::Component& target)
    {
        for (auto id : ids)
            target.setColour (id, findColour (id));
        target.setColour (juce::Slider::thumbColourId, juce::Colours::green);
    };
    for (auto* child : getChildren())
    {
        apply (*child);
        for (auto* grandChild : child->getChildren())
            apply (*grandChild);
    }
}

AudioSettingsLayout::AudioSettingsLayout (juce::AudioDeviceManager* manager)
    : deviceManager (*manager)
{
    selector = std::make_unique<QV_AudioDevSelector> (deviceManager, 0, maxChannels, 0, maxChannels,
                                                      true, true, true, false);
    addAndMakeVisible (*selector);
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setSize (panelWidth, panelHeight);
    AudioDevices::addBorrower (*this);
}

AudioSettingsLayout::~AudioSettingsLayout()
{
    AudioDevices::removeBorrower (*this);
}

void AudioSettingsLayout::devicesTakenBack (juce::AudioDeviceManager& going)
{
    if (&going != &deviceManager)
        return;
    // The selector lets go of the manager while it still lives; hiding closes the window around.
    selector.reset();
    setVisible (false);
}

void AudioSettingsLayout::resized()
{
    if (selector == nullptr)
        return;
    selector->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    // Runs colourChanged even if the colour set above was unchanged, so rows created since the
    // last layout get the panel's colours as well.
    selector->sendLookAndFeelChange();
    selector->setBounds (getLocalBounds().reduced (border));
}
