#pragma once

#include "effects/filters/FFTProcessor.h"
#include "effects/modulation/RealTransform.h"
#include "framework/InternalPlugin.h"

#include <cstdint>
#include <vector>

/** The "Vocoder" effect (type 28, made from stored chains only): a phase-vocoder pitch shifter.
    The left input is analysed with overlapping transforms of N samples (N the prepared block
    size rounded up to a power of two) every hop of Q = N / 4 samples, each bin moved by
    2^("Pitch Shift" / 12), resynthesised and overlap-added; the mono result goes to both outputs.

    Input short of a hop waits for the next block, and each block returns exactly as many
    samples as it was given. Reading lags writing by Q - 1 samples, so every returned sample is
    complete whatever sizes the host's blocks have: the output does not depend on how the input
    is cut into blocks. A hop's two-hop frame is laid down from the newer hop's start, so the
    sound itself comes out 2Q - 1 samples late: that is the latency reported.

    Threads: every array and the transform's tables are sized in prepare; the block allocates
    nothing; longer blocks run in pieces. */
class Vocoder : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 28;
    enum ParamIndex { mixIndex = 0, pitchIndex };

    /** Bins quieter than this count as silent: their phases start over. */
    static constexpr float silentMagnitude = 0.00001f;
    static constexpr float maxShift = 24.0f;

    Vocoder();
    ~Vocoder() override;

    const juce::String getName() const override { return "Vocoder"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterValueChanged (int index, float value) override;
    juce::Component* createNativeUI() override;
    void loadScene (juce::ValueTree) override {}
    void saveScene (juce::ValueTree) override {}

    int getFrameSize() const noexcept { return frameSize; }
    int getHop() const noexcept { return hop; }

    FFTProcessor analyser;

private:
    void processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    /** One hop: the frame of the last two hops analysed, shifted by ratio and overlap-added
        into the output ring from the time of the hop's first input sample. */
    void runHop (std::int64_t hopStart, float ratio) noexcept;

    int frameSize = 0, hop = 0, preparedLength = 0, lag = 0;
    RealTransform transform;
    std::vector<float> frame, pending, work, window;
    std::vector<float> magnitude, phase, previousPhase, frequency, synthMagnitude, synthFrequency, synthPhase;
    /** Overlap-added output by absolute sample time (masked); a slot is cleared once read. */
    std::vector<float> ring;
    std::int64_t ringMask = 0;
    std::int64_t inputTime = 0;
    int pendingFill = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Vocoder)
};
