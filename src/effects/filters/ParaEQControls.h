#pragma once

#include "effects/filters/ParaFreqGraph.h"
#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ParametricEQProcessor;

/** A column of numbered rows, one highlighted. A press picks the row under it (rows below the
    last item count too, and highlight nothing) and announces it with a change message. */
class BasicSelector : public ColorShiftingComponent,
                      public juce::ChangeBroadcaster
{
public:
    explicit BasicSelector (juce::StringArray items);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::StringArray items;
    /** The picked row, -1 before the first press. */
    int selectedIndex = -1;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicSelector)
};

/** The parametric equaliser's editor ("tt filter control", 300 x 200): the band selector on the
    left, three knobs on the picked band's Freq, Gain and Res, and the band graph on the right.
    The selector and the graph's rings pick the same band; the knobs follow it (and keep the
    last band while none is picked). A knob whose control reaches nothing in its band's design
    is hidden.

    Message thread only; the processor outlives the panel. */
class ParaEQControls : public ColorShiftingComponent,
                       public juce::ChangeListener
{
public:
    static constexpr int defaultWidth = 300, defaultHeight = 200;

    explicit ParaEQControls (ParametricEQProcessor* processor);
    ~ParaEQControls() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The band the knobs edit. */
    int getShownBand() const noexcept { return shownBand; }

    ParametricEQProcessor* const processor;
    ParaFreqGraph graph;
    BasicSelector selector;
    juce::OwnedArray<QV_Slider> sliders;

private:
    /** Binds the knobs to a band's controls. */
    void showBand (int band);

    int shownBand = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaEQControls)
};
