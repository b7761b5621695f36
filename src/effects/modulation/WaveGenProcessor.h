#pragma once

#include "framework/InternalPlugin.h"
#include "params/WaveGenerator.h"

#include <atomic>

/** The low-frequency oscillator as a unit ("LFO"): renders one WaveGenerator into a two-channel
    block, band-limits its edges, follows the host tempo when "Freq" is given in measures and lines
    its phase up with the host's bar when playback starts. Modulation effects embed it and call
    processInternal() or calculateAngleDelta() themselves; alone it outputs the wave as audio.

    Threads: parameter changes arrive on the thread that makes them (the audio thread included),
    scene loads on the load/save worker, rendering on the audio thread. Every generator setting they share is a relaxed atomic and the
    phase offset is handed over as a request the audio thread takes, so no field is raced for. The
    units of "Freq" and "Amp" are read as text on the message thread only and reach the audio
    thread as codes. A unit rendering its own blocks never allocates after prepareToPlay: a block
    longer than prepared is rendered in pieces of the prepared length. */
class WaveGenProcessor : public InternalPlugin
{
public:
    /** The LFO's type code; the registry makes no effect from it. */
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 9;
    /** Samples the output buffer holds before the first prepare. */
    static constexpr int initialBufferLength = 1024;
    /** The most samples a play start moves the phase forward by. */
    static constexpr int maxSyncSamples = 15000;

    enum ParamIndex
    {
        freqIndex = 0,
        ampIndex,
        warpIndex,
        phaseIndex,
        toneIndex,
        toneDepthIndex,
        pitchOffsetIndex
    };

    /** How "Freq" is read, by its units. */
    enum class RateUnits
    {
        measures,
        hertz,
        semitones,
        seconds,
        milliseconds,
        unknown
    };

    WaveGenProcessor();
    ~WaveGenProcessor() override;

    const juce::String getName() const override { return "LFO"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    /** Reads the units of "Freq" and "Amp" again. */
    void refreshOnMessageThread() override;
    /** The unit's editor: the wave graph over one knob per parameter. */
    juce::Component* createNativeUI() override;
    /** The generator's record lives in the scene's child "WaveGenProcessor". */
    void loadScene (juce::ValueTree scene) override;
    void saveScene (juce::ValueTree scene) override;

    /** Recomputes the phase increments from "Freq", its units and the shared tempo. Does nothing
        without a play head or while the shared sample rate is 0. */
    void calculateAngleDelta();
    /** Renders numSamples into outputBuffer (audio thread). An owner prepares the unit with its
        largest block: a longer one grows the buffer. */
    void processInternal (int numSamples);
    /** Moves the phase forward (by at most maxSyncSamples) so that it lines up with the host's
        bar position; only while playing with "Freq" in measures. */
    void syncToPlayCurrentPosition (juce::AudioPlayHead::PositionInfo info);

    /** How a units text is read as a rate. */
    static RateUnits rateUnitsFor (const juce::String& units);
    /** The rate in Hz of a "Freq" value in some units at a host position, before the common
        clamp; NaN when it has none. */
    static double frequencyFor (RateUnits units, double value, const juce::AudioPlayHead::PositionInfo& position,
                                const juce::NormalisableRange<float>& semitoneRange);

    WaveGenerator generator;
    juce::AudioBuffer<float> outputBuffer;
    /** The tempo seen by the previous block (120 when the host gave none). */
    double lastTempo = 0.0;
    /** The Amp gain applied at the end of the previous block. */
    double lastAmp = 0.0;
    /** The host's play state seen by the previous block. */
    bool wasPlaying = false;

private:
    /** Reads the units of "Freq" and "Amp" into codes; units it cannot read turn "Freq" into
        half a measure. Message thread or loader. */
    void refreshUnits();
    void applyParameter (int index, float value);
    void renderWave (int n);
    void addEdgeSteps (int j, float shaped, float previousShaped, float inc, float offsetChange, int waveType);
    void filterDc (int n);
    void pushDisplayValues (int n);
    void applyChannelGains (int n);
    void applyAmp (int n);
    int renderPieceLength() const noexcept;

    std::atomic<int> rateUnits { (int) RateUnits::hertz };
    std::atomic<bool> ampInDb { false };
    int preparedLength = initialBufferLength;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenProcessor)
};
