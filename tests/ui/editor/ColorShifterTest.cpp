// The colour panel on the process-wide skin.

#include "ui/editor/ColorShifter.h"

#include "ui/style/SkinColours.h"
#include "ui/style/StyleSheet.h"
#include "support/Pointer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace rondivo::test;

// Drives the colour panel against the one skin the whole process shares, so what a test finds
// there depends on what ran before it. The first test states its own starting colours and checks
// what slider changes do to the skin. The second holds the skin still and compares pictures of the
// panel, and the third sends real pointer events through a desktop window. The panel deletes
// itself when it closes, so these tests watch it through safe pointers.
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

    // Synchronous notification runs the panel's reaction inside setValue, so the skin can be read
    // on the next line without pumping messages.
    shifter->colourSlider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (skin.getSat(), (float) shifter->saturationSlider.getValue());
    EXPECT_NE (skin.findColour (skinColour22), before);

    // Both requests lie outside what the panel allows: 0.0 comes back as minBrightness, and 1.0
    // reaches the skin as 0.33.
    shifter->brightnessSlider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (shifter->brightnessSlider.getValue(), ColorShifter::minBrightness);
    shifter->saturationSlider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (skin.getSat(), 0.33f);

    juce::Component::SafePointer<juce::Component> safe (shifter);
    shifter->close();
    EXPECT_EQ (safe.getComponent(), nullptr);
    EXPECT_EQ (header.getNumChildComponents(), 0);
}

TEST (ColorShifter, ThumbsLeaveTheLabelsWhole)
{
    auto& skin = StyleSheet::installIfNeeded();
    skin.buildColors (StyleSheet::defaultSeed(), StyleSheet::defaultSat, StyleSheet::defaultContrast);
    auto* shifter = new ColorShifter();
    // Nothing closes the panel in this test, so the unique_ptr has to delete it.
    std::unique_ptr<juce::Component> owner (shifter);
    shifter->setSize (ColorShifter::panelSize, ColorShifter::panelSize);
    const auto text = shifter->findColour (skinColour06), ground = shifter->findColour (skinColour01);
    auto distance = [] (juce::Colour a, juce::Colour b)
    { return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()); };
    // The contrast slider is left out: the first test finds it hidden, and the loop that restores
    // visibility would show it.
    juce::Slider* sliders[] = { &shifter->colourSlider, &shifter->saturationSlider, &shifter->brightnessSlider };

    // The labels are where the panel without its sliders shows (nearly) the text colour; with the sliders
    // at either end or in the middle (where the labels are centred) not one of those pixels changes.
    for (double proportion : { 0.0, 0.5, 1.0 })
    {
        // Without notification the skin is not rebuilt, so `text` and `ground`, read once above,
        // stay valid for each position.
        for (auto* s : sliders)
            s->setValue (s->proportionOfLengthToValue (proportion), juce::dontSendNotification);
        const auto shown = shifter->createComponentSnapshot (shifter->getLocalBounds());
        for (auto* s : sliders)
            s->setVisible (false);
        const auto bare = shifter->createComponentSnapshot (shifter->getLocalBounds());
        for (auto* s : sliders)
            s->setVisible (true);

        int labelPixels = 0, covered = 0;
        for (int y = 0; y < bare.getHeight(); ++y)
            for (int x = 0; x < bare.getWidth(); ++x)
            {
                const auto c = bare.getPixelAt (x, y);
                // A pixel counts as label when its distance to the text colour is at most half its
                // distance to the ground. With the two colours 300 apart, a blend 100 from the
                // text and 200 from the ground still counts; 110 and 190 does not.
                if (2 * distance (c, text) > distance (c, ground))
                    continue;   // nearer the panel's ground than the text colour
                ++labelPixels;
                covered += shown.getPixelAt (x, y) != c ? 1 : 0;
            }
        // Without this check a panel that drew no labels would pass, as zero label pixels give
        // zero covered ones.
        EXPECT_GT (labelPixels, 60) << "the three labels are drawn";
        EXPECT_EQ (covered, 0) << "sliders at " << proportion;
    }
}

TEST (ColorShifter, StaysOpenUntilAPressOutsideItEvenWithoutTheFocus)
{
    StyleSheet::installIfNeeded();
    // A window that is not the active one: the panel never gets the keyboard focus, as when the
    // menu that opened it had just taken the activation away.
    juce::Component window;
    window.setBounds (100, 100, 600, 300);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    juce::Component header;
    window.addAndMakeVisible (header);
    header.setBounds (window.getLocalBounds());

    auto* shifter = new ColorShifter();
    header.addAndMakeVisible (shifter);
    shifter->setBounds (225, 0, ColorShifter::panelSize, ColorShifter::panelSize);
    juce::Component::SafePointer<ColorShifter> safe (shifter);

    Pointer pointer (window);
    // Calling the timer directly stands in for three seconds at 100 ms a tick, without the wait.
    for (int tick = 0; tick < 30; ++tick)
        shifter->timerCallback();
    ASSERT_NE (safe.getComponent(), nullptr) << "three seconds of ticks without the focus leave it open";

    // Dragging its hue slider restyles and keeps it open.
    const auto hue = pointer.pixelOf (shifter->colourSlider, shifter->colourSlider.getLocalBounds().getCentre());
    pointer.press (hue);
    pointer.dragTo (hue + juce::Point<int> (30, 0));
    pointer.release (hue + juce::Point<int> (30, 0));
    pumpMessages (50);
    ASSERT_NE (safe.getComponent(), nullptr) << "presses inside keep it";
    shifter->timerCallback();
    ASSERT_NE (safe.getComponent(), nullptr);

    // x = 20 is left of the panel's edge at 225 but still inside the window.
    pointer.click ({ 20, 250 });
    EXPECT_TRUE (pumpUntil ([&] { return safe.getComponent() == nullptr; }, 2000)) << "a press outside closes it";
    EXPECT_EQ (header.getNumChildComponents(), 0);
}

TEST (ColorShifter, SaturationOfAColour)
{
    EXPECT_FLOAT_EQ (ColorShifter::saturationOf (juce::Colours::black), 0.0f);
    // Largest channel 0x80 = 128, smallest 0x20 = 32: (128 - 32) / 128 = 0.75. Black has a largest
    // channel of 0 and must give 0, not a division by zero.
    EXPECT_FLOAT_EQ (ColorShifter::saturationOf (juce::Colour (0xff804020)), 0.75f);
    EXPECT_FLOAT_EQ (ColorShifter::saturationOf (juce::Colours::white), 0.0f);
}
