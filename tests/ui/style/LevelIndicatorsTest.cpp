// Level meters on an output stage or two floats, and the MIDI activity light.

#include "framework/AudioNode.h"
#include "support/PaintProbe.h"
#include "support/WidgetEvents.h"
#include "ui/style/LevelIndicators.h"
#include "ui/style/QV_Slider.h"
#include "ui/style/StyleSheet.h"

#include <gtest/gtest.h>

#include <limits>

using namespace rondivo::test;

// Paints the meters into off-screen images and reads pixels back, next to direct checks on their
// scale, fader and hold marks. An audio meter takes its levels from a node's outputPeak or from
// two floats it reads through pointers, so a test changes the source and paints again. Painting
// also moves the hold marks one step, so the number of paints matters. The MIDI light is checked
// the same way, from an atomic activity value to the brightness of its dots.
TEST (AudioLevelIndicator, NodeMetersTakeTheVolumeRangeAndTheirFaderResetsToZeroDb)
{
    StyleSheet skin;
    AudioNode node;
    AudioLevelIndicator meter (&node, "Out", true);
    EXPECT_EQ (meter.floorDb, -80.0f);
    EXPECT_EQ (meter.ceilingDb, 6.0f);
    // A gain of 1 is 0 dB, 80 dB above the floor in a span of 86 dB, so about 0.93.
    EXPECT_NEAR (meter.proportionFor (1.0f), 80.0f / 86.0f, 1.0e-5f);
    // None of these has a usable decibel value; each must land on the floor instead of reaching
    // the drawing as NaN or minus infinity.
    for (float bad : { 0.0f, -0.5f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (meter.proportionFor (bad), 0.0f);

    meter.setBounds (0, 0, 10, 100);
    EXPECT_FALSE (meter.getFader()->isVisible());
    meter.setBounds (0, 0, 11, 31);
    EXPECT_TRUE (meter.getFader()->isVisible());
    meter.showFader = false;
    // Setting the flag alone lays nothing out, and JUCE skips resized() when the bounds are
    // unchanged, so it is called directly.
    meter.resized();
    EXPECT_FALSE (meter.getFader()->isVisible());

    auto* fader = meter.getFader();
    EXPECT_EQ (fader->getMidiParam(), node.volumeParam.get());
    node.volumeParam->setParamValue (-30.0f);
    fader->mouseDoubleClick (mouseAt (*fader, { 5.0f, 15.0f }, leftButton(), { 5.0f, 15.0f }, 2));
    EXPECT_NEAR (node.volumeParam->getPlainValue(), 0.0f, 0.01f);

    AudioNode other;
    meter.setAudioNode (&other, false);
    EXPECT_EQ (meter.getAudioNode(), &other);
    EXPECT_EQ (meter.getFader()->getMidiParam(), other.volumeParam.get());
}

TEST (AudioLevelIndicator, LevelsStayOutOfTheFadersTextStrip)
{
    StyleSheet skin;
    AudioNode node;
    // +6 dB, the top of the meter's range: full columns.
    node.outputPeak.set (0, 2.0f);
    // 20 * log10 (2) is about 6.02 dB. With anything less than full columns, an empty strip would
    // prove little.
    node.outputPeak.set (1, 2.0f);
    AudioLevelIndicator meter (&node, "Out", true);
    meter.setLookAndFeel (&skin);
    meter.setBounds (0, 0, 30, 200);
    auto* label = meter.getFader()->getLabel();
    ASSERT_TRUE (meter.getFader()->isVisible());
    ASSERT_NE (label, nullptr);
    // The label's bounds are relative to the fader; adding the fader's position gives meter
    // coordinates, which the image uses.
    const auto strip = label->getBounds() + meter.getFader()->getPosition();
    ASSERT_FALSE (strip.isEmpty());

    // paint() leaves out child components, so the fader's own text cannot put pixels in the strip.
    const auto image = paintInto (30, 200, [&] (juce::Graphics& g) { meter.paint (g); });
    EXPECT_GT (image.getPixelAt (7, 150).getAlpha(), 0) << "full bars below the strip";
    for (int y = strip.getY(); y < strip.getBottom(); ++y)
        for (int x = strip.getX(); x < strip.getRight(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    meter.setLookAndFeel (nullptr);
}

TEST (AudioLevelIndicator, HoldMarksRiseAtOnceAndFallATenthOfTheGap)
{
    StyleSheet skin;
    float left = 1.0f, right = 0.0f;
    AudioLevelIndicator meter (&left, &right);
    meter.setLookAndFeel (&skin);
    meter.setBounds (0, 0, 20, 100);
    auto paintOnce = [&] { return paintInto (20, 100, [&] (juce::Graphics& g) { meter.paint (g); }); };

    const auto loud = paintOnce();
    EXPECT_FLOAT_EQ (meter.heldLeft, 1.0f);
    EXPECT_GT (loud.getPixelAt (5, 50).getAlpha(), 0) << "a full bar on the left";
    EXPECT_EQ (loud.getPixelAt (15, 50).getAlpha(), 0) << "silence on the right";

    left = 0.0f;
    paintOnce();
    // Each paint takes off a tenth of the gap to the level: 1.0 - 0.1 = 0.9, then 0.9 - 0.09 =
    // 0.81.
    EXPECT_FLOAT_EQ (meter.heldLeft, 0.9f);
    paintOnce();
    EXPECT_FLOAT_EQ (meter.heldLeft, 0.81f);

    meter.setEnabled (false);
    left = 1.0f;
    const auto disabled = paintOnce();
    EXPECT_FLOAT_EQ (meter.heldLeft, 0.81f) << "a disabled meter leaves its marks alone";
    EXPECT_EQ (disabled.getPixelAt (5, 99).getAlpha(), 0) << "and draws empty bars";
    meter.setLookAndFeel (nullptr);
}

TEST (MidiLevelIndicator, DotsLightFromTheBottom)
{
    std::atomic<float> activity { 0.6f };
    MidiLevelIndicator light (&activity);
    light.setBounds (0, 0, 5, 100);
    // At five pixels a dot, 100 pixels would hold 20, but the count stops at 12; 20 pixels hold 4.
    EXPECT_EQ (light.getNumDots(), 12);
    light.setBounds (0, 0, 5, 20);
    ASSERT_EQ (light.getNumDots(), 4);

    const auto image = paintInto (5, 20, [&] (juce::Graphics& g) { light.paint (g); });
    const auto dot = [&] (int i) { return image.getPixelAt (2, 20 - i * 5 - 3).getBrightness(); };
    EXPECT_NEAR (dot (0), 1.0f, 0.02f);
    EXPECT_NEAR (dot (1), 1.0f, 0.02f);
    // 0.6 of 4 dots is 2.4: two lit fully, the third at 0.4, the fourth dark.
    EXPECT_NEAR (dot (2), 0.4f, 0.03f);
    EXPECT_NEAR (dot (3), 0.0f, 0.02f);

    activity = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (light.getActivity(), 0.0f);
}
