#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Text that is hard to read: its colour against the colour already painted under it. */
struct ContrastFinding
{
    juce::String text;
    juce::Colour ink, ground;
    double ratio;
    juce::Rectangle<int> area;
};

/** While one of these lives, snapshot() paints through a renderer that measures every run of
    glyphs it draws: the text colour (blended over what lies under it) against the mean colour
    painted under the glyphs before them, as the WCAG contrast ratio. Runs under the minimum are
    collected. Message thread only. */
class ContrastProbe
{
public:
    explicit ContrastProbe (double minimumRatio);
    ~ContrastProbe();

    /** The live probe, or null. */
    static ContrastProbe* active();

    /** Paints a component on a background into an image (as snapshot() does) while measuring its text. */
    void paint (juce::Component& component, juce::Image& image, float scale, juce::Colour background);

    std::vector<ContrastFinding> takeFindings();

    /** WCAG relative luminance contrast of two opaque colours, 1 … 21. */
    static double ratio (juce::Colour a, juce::Colour b);

    const double minimum;

private:
    friend class ContrastRenderer;
    std::vector<ContrastFinding> findings;
};
