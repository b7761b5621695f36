#include "effects/modulation/FIRImpulseFilter.h"

#include "effects/modulation/ModulatedDelay.h"
#include "sampler/OpenAudioReader.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The response's first samples run in partitions of the block; the rest in partitions of this
    size, whose transforms are eight times fewer per second at 128-sample blocks. The long
    partitions' sums land together in one block every headSamples, and that block costs about
    what every block costs with block-sized partitions throughout, so the mean falls and the
    worst block does not rise. Still no latency. */
constexpr int headSamples = 1024;
} // namespace

ConvolutionProcessor::ConvolutionProcessor()
    : InternalPlugin (stereoEffectBuses()),
      convolution (juce::dsp::Convolution::NonUniform { headSamples })
{
    addParam (new MidiParam (mixParam));
    initParams();
    loadDefaultPresetOnStart = false;
    convolution.reset();
}

ConvolutionProcessor::~ConvolutionProcessor()
{
    finishLoadSaveWorker();
}

void ConvolutionProcessor::setPlayHead (juce::AudioPlayHead* head)
{
    if (head != nullptr)
        InternalPlugin::setPlayHead (head);
}

bool ConvolutionProcessor::readImpulse (const juce::File& file, juce::AudioBuffer<float>& response, double& fileRate)
{
    if (! file.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto reader = openAudioReader (formats, file);
    if (reader == nullptr || ! (reader->sampleRate > 0.0) || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return false;

    const auto cap = (juce::int64) (maxImpulseSeconds * reader->sampleRate);
    const int length = (int) juce::jmin (reader->lengthInSamples, cap);
    const int channels = (int) juce::jmin (2u, reader->numChannels);
    if (length <= 0)
        return false;

    response.setSize (channels, length);
    response.clear();
    if (! reader->read (&response, 0, length, 0, true, channels > 1))
        return false;

    for (int c = 0; c < channels; ++c)
    {
        const float* x = response.getReadPointer (c);
        for (int i = 0; i < length; ++i)
            if (! std::isfinite (x[i]))
                return false;
    }
    if (response.getMagnitude (0, length) < silentPeak)
        return false;

    fileRate = reader->sampleRate;
    return true;
}

juce::AudioBuffer<float> ConvolutionProcessor::resample (const juce::AudioBuffer<float>& response, double from, double to)
{
    const double ratio = from / to;
    const int length = juce::jmax (1, (int) std::lround (response.getNumSamples() / ratio));
    juce::AudioBuffer<float> result (response.getNumChannels(), length);
    result.clear();
    for (int c = 0; c < response.getNumChannels(); ++c)
    {
        juce::WindowedSincInterpolator interpolator;
        // The source is read past its end by the interpolator's reach: give it silence there.
        juce::HeapBlock<float> padded ((size_t) response.getNumSamples() + 256, true);
        std::copy_n (response.getReadPointer (c), response.getNumSamples(), padded.get());
        interpolator.process (ratio, padded.get(), result.getWritePointer (c), length);
    }
    return result;
}

bool ConvolutionProcessor::loadImpulseFromFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;

    juce::AudioBuffer<float> response;
    double fileRate = 0.0;
    if (! readImpulse (file, response, fileRate))
        return false;

    // The engine's own resampler loses the later part of long responses; a prepared unit hands
    // it one at its processing rate instead.
    const double target = preparedRate.load();
    if (target > 0.0 && target != fileRate)
    {
        response = resample (response, fileRate, target);
        fileRate = target;
    }

    {
        const juce::SpinLock::ScopedLockType engine (engineLock);
        convolution.loadImpulseResponse (std::move (response), fileRate, juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::yes, juce::dsp::Convolution::Normalise::yes);
    }
    ++loadCount;
    setImpulseFile (file.getFullPathName());
    return true;
}

juce::String ConvolutionProcessor::getImpulseFile() const
{
    const juce::ScopedLock sl (fileLock);
    return impulseFile;
}

void ConvolutionProcessor::setImpulseFile (const juce::String& path)
{
    const juce::ScopedLock sl (fileLock);
    impulseFile = path;
}

void ConvolutionProcessor::reset()
{
    {
        const juce::SpinLock::ScopedLockType engine (engineLock);
        convolution.reset();
    }
    setImpulseFile ({});
}

void ConvolutionProcessor::clearEngineState() noexcept
{
    const juce::SpinLock::ScopedTryLockType engine (engineLock);
    if (engine.isLocked())
        convolution.reset();
}

void ConvolutionProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    pieceCapacity = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, pieceCapacity);

    preparedRate = sampleRate;
    const int wholeRate = (int) sampleRate;
    if (wholeRate != lastSampleRate.load())
    {
        lastSampleRate = wholeRate;
        const juce::File file (getImpulseFile());
        if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
            loadImpulseFromFile (file);
    }

    convolution.prepare ({ sampleRate, (juce::uint32) pieceCapacity, 2 });
    // Zero-latency partitions: whatever the engine reports (0) is the unit's latency.
    setLatencySamples (convolution.getLatency());
}

void ConvolutionProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (n == 0 || channels == 0 || pieceCapacity == 0)
        return;

    const juce::SpinLock::ScopedTryLockType engine (engineLock);
    if (! engine.isLocked() || ! isBlockFinite (buffer, 0, n))
    {
        buffer.clear();
        if (engine.isLocked())
            convolution.reset();
        return;
    }

    for (int start = 0; start < n; start += pieceCapacity)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) start,
                                            (size_t) juce::jmin (pieceCapacity, n - start));
        convolution.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    if (! isBlockFinite (buffer, 0, n))
    {
        buffer.clear();
        convolution.reset();
    }
}
