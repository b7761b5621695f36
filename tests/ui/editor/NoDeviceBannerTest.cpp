// The Standalone app's banner while no audio device is open: shown by the device manager's
// state, readable in the dark and the light skin, and its button opens "Audio & Midi".

#include "ui/editor/NoDeviceBanner.h"

#include "framework/AudioDevices.h"
#include "framework/StandInAudioDevice.h"
#include "ui/editor/AudioSettingsLayout.h"
#include "ui/editor/OpenScreens.h"
#include "support/PaintProbe.h"
#include "support/TestSupport.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

TEST (NoDeviceBanner, ShowsWhileNoDeviceIsOpenAndOpensAudioAndMidi)
{
    StyleSheet::installIfNeeded();
    EXPECT_FALSE (NoDeviceBanner::hasOpenDevice (nullptr));
    juce::AudioDeviceManager closed;
    EXPECT_FALSE (NoDeviceBanner::hasOpenDevice (&closed));

    // The test machine has no sound card: the manager in use has no device open.
    NoDeviceBanner banner;
    banner.setVisible (false);
    banner.refresh();
    EXPECT_TRUE (banner.isVisible());
    EXPECT_TRUE (banner.message.getText().contains ("No audio device"));

    banner.audioMidiButton.onClick();
    const auto opened = closeNewestScreen<AudioSettingsLayout>();
    EXPECT_EQ (opened.title, "Audio & Midi");
    EXPECT_TRUE (opened.contentMatches);
}

TEST (NoDeviceBanner, WithADeviceOpenItSaysTheInputIsOffAndTurnsItOn)
{
    // What the app wrapper's own banner would say, in the app's strip: with a device playing and
    // the input kept off, the strip says so and its button turns the input on.
    StyleSheet::installIfNeeded();
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<StandInAudioDeviceType>());
    manager.setCurrentAudioDeviceType (StandInAudioDeviceType::typeName, true);
    ASSERT_TRUE (NoDeviceBanner::hasOpenDevice (&manager));
    juce::Value inputOff (true);
    AudioDevices::lend (&manager);
    AudioDevices::lendInputSwitch (&inputOff);

    struct Case { bool off; bool shown; };
    for (auto c : { Case { true, true }, Case { false, false }, Case { true, true } })
    {
        inputOff = c.off;
        NoDeviceBanner banner;
        banner.refresh();
        EXPECT_EQ (banner.isVisible(), c.shown) << c.off;
        if (! c.shown)
            continue;
        EXPECT_EQ (banner.message.getText(), NoDeviceBanner::inputOffText);
        EXPECT_TRUE (banner.inputOnButton.isVisible());
        EXPECT_FALSE (banner.audioMidiButton.isVisible());
        banner.inputOnButton.onClick();
        EXPECT_FALSE ((bool) inputOff.getValue());
        EXPECT_FALSE (banner.isVisible());
    }

    // Taken back with the manager: a plug-in's editor never shows it.
    AudioDevices::lend (nullptr);
    EXPECT_EQ (AudioDevices::inputSwitch(), nullptr);
    manager.closeAudioDevice();
}

TEST (NoDeviceBanner, ItsTextReadsInTheDarkAndTheLightSkin)
{
    StyleSheet skin;
    for (auto seed : { StyleSheet::defaultSeed(), juce::Colours::skyblue.withBrightness (0.7f) })
    {
        skin.buildColors (seed, StyleSheet::defaultSat, StyleSheet::defaultContrast);
        NoDeviceBanner banner;
        banner.setLookAndFeel (&skin);
        banner.setBounds (0, 0, 700, NoDeviceBanner::height);
        const auto text = banner.message.getText();
        auto paint = [&] (bool withText)
        {
            banner.message.setText (withText ? text : juce::String(), juce::dontSendNotification);
            return paintInto (700, NoDeviceBanner::height, [&] (juce::Graphics& g) { banner.paintEntireComponent (g, false); });
        };
        const auto withText = paint (true), without = paint (false);
        EXPECT_GE (textContrast (withText, without, banner.message.getBounds()), minTextContrast)
            << (skin.isDark() ? "dark" : "light");
        banner.setLookAndFeel (nullptr);
    }
}
