#include "ui/editor/NoDeviceBanner.h"

#include "framework/AudioDevices.h"
#include "framework/ChosenAudioDevice.h"
#include "ui/editor/AudioSettingsLayout.h"
#include "ui/editor/Screen.h"
#include "ui/style/SkinColours.h"
#include "ui/style/TextContrast.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
/** How far the skin's ground leans towards amber: enough to stand out, in a dark or light skin. */
constexpr float warningTint = 0.35f;
/** Width of the "Audio & Midi" button. */
constexpr int buttonWidth = 100;
} // namespace

static_assert (ChosenAudioDevice::silentTurns * ChosenAudioDevice::turnMs + NoDeviceBanner::pollMs < 1000,
               "a device gone silent shows in the strip within a second of its last block");

NoDeviceBanner::NoDeviceBanner()
{
    setOpaque (true);
    message.setJustificationType (juce::Justification::centredLeft);
    message.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (message);
    addAndMakeVisible (audioMidiButton);
    audioMidiButton.onClick = [this]
    {
        Screen::show (new AudioSettingsLayout (AudioDevices::inUse (*sharedData)), "Audio & Midi");
    };
    addChildComponent (inputOnButton);
    inputOnButton.onClick = [this]
    {
        if (auto* inputOff = AudioDevices::inputSwitch())
            inputOff->setValue (false);
        refresh();
    };
    lookAndFeelChanged();
    refresh();
    startTimer (pollMs);
}

NoDeviceBanner::~NoDeviceBanner() { stopTimer(); }

bool NoDeviceBanner::hasOpenDevice (const juce::AudioDeviceManager* manager)
{
    return manager != nullptr && manager->getCurrentAudioDevice() != nullptr;
}

bool NoDeviceBanner::isInputOff()
{
    auto* inputOff = AudioDevices::inputSwitch();
    return inputOff != nullptr && (bool) inputOff->getValue();
}

void NoDeviceBanner::refresh()
{
    const auto trouble = AudioDevices::trouble();
    const bool noDevice = ! hasOpenDevice (AudioDevices::inUse (*sharedData));
    const bool choose = noDevice || trouble.isNotEmpty();
    const bool inputOff = ! choose && isInputOff();
    if (choose || inputOff)
    {
        const juce::String text (trouble.isNotEmpty() ? trouble : noDevice ? juce::String (noDeviceText) : juce::String (inputOffText));
        if (message.getText() != text)
            message.setText (text, juce::dontSendNotification);
        audioMidiButton.setVisible (choose);
        inputOnButton.setVisible (inputOff);
    }
    const bool show = choose || inputOff;
    if (show != isVisible())
        setVisible (show);
}

juce::Colour NoDeviceBanner::groundColour() const
{
    return findColour (skinColour00).withAlpha (1.0f).interpolatedWith (juce::Colours::orange, warningTint);
}

void NoDeviceBanner::lookAndFeelChanged()
{
    message.setColour (juce::Label::textColourId, findColour (skinColour06));
    repaint();
}

void NoDeviceBanner::paint (juce::Graphics& g)
{
    // The skin's label drawing keeps text readable on the ground a component names; named here,
    // before the text is drawn, it follows every change of the skin.
    const auto ground = groundColour();
    if (findColour (textGroundColourId) != ground)
        setColour (textGroundColourId, ground);
    g.fillAll (ground);
}

void NoDeviceBanner::resized()
{
    auto area = getLocalBounds().reduced (2);
    const auto buttonArea = area.removeFromRight (buttonWidth);
    audioMidiButton.setBounds (buttonArea);
    inputOnButton.setBounds (buttonArea);
    area.removeFromRight (4);
    message.setBounds (area);
}
