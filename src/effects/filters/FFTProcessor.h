#pragma once

#include "framework/InternalPlugin.h"
#include "realtime/LockFreeQueue.h"

#include <juce_dsp/juce_dsp.h>

#include <complex>
#include <memory>
#include <vector>

/** A pass-through spectrum analyser. The audio passing through is never changed: the audio
    thread only measures the block's level, stamps the time and queues the newest samples of
    the left channel. The transform runs on whichever thread shows the spectrum, which pulls
    frames from `sampleQueue`.

    Owners embed one and feed it every block through `processBlock`; `setResolution` sizes the
    transform and may only run while no block is processed and no view transforms. */
class FFTProcessor : public InternalPlugin
{
public:
    /** Type code of the analyser as an internal effect. */
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 12;
    /** Analysis size of a new analyser. */
    static constexpr int initialSize = 2048;
    /** Blocks quieter than this RMS (about -100 dBFS) carry no signal. */
    static constexpr float signalFloor = 1.0e-5f;

    FFTProcessor();
    ~FFTProcessor() override;

    const juce::String getName() const override { return "FFT Processor"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** Sizes the analysis to a tenth of a second of audio (rounded up to a power of two). */
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** A new spectrum view of this analyser, owned by the caller. */
    juce::Component* createNativeUI() override;

    /** Makes the analysis size the smallest power of two of at least size and rebuilds the
        transform, window, queue and arrays for it. The flag is not read. */
    void setResolution (int size, bool unused = false);

    /** Transforms one frame of fftSize samples into out, which holds fftSize bins already
        (bins 0 .. fftSize / 2 are meaningful). Not for the audio thread. */
    void calculateFFT (const float* frame, juce::Array<std::complex<float>>& out, bool applyWindow);

    int fftSize = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> fftWork;
    juce::Array<std::complex<float>> spectrum;
    std::vector<float> window;
    /** 1: Hann; anything else: rectangular. */
    int windowType = 1;
    std::vector<float> magnitudes;
    juce::AudioBuffer<float> frameBuffer;
    LockFreeQueue sampleQueue;
    std::atomic<bool> signalPresent { false };
    /** Held by setResolution and by a view's analysis step, so that a view never transforms
        while the transform is being replaced. The audio thread never takes it. */
    juce::CriticalSection analysisLock;
    std::atomic<juce::uint32> lastBlockTime { 0 };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTProcessor)
};
