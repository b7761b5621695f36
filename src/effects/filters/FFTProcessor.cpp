/*
 * Passes audio through untouched while gathering what a spectrum view needs. Each enabled block
 * updates a level flag and a time stamp and queues recent left-channel samples; calculateFFT later
 * turns a frame into complex bins on the caller's thread. Both depend on setResolution, which
 * sizes the transform, window, queue and arrays together.
 */
#include "effects/filters/FFTProcessor.h"

#include "effects/filters/FFTGraphView.h"
#include "framework/BlockLevels.h"

#include <cmath>

namespace
{
/** Analysis frames span about this share of a second once prepared. */
constexpr double framesPerSecond = 10.0;

double blockRms (const juce::AudioBuffer<float>& buffer, int channel, int n) noexcept
{
    return BlockLevels::rms (buffer.getReadPointer (channel), n);
}
} // namespace

FFTProcessor::FFTProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    pluginType = typeCode;
    if (enabledParam.getPlainValue() != 1.0f)
        enabledParam.setParamValue (1.0f);
    loadDefaultPresetOnStart = false; // an analyser has no presets to load
    // fftSize is still 0 here, so this call builds the transform and buffers before any prepare.
    setResolution (initialSize);
    initParams();
}

FFTProcessor::~FFTProcessor() = default;

juce::Component* FFTProcessor::createNativeUI()
{
    return new FFTGraphView (this);
}

void FFTProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    // At 48000 Hz this asks for 4800 samples, which become a frame of 8192.
    setResolution ((int) (sampleRate / framesPerSecond));
}

void FFTProcessor::setResolution (int size, bool)
{
    // Code that needs both locks must take them in this order, or two threads could deadlock.
    const juce::ScopedLock sl (getCallbackLock());
    const juce::ScopedLock analysing (analysisLock);

    const int order = juce::jmax (0, (int) std::ceil (std::log2 ((double) juce::jmax (1, size))));
    const int n = 1 << order;
    // An unchanged size keeps the queued samples and magnitudes.
    if (n == fftSize)
        return;

    fftSize = n;
    fft = std::make_unique<juce::dsp::FFT> (order);
    fftWork.assign ((size_t) (2 * n), 0.0f);
    spectrum.resize (n);
    sampleQueue.setTotalSize (2 * n);
    magnitudes.assign ((size_t) n, 0.0f);
    frameBuffer.setSize (2, n);
    frameBuffer.clear();

    window.resize ((size_t) n);
    // Dividing by n makes the Hann window periodic: n = 4 gives 0, 0.5, 1, 0.5.
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = windowType == 1
                                 ? (float) (0.5 * (1.0 - std::cos (juce::MathConstants<double>::twoPi * i / n)))
                                 : 1.0f;
}

void FFTProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabledParam.getPlainValue() == 0.0f)
        return;

    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    double level = 0.0;
    if (n > 0 && channels > 0 && ! buffer.hasBeenCleared())
    {
        level = blockRms (buffer, 0, n);
        if (channels >= 2)
            level = 0.5 * level + 0.5 * blockRms (buffer, 1, n);
    }
    signalPresent = ! (level < (double) signalFloor); // a level that is not a number counts as signal
    // Silent and empty blocks are stamped too; a disabled analyser returned earlier, so its stamp
    // grows old.
    lastBlockTime = juce::Time::getMillisecondCounter();

    if (n <= 0 || channels <= 0)
        return;
    // A long block gives only its tail: 4096 samples at fftSize 2048 queue the last 2047.
    const int k = n < fftSize ? n : fftSize - 1;
    sampleQueue.writeTo (buffer.getReadPointer (0, n - k), k);
}

void FFTProcessor::calculateFFT (const float* frame, juce::Array<std::complex<float>>& out, bool applyWindow)
{
    if (fft == nullptr || frame == nullptr)
        return;

    const int n = fft->getSize();
    if ((int) fftWork.size() != 2 * n)
        fftWork.assign ((size_t) (2 * n), 0.0f);

    // The transform works in place on 2n floats: n real samples go in, interleaved real and
    // imaginary parts come out.
    std::copy (frame, frame + n, fftWork.begin());
    std::fill (fftWork.begin() + n, fftWork.end(), 0.0f);
    if (applyWindow)
        juce::FloatVectorOperations::multiply (fftWork.data(), window.data(), juce::jmin (n, (int) window.size()));

    fft->performRealOnlyForwardTransform (fftWork.data(), true);

    // setUnchecked skips the bounds check, so out's size limits the loop; out is never grown.
    for (int j = 0; j < juce::jmin (n, out.size()); ++j)
        out.setUnchecked (j, { fftWork[(size_t) (2 * j)], fftWork[(size_t) (2 * j + 1)] });
}
