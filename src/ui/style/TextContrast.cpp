#include "ui/style/TextContrast.h"

#include "ui/style/SkinColours.h"

#include <cmath>
#include <utility>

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

namespace
{
/** What a painter knows of the ground under its text is an estimate (gradients, shading, bevels,
    edges): text is made to clear the minimum by this factor so that it still clears it on the
    pixels really painted. */
constexpr double groundEstimateMargin = 1.15;
constexpr double targetContrast = minTextContrast * groundEstimateMargin;

/** The contrast of text over the least favourable of several grounds. */
double worstRatio (juce::Colour text, std::initializer_list<juce::Colour> grounds)
{
    double worst = 21.0;
    for (auto ground : grounds)
    {
        const auto opaque = ground.withAlpha (1.0f);
        worst = juce::jmin (worst, contrastRatio (opaque.overlaidWith (text), opaque));
    }
    return worst;
}
} // namespace

juce::Colour readableOn (juce::Colour text, juce::Colour ground, const juce::Component& c)
{
    return readableOnAll (text, { ground }, c);
}

juce::Colour readableOnAll (juce::Colour text, std::initializer_list<juce::Colour> grounds, const juce::Component& c)
{
    if (worstRatio (text, grounds) >= targetContrast)
        return text;
    const auto text06 = c.findColour (skinColour06), text00 = c.findColour (skinColour00);
    const bool firstBetter = worstRatio (text06, grounds) >= worstRatio (text00, grounds);
    const auto best = firstBetter ? text06 : text00, other = firstBetter ? text00 : text06;
    if (worstRatio (best, grounds) >= targetContrast)
        return best;
    // A mid-tone ground that neither palette colour reads on (a component's re-tinted palette
    // can bring its two colours close): each is pushed on toward its own end, the lighter one
    // toward white and the darker toward black, and the first to read wins, the better one
    // first. Black may already be as far as it goes while white reads well.
    const bool bestIsLighter = contrastRatio (best, juce::Colours::black) >= contrastRatio (other, juce::Colours::black);
    const auto bestEnd = bestIsLighter ? juce::Colours::white : juce::Colours::black;
    const auto otherEnd = bestIsLighter ? juce::Colours::black : juce::Colours::white;
    for (float toward = 0.1f; toward < 1.0f; toward += 0.1f)
        for (const auto& [from, end] : { std::pair { best, bestEnd }, std::pair { other, otherEnd } })
        {
            const auto pushed = from.interpolatedWith (end, toward);
            if (worstRatio (pushed, grounds) >= targetContrast)
                return pushed;
        }
    return worstRatio (bestEnd, grounds) >= worstRatio (otherEnd, grounds) ? bestEnd : otherEnd;
}

juce::Colour clearlyReadableOnAll (juce::Colour text, std::initializer_list<juce::Colour> grounds, const juce::Component& c)
{
    return clearlyReadableOnAll (text, grounds, c.findColour (skinColour06), c.findColour (skinColour00));
}

juce::Colour clearlyReadableOnAll (juce::Colour text, std::initializer_list<juce::Colour> grounds, juce::Colour paletteText, juce::Colour paletteGround)
{
    const double target = minTitleContrast * groundEstimateMargin;
    for (auto candidate : { text, paletteText, paletteGround })
        if (worstRatio (candidate, grounds) >= target)
            return candidate;
    const auto black = juce::Colours::black, white = juce::Colours::white;
    return worstRatio (black, grounds) >= worstRatio (white, grounds) ? black : white;
}

juce::Colour dimmedReadableOn (juce::Colour text, juce::Colour ground, const juce::Component& c)
{
    const auto opaqueGround = ground.withAlpha (1.0f);
    const auto full = opaqueGround.overlaidWith (readableOn (text, ground, c));
    // The ground under a control is known only roughly: the dim text must read on every ground
    // the palette paints panels with, with a margin.
    const std::initializer_list<juce::Colour> panels { opaqueGround, c.findColour (skinColour00), c.findColour (skinColour01),
                                                       c.findColour (skinColour20), c.findColour (skinColour34) };
    for (float toward = 0.5f; toward > 0.0f; toward -= 0.05f)
    {
        const auto dim = full.interpolatedWith (opaqueGround, toward);
        if (worstRatio (dim, panels) >= 1.1 * minTextContrast)
            return dim;
    }
    return full;
}

juce::Colour groundUnder (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (p->isColourSpecified (textGroundColourId))
            return p->findColour (textGroundColourId);
    return c.findColour (skinColour00);
}

juce::Colour captionColour (const juce::Component& c)
{
    return dimmedReadableOn (c.findColour (skinColour06), groundUnder (c), c);
}

juce::Colour readableSignOnAll (juce::Colour sign, std::initializer_list<juce::Colour> grounds, const juce::Component& c)
{
    // The same margin text has: an icon's ground is as much an estimate.
    const double target = minSignContrast * groundEstimateMargin;
    if (worstRatio (sign, grounds) >= target)
        return sign;
    double brightness = 0.0;
    for (auto ground : grounds)
        brightness += ground.getPerceivedBrightness();
    const bool lighter = brightness < 0.5 * (double) grounds.size();
    for (float step = 0.1f; step <= 1.0f; step += 0.1f)
    {
        const auto moved = lighter ? sign.withBrightness (juce::jmin (1.0f, sign.getBrightness() + step))
                                   : sign.withBrightness (juce::jmax (0.0f, sign.getBrightness() - step));
        if (worstRatio (moved, grounds) >= target)
            return moved;
    }
    return readableOnAll (sign, grounds, c);
}

namespace
{
const juce::Identifier readAtAGlanceProperty { "readAtAGlance" };
}

void setReadAtAGlance (juce::Component& c)
{
    c.getProperties().set (readAtAGlanceProperty, true);
}

bool isReadAtAGlance (const juce::Component& c)
{
    return (bool) c.getProperties().getWithDefault (readAtAGlanceProperty, false);
}
