#pragma once

#include "ui/style/ColorShiftingComponent.h"
#include "ui/style/QV_Slider.h"

#include <memory>
#include <vector>

class FFTGraphView;
class GraphicEQProcessor;

/** The graphic equaliser's panel: 31 bars, one per band gain, side by side under the spectrum of
    the equalised output. A press or a drag anywhere on the panel draws the curve: across picks
    the band, the height sets its gain. The bars take no mouse action of their own. */
class GraphicEQUI : public ColorShiftingComponent
{
public:
    static constexpr int defaultWidth = 450, defaultHeight = 150;
    /** Margin round the spectrum and the bars. */
    static constexpr int inset = 4;

    /** One band's bar. */
    class EQSlider : public QV_Slider
    {
    public:
        /** Bars narrower or lower than this are not drawn. */
        static constexpr int minimumSize = 10;

        explicit EQSlider (MidiParam* parameter);
        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent&) override {}
        void mouseDrag (const juce::MouseEvent&) override {}
    };

    explicit GraphicEQUI (GraphicEQProcessor& processor);
    ~GraphicEQUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override { handleMouse (e); }
    void mouseDrag (const juce::MouseEvent& e) override { handleMouse (e); }

    /** Sets the gain of the band under a point of the panel from the point's height. */
    void handleMouse (const juce::MouseEvent& e);
    /** The band a panel x position picks. */
    int bandAt (float x) const noexcept;

    EQSlider& getBar (int band) const noexcept { return *bars[(size_t) band]; }
    FFTGraphView& getSpectrumView() const noexcept { return *spectrumView; }

private:
    GraphicEQProcessor& processor;
    std::vector<std::unique_ptr<EQSlider>> bars;
    std::unique_ptr<FFTGraphView> spectrumView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQUI)
};
