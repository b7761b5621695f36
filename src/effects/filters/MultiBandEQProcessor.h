#pragma once

#include "effects/filters/CrossoverBank.h"
#include "effects/filters/FFTProcessor.h"
#include "framework/InternalPlugin.h"
#include "realtime/SnapshotArray.h"

#include <array>

/** A stereo equaliser of four bands split at fixed crossovers (300, 1200 and 2200 Hz), each
    with its own gain, added back together. The bands are summed without phase alignment, so
    even at 0 dB the sum dips around the crossovers; that colour is the unit's sound.

    Other effects embed it and link their controls to its parameters by index: 0 (the "Mix"
    copy) and the band gains 1..4 are a contract with them.

    Its output passes through an analyser for the editor's spectrum, and every gain change
    refreshes a 64-point response curve that the editor reads whole. */
class MultiBandEQProcessor : public InternalPlugin
{
public:
    /** Type code of the unit in the registry. */
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 5;
    static constexpr int numBands = 4;
    static constexpr int numCrossovers = numBands - 1;
    /** Upper edges of the Low, Mid and Mid Hi bands, Hz. */
    static constexpr std::array<float, numCrossovers> crossoverFrequencies { 300.0f, 1200.0f, 2200.0f };
    /** Points of the response curve, mel-spaced from 20 Hz. */
    static constexpr int curvePoints = 64;
    static constexpr float minGainDb = -80.0f, maxGainDb = 6.0f;
    /** Band gains at or below this are silent (none of the gain ranges reach it). */
    static constexpr float silentDb = -100.0f;

    /** Parameter indexes, in creation order. */
    enum ParamIndex
    {
        mixIndex = 0,
        lowIndex,
        midIndex,
        midHiIndex,
        hiIndex,
        freqLoIndex,
        freqHiIndex
    };

    MultiBandEQProcessor();
    ~MultiBandEQProcessor() override;

    const juce::String getName() const override { return "MultiBand EQ"; }
    bool hasEditor() const override { return true; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    /** Clears the band filters' state (on the thread that runs the blocks). */
    void reset() override { bank.resetFilters(); }
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** The "Three Band EQ" panel. */
    juce::Component* createNativeUI() override;

    /** Recomputes the response curve from the channel-0 filters and the current band gains.
        Allocation-free; runs on the thread that runs the blocks. */
    void refreshReponseCurve() noexcept;
    /** The latest response curve, whole; returns its length (0 before the first prepare). */
    int getResponseCurve (std::array<float, curvePoints>& destination) const noexcept { return responseCurve.read (destination); }

    /** Linear gain a band parameter asks for: silent at or below silentDb. */
    static float bandGainFor (float db) noexcept;
    /** Frequency (Hz) of curve point k: even mel steps from 20 Hz towards 20 kHz. */
    static float curveFrequency (int point) noexcept;

    /** The bands in the order Low, Mid, Mid Hi, Hi; read their gains for displays. */
    const CrossoverBank& getBands() const noexcept { return bank; }

    FFTProcessor analyser;

private:
    void buildCrossovers (double sampleRate);
    /** Band gain targets from the parameters; true when one of them moved. */
    bool readTargets (std::array<float, numBands>& targets) noexcept;

    CrossoverBank bank { numBands };
    SnapshotArray<curvePoints> responseCurve;
    /** Per curve point, each band's summed filter magnitudes. The crossovers change only with
        the rate, so a moving gain redraws the curve from these without evaluating a filter. */
    std::array<std::array<double, numBands>, curvePoints> bandMagnitudes {};
    double preparedRate = 0.0;
    /** Audio thread: samples run since the curve was last drawn, and the most a moving gain
        lets pass between two drawings (about the editor's frame rate). */
    int samplesSinceCurve = 0, curveIntervalSamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQProcessor)
};
