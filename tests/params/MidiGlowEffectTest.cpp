// The learner's glow: a blurred halo in the glow colour around what the image holds, the image
// itself at the given opacity, and a faint wash in the glow colour.

#include "params/MidiGlowEffect.h"

#include <gtest/gtest.h>

namespace
{
/** A clear 40 x 40 image with a white 10 x 10 square in the middle. */
juce::Image squareImage (juce::Image::PixelFormat format)
{
    juce::Image image (format, 40, 40, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.fillRect (15, 15, 10, 10);
    return image;
}

juce::Image applyGlow (MidiGlowEffect& glow, juce::Image source, float scale = 1.0f, float alpha = 1.0f)
{
    juce::Image target (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (target);
    glow.applyEffect (source, g, scale, alpha);
    return target;
}
} // namespace

TEST (MidiGlowEffectTest, StartsTransparentWithARadiusOfTwo)
{
    MidiGlowEffect glow;
    EXPECT_FLOAT_EQ (glow.radius, 2.0f);
    EXPECT_EQ (glow.colour, juce::Colours::transparentBlack);

    // Transparent: the image comes through as it is, with no halo and no wash.
    const auto out = applyGlow (glow, squareImage (juce::Image::ARGB));
    EXPECT_EQ (out.getPixelAt (20, 20), juce::Colour (juce::Colours::white));
    EXPECT_EQ (out.getPixelAt (13, 20).getAlpha(), 0);
}

TEST (MidiGlowEffectTest, HaloInTheGlowColourAroundWhatTheImageHolds)
{
    MidiGlowEffect glow;
    glow.colour = juce::Colours::red;
    const auto out = applyGlow (glow, squareImage (juce::Image::ARGB));
    const auto halo = out.getPixelAt (14, 20);  // just left of the square
    EXPECT_GT (halo.getAlpha(), 0);
    EXPECT_GT (halo.getRed(), halo.getGreen());
    const auto centre = out.getPixelAt (20, 20);  // the image over the halo, under the wash
    EXPECT_EQ (centre.getRed(), 255);
    EXPECT_NEAR (centre.getGreen(), 204, 2);
    const auto far = out.getPixelAt (3, 3);
    EXPECT_NEAR (far.getFloatAlpha(), 0.2f, 0.01f) << "far from the square only the wash, capped at 0.2";
    EXPECT_EQ (far.getGreen(), 0);

    const auto faded = applyGlow (glow, squareImage (juce::Image::ARGB), 1.0f, 0.5f);
    EXPECT_LT (faded.getPixelAt (14, 20).getAlpha(), halo.getAlpha());
}

TEST (MidiGlowEffectTest, WashIsAtMostAFifthAndAZeroKernelDrawsNoHalo)
{
    MidiGlowEffect glow;
    glow.colour = juce::Colours::blue.withAlpha (0.5f);
    auto out = applyGlow (glow, squareImage (juce::Image::ARGB), 0.0f);  // kernel of size 0
    const auto corner = out.getPixelAt (0, 0);
    EXPECT_NEAR (corner.getFloatAlpha(), 0.2f, 0.01f) << "only the wash, capped at 0.2";
    EXPECT_EQ (out.getPixelAt (14, 20), corner) << "no halo beside the square";

    glow.colour = juce::Colours::blue.withAlpha (0.1f);
    out = applyGlow (glow, squareImage (juce::Image::ARGB), 0.0f);
    EXPECT_NEAR (out.getPixelAt (0, 0).getFloatAlpha(), 0.1f, 0.01f);
}
