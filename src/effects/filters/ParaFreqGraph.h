#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/SharedTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FFTGraphView;
class ParametricEQProcessor;

/** The parametric equaliser's graph: the combined response of its enabled bands from -20 to
    +20 dB over the output's spectrum, a frequency grid, and one numbered ring per band at its
    Freq (across) and Gain (up). A press picks the band whose ring it hits and says so with a
    change message; a drag moves the picked band's Freq and Gain. The curve is rebuilt every
    50 ms from copies of the bands' designs.

    Message thread only; the processor outlives the graph. */
class ParaFreqGraph : public ColorShiftingComponent,
                      public juce::ChangeBroadcaster,
                      private SharedTimer
{
public:
    static constexpr int frameMs = 50;

    explicit ParaFreqGraph (ParametricEQProcessor* processor);
    ~ParaFreqGraph() override;

    /** Rebuilds the response path for the graph's size. */
    void update();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent&) override {}

    /** The picked band, -1 for none. */
    int getSelectedBand() const noexcept { return selectedBand; }
    /** Picks a band (-1 or out of range: none) without a change message. */
    void setSelectedBand (int band);

    /** Where a band's ring is centred. */
    juce::Point<float> handleCentre (int band) const noexcept;
    /** Horizontal position of a frequency, on the axis the bands' Freq controls spread. */
    float xForFrequency (double hz) const noexcept;

    /** A colour with its red, green and blue scaled to 5/7: lines of a switched-off unit. */
    static juce::Colour dimmed (juce::Colour c);

    const juce::Path& getResponsePath() const noexcept { return responsePath; }
    FFTGraphView& getSpectrumView() const noexcept { return *spectrumView; }

    void timerCallback() override;

private:
    bool unitEnabled() const noexcept;
    /** The colour of lines and text; dimmed while the unit is off. */
    juce::Colour lineColour() const;
    void paintGrid (juce::Graphics& g);
    void paintHandles (juce::Graphics& g);

    ParametricEQProcessor* const processor;
    int selectedBand = -1;
    juce::Path responsePath;
    std::unique_ptr<FFTGraphView> spectrumView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};
