/*
 * Draws a control with a blurred, tinted copy of itself behind it and a faint wash of the same
 * colour on top.
 */
#include "params/MidiGlowEffect.h"

#include <cmath>

namespace
{
// The glow's wash over the whole control never exceeds this opacity.
constexpr float maxWash = 0.2f;
} // namespace

void MidiGlowEffect::applyEffect (juce::Image& image, juce::Graphics& g, float scaleFactor, float alpha)
{
    const auto format = image.getFormat() == juce::Image::SingleChannel ? juce::Image::SingleChannel
                                                                         : juce::Image::ARGB;
    juce::Image temp (format, image.getWidth(), image.getHeight(), true);

    const int size = juce::roundToInt (radius * scaleFactor * 2.0f);
    juce::ImageConvolutionKernel blur (size);

    if (size > 0)
    {
        blur.createGaussianBlur (radius);
        // The Gaussian weights add up to 1, so scaling by the radius makes the glow stronger as
        // well as wider: twice as strong at 2.
        blur.rescaleAllValues (radius);
    }

    blur.applyToImage (temp, image, image.getBounds());

    g.setColour (colour.withMultipliedAlpha (alpha));
    g.drawImageAt (temp, 0, 0, true);

    g.setOpacity (alpha);
    g.drawImageAt (image, 0, 0);

    // A colour alpha of 0.5 gives a wash of 0.2, 0.1 stays 0.1, and a transparent colour draws
    // none.
    const float wash = std::min (maxWash, colour.getFloatAlpha());
    if (wash > 0.0f)
    {
        g.setColour (colour.withAlpha (wash));
        g.fillAll();
    }
}
