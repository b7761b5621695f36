#include "ui/style/TextContrast.h"

#include "ui/style/SkinColours.h"

#include <cmath>

double contrastRatio (juce::Colour a, juce::Colour b)
{
    auto luminance = [] (juce::Colour c)
    {
        auto linear = [] (juce::uint8 channel)
        {
            const double v = channel / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    };
    const double la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

juce::Colour readableOn (juce::Colour text, juce::Colour ground, const juce::Component& c)
{
    const auto opaqueGround = ground.withAlpha (1.0f);
    if (contrastRatio (opaqueGround.overlaidWith (text), opaqueGround) >= minTextContrast)
        return text;
    const auto light = c.findColour (skinColour06), dark = c.findColour (skinColour00);
    return contrastRatio (light, opaqueGround) >= contrastRatio (dark, opaqueGround) ? light : dark;
}
