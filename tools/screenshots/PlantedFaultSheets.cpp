// Sheets that each plant one fault the legibility check must find, so that a check that stopped
// looking fails its own test.

#include "Sheets.h"

#include "ui/style/SkinColours.h"

namespace
{
/** Large enough that only the planted fault is wrong with the text. */
constexpr float readableHeight = 24.0f;

/** A board of the skin's background that paints what it is given over it. */
struct Board : public juce::Component
{
    explicit Board (std::function<void (juce::Graphics&)> p) : painter (std::move (p)) { setSize (220, 80); }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (skinColour00));
        g.setColour (findColour (skinColour06));
        g.setFont (readableHeight);
        painter (g);
    }
    std::function<void (juce::Graphics&)> painter;
};

juce::Image drawn (std::function<void (juce::Graphics&)> painter)
{
    Board board (std::move (painter));
    return snapshot (board);
}

/** The smallest font height the screens set text in (the compressor's readouts, the deck
    column's names): text this size is not a fault. Written out rather than taken from the rules,
    so that rules grown stricter than the screens fail the planted-fault test. */
constexpr float smallestScreenText = 8.0f;

/** An editor with a knob's label, painted at two fifths of its size inside a panel, beside a
    caption at the smallest size the screens set text in, drawn at twice its size as the enlarged
    window's sheets are. */
juce::Image smallText()
{
    juce::Component panel, editor;
    panel.setSize (220, 80);
    juce::Label name ({}, "Decay");
    name.setFont (14.0f);
    editor.addAndMakeVisible (name);
    name.setBounds (0, 0, 100, 30);
    editor.setBounds (0, 0, 100, 30);
    editor.setTransform (juce::AffineTransform::scale (0.4f).translated (10.0f, 10.0f));
    panel.addAndMakeVisible (editor);
    Board caption ([] (juce::Graphics& g) {
        g.setFont (smallestScreenText);
        g.drawText ("Sync", 0, 0, 100, 20, juce::Justification::centredLeft);
    });
    panel.addAndMakeVisible (caption);
    caption.setBounds (10, 40, 100, 20);
    return snapshot (panel, 1.99f);
}

juce::Image cutText()
{
    // The box ends above the baseline: the lower half of the text is clipped away.
    return drawn ([] (juce::Graphics& g) {
        g.reduceClipRegion (0, 0, 220, 30);
        g.drawText ("Freq", 10, 10, 200, 40, juce::Justification::centredLeft);
    });
}

juce::Image shortenedText()
{
    return drawn ([] (juce::Graphics& g) { g.drawText ("Threshold", 10, 10, 70, 40, juce::Justification::centredLeft, true); });
}

juce::Image textOverText()
{
    return drawn ([] (juce::Graphics& g) {
        g.drawText ("Mid", 10, 10, 200, 40, juce::Justification::centredLeft);
        g.drawText ("Lo", 14, 10, 200, 40, juce::Justification::centredLeft);
    });
}

juce::Image clippedControl()
{
    juce::Component panel;
    panel.setSize (220, 80);
    juce::TextButton button ("Gain");
    panel.addAndMakeVisible (button);
    button.setBounds (160, 20, 100, 40);
    return snapshot (panel);
}

juce::Image textOnTwoGrounds()
{
    // Half the text on the background, half on a fill of the text's own colour.
    return drawn ([] (juce::Graphics& g) {
        g.fillRect (0, 0, 60, 80);
        g.drawText ("Pre Gain", 10, 10, 200, 40, juce::Justification::centredLeft);
    });
}
} // namespace

std::vector<Sheet> plantedFaultSheets()
{
    return {
        { "planted-small.png", smallText },
        { "planted-cut.png", cutText },
        { "planted-ellipsis.png", shortenedText },
        { "planted-overlap.png", textOverText },
        { "planted-clipped-control.png", clippedControl },
        { "planted-two-grounds.png", textOnTwoGrounds },
    };
}
