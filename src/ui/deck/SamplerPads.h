#pragma once

#include "ui/deck/DynamicControl.h"
#include "ui/deck/SamplerPad.h"

/** The "Samplers" view: one SamplerPad per sample player, in a row, inside the row frame of the
    focused unit's panels. Pads share the width, never narrower than 25 pixels; when that
    minimum does not fit, the container grows instead of clipping pads. A container at least
    101 pixels high draws its own background and title.

    The container owns the pads; the pads own nothing of the players. Message thread only. */
class PadsContainer : public DynamicControl
{
public:
    explicit PadsContainer (const juce::Array<SamplePlayer*>& players);
    ~PadsContainer() override;

    void mouseDown (const juce::MouseEvent&) override { repaint(); }
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumPads() const noexcept { return pads.size(); }
    SamplerPad* getPad (int i) const noexcept { return pads[i]; }

    /** Smallest pad width and height. */
    static constexpr float minPadWidth = 25.0f, minPadHeight = 15.0f;
    /** Margin left, right and below the pads, and the title strip above them. */
    static constexpr int margin = 5, titleHeight = 15;
    /** Below this height the container draws nothing of its own. */
    static constexpr int minPaintedHeight = 101;

private:
    juce::Array<SamplePlayer*> players;
    juce::OwnedArray<SamplerPad> pads;
    int rows = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PadsContainer)
};
