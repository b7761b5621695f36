#pragma once

#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/filters/FFTProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <memory>

/** Four shelving bands in a row, each a dynamic filter holding a second-order Butterworth
    design: a low shelf, two band shelves and a high shelf, with a short glide. An analyser after
    them feeds the editor's spectrum.

    The unit's own parameters "p0" … "p11" are linked copies of each band's Freq, Gain and Res
    (band b at 3b, 3b + 1, 3b + 2), so the settings save, load, learn and automate with the unit.
    The bands start flat (their shelves at 0.01 dB) at frequencies spread over the range. */
class ParametricEQProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 6;
    static constexpr int numBands = 4;
    /** Own parameters per band: Freq, Gain, Res. */
    static constexpr int paramsPerBand = 3;
    /** Samples a band's control move takes to arrive. As long as any gliding filter's: a jump of
        a narrow band across the range at full gain, taken in a few dozen samples, is a jump of
        the sections under a state that rings at the old band, and comes out louder than either
        setting by tens of decibels. */
    static constexpr int bandGlideSamples = 1024;
    /** Shelf gain of a new band: as good as flat. */
    static constexpr double startGainDb = 0.01;
    static constexpr int bandOrder = 2;
    /** Where the bands start, Hz: one per region of the spectrum. */
    static constexpr std::array<float, numBands> startFrequencies { 100.0f, 500.0f, 2000.0f, 8000.0f };
    /** Butterworth types of the bands, in processing order. */
    static constexpr std::array<int, numBands> bandTypes { FilterType::lowShelf, FilterType::bandShelf,
                                                           FilterType::bandShelf, FilterType::highShelf };

    ParametricEQProcessor();
    ~ParametricEQProcessor() override;

    const juce::String getName() const override { return "Parametric EQ"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void valueChanged (juce::Value&) override {}
    /** A new `ParaEQControls` on this unit, owned by the caller. */
    juce::Component* createNativeUI() override;
    /** The bands' settings travel in the linked parameters. */
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    DynFilterProcessor& getBand (int index) noexcept { return *bands[(size_t) index]; }
    const DynFilterProcessor& getBand (int index) const noexcept { return *bands[(size_t) index]; }

    FFTProcessor analyser;

private:
    void setUpBand (int index);

    std::array<std::unique_ptr<DynFilterProcessor>, numBands> bands;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametricEQProcessor)
};
