// The colour panel on the process-wide skin.

#include "ui/editor/ColorShifter.h"

#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

TEST (ColorShifter, SliderChangesRebuildTheSkinFromTheSeed)
{
    auto& skin = StyleSheet::installIfNeeded();
    skin.buildColors (juce::Colour (0xff336699), 0.2f, 0.0f);
    const auto before = skin.findColour (skinColour22);

    juce::Component header;
    header.setSize (600, 300);
    auto* shifter = new ColorShifter();
    header.addAndMakeVisible (shifter);
    EXPECT_EQ (skin.findColour (skinColour22), before) << "opening changes nothing";
    EXPECT_NEAR (shifter->contrastSlider.getValue(), 0.0, 0.02) << "both colours share one saturation";
    EXPECT_FALSE (shifter->contrastSlider.isVisible());

    shifter->colourSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (skin.getSat(), (float) shifter->saturationSlider.getValue());
    EXPECT_NE (skin.findColour (skinColour22), before);

    shifter->brightnessSlider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (shifter->brightnessSlider.getValue(), ColorShifter::minBrightness);
    shifter->saturationSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (skin.getSat(), 0.33f);

    juce::Component::SafePointer<juce::Component> safe (shifter);
    shifter->timerCallback();  // nothing holds the focus: the panel closes itself
    EXPECT_EQ (safe.getComponent(), nullptr);
    EXPECT_EQ (header.getNumChildComponents(), 0);
}

TEST (ColorShifter, SaturationOfAColour)
{
    EXPECT_FLOAT_EQ (ColorShifter::saturationOf (juce::Colours::black), 0.0f);
    EXPECT_FLOAT_EQ (ColorShifter::saturationOf (juce::Colour (0xff804020)), 0.75f);
    EXPECT_FLOAT_EQ (ColorShifter::saturationOf (juce::Colours::white), 0.0f);
}
