#pragma once

#include "effects/filters/CrossoverBank.h"
#include "effects/filters/FFTProcessor.h"
#include "framework/InternalPlugin.h"

#include <array>
#include <atomic>

/** A 31-band graphic equaliser: low- and high-pass sections at 30 crossovers spaced evenly on
    the mel scale split the signal, each band gets a gain (-100 dB silences it) and the bands are
    added back together. One shared Q sets every crossover's resonance. Like the crossover band
    equaliser it sums without phase alignment, so a flat setting still colours the sound.

    A change of Q is designed by the audio thread at its next block, in place and without
    allocating; the filters keep their state through it. Bands that are silent for a whole
    block cost nothing and keep their filter state until they fade back in. */
class GraphicEQProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 39;
    static constexpr int numBands = 31;
    static constexpr int numCrossovers = numBands - 1;
    static constexpr float minGainDb = -100.0f, maxGainDb = 20.0f;
    static constexpr float minQ = 0.1f, maxQ = 20.0f;
    /** Butterworth crossovers. */
    static constexpr float initialQ = 0.70710677f;
    /** Q at the middle of the control's travel. */
    static constexpr float midTravelQ = 5.0f;

    /** Parameter indexes: the Mix copy, Q, then band k's gain at firstBandIndex + k. */
    enum ParamIndex { mixIndex = 0, qIndex = 1, firstBandIndex = 2 };

    GraphicEQProcessor();
    ~GraphicEQProcessor() override;

    const juce::String getName() const override { return "Graphic Equalizer"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    /** The bars over the spectrum (GraphicEQUI). */
    juce::Component* createNativeUI() override;
    /** Nothing beyond the parameters is kept. */
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    /** Frequency (Hz) of band k's upper edge, in single precision: even mel steps of 1/31 of
        the range from 20 Hz to 20 kHz. k = 0..29 are the crossovers; k = 30 only names band 30. */
    static float bandFrequency (int k) noexcept;
    /** Damping (1 / Q) of the crossover sections; 100 for Q below 0.01. */
    static float dampingFor (float q) noexcept;
    /** Linear gain a band parameter asks for: silent at or below minGainDb. */
    static float bandGainFor (float db) noexcept;

    const CrossoverBank& getBands() const noexcept { return bank; }

    FFTProcessor analyser;

private:
    /** The coefficients of every crossover for one rate and Q. */
    struct CrossoverSet
    {
        int sampleRate = 0;
        std::array<CrossoverSections::Section, numCrossovers> lowPass {}, highPass {};
    };

    /** Designs every crossover into set; allocates nothing. Crossovers the rate cannot carry
        (at or above the sections' highest share of it) leave their band open to the top and
        silence the bands above, whose content the rate does not hold. */
    static void designCrossovers (CrossoverSet& set, int sampleRate, float q) noexcept;
    /** Audio thread: designs and installs the crossovers for a moved Q. */
    void followMovedQ() noexcept;
    void installCrossovers (const CrossoverSet& set);
    float currentQ() noexcept;

    CrossoverBank bank { numBands };
    std::atomic<int> integerRate { 0 };
    /** Set by a Q move on any thread; the next block designs the crossovers for it. */
    std::atomic<bool> qMoved { false };
    /** Where prepare and the audio thread design the crossovers. */
    CrossoverSet crossovers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphicEQProcessor)
};
