#include "effects/modulation/Vocoder.h"

#include "effects/modulation/ModulatedDelay.h"
#include "effects/modulation/VocoderUI.h"
#include "params/ParamShaping.h"

#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

/** A phase brought into [-pi, pi). */
float wrap (float x) noexcept
{
    return x - twoPi * std::floor (x / twoPi + 0.5f);
}

/** The output ring spans this many frames: a block, a frame ahead and the lag all fit. */
constexpr int ringFrames = 4;
} // namespace

Vocoder::Vocoder()
    : InternalPlugin (stereoEffectBuses())
{
    pluginType = typeCode;
    addParam (new MidiParam (mixParam));
    auto* pitch = addParam (new MidiParam ("Pitch Shift", juce::NormalisableRange<float> (0.0f, 1.0f)));
    pitch->setRange (-maxShift, maxShift);
    pitch->setUnits ("semis");
    pitch->setParamValue (0.0f);
    setDefaultPlain (pitch->getSharedValue()->getActiveProps(), 0.0f); // a reset means no shift
    initParams();
}

Vocoder::~Vocoder()
{
    finishLoadSaveWorker();
}

void Vocoder::setPlayHead (juce::AudioPlayHead* head)
{
    if (head == nullptr)
        return;
    InternalPlugin::setPlayHead (head);
    analyser.setPlayHead (head);
}

void Vocoder::prepareToPlay_internal (double sampleRate, int blockSize)
{
    preparedLength = juce::jmax (1, blockSize);
    setPlayConfigDetails (2, 2, sampleRate, preparedLength);
    analyser.prepareToPlay (sampleRate, preparedLength);
    analyser.setResolution (preparedLength);

    frameSize = juce::jmax (4, analyser.fftSize);
    hop = frameSize / 4;
    transform.prepare (frameSize);
    for (auto* v : { &frame, &magnitude, &phase, &previousPhase, &frequency, &synthMagnitude, &synthFrequency, &synthPhase })
        v->assign ((size_t) frameSize, 0.0f);
    work.assign ((size_t) (2 * frameSize), 0.0f);
    pending.assign ((size_t) hop, 0.0f);
    window.assign ((size_t) frameSize, 0.0f);
    for (int i = 0; i < frameSize && i < (int) analyser.window.size(); ++i)
        window[(size_t) i] = analyser.window[(size_t) i];
    ring.assign ((size_t) (ringFrames * frameSize), 0.0f);
    ringMask = ringFrames * frameSize - 1;
    inputTime = 0;
    pendingFill = 0;

    // Hosts may end a block anywhere, whatever size they prepared for: a sample is returned
    // only once the hop holding it has run, at most hop - 1 samples after it came in.
    lag = hop - 1;
    // A hop's frame starts a hop before the hop itself and is laid down from the hop's start,
    // so the sound comes out one hop later still: that is the delay a host must make up for.
    setLatencySamples (lag + hop);
}

void Vocoder::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (frameSize == 0 || analyser.fft == nullptr || analyser.fftSize != frameSize)
        return;
    const juce::ScopedNoDenormals noDenormals;
    runFinitePieces (buffer, preparedLength, [&] (int start, int n) { processPiece (buffer, start, n); });
}

void Vocoder::processPiece (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const float semitones = juce::jlimit (-maxShift, maxShift, getControlParameter (pitchIndex)->getPlainValue());
    const float ratio = std::pow (2.0f, semitones / 12.0f);

    const float* in = buffer.getReadPointer (0, start);
    const std::int64_t t0 = inputTime;
    for (int i = 0; i < n; ++i)
    {
        pending[(size_t) pendingFill++] = in[i];
        if (pendingFill == hop)
        {
            runHop (t0 + i + 1 - hop, ratio);
            pendingFill = 0;
        }
    }
    inputTime += n;

    float* left = buffer.getWritePointer (0, start);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, start) : nullptr;
    for (int i = 0; i < n; ++i)
    {
        const std::int64_t t = t0 + i - lag;
        float y = 0.0f;
        if (t >= 0)
        {
            auto& slot = ring[(size_t) (t & ringMask)];
            y = slot;
            slot = 0.0f;
        }
        left[i] = y;
        if (right != nullptr)
            right[i] = y;
    }
}

void Vocoder::runHop (std::int64_t hopStart, float ratio) noexcept
{
    const int N = frameSize, Q = hop, half = N / 2;

    // The frame holds the last two hops; the rest of it stays zero.
    std::copy (frame.begin() + Q, frame.begin() + 2 * Q, frame.begin());
    std::copy (pending.begin(), pending.end(), frame.begin() + Q);

    // A Hann window over the two live hops: the N-point window at every second point.
    std::fill (work.begin(), work.end(), 0.0f);
    for (int i = 0; i < half; ++i)
        work[(size_t) i] = frame[(size_t) i] * window[(size_t) (2 * i)];
    transform.forward (work.data());

    const float expected = twoPi * (float) Q / (float) N;
    for (int k = 0; k < half; ++k)
    {
        const float re = work[(size_t) (2 * k)], im = work[(size_t) (2 * k + 1)];
        const float m = std::sqrt (re * re + im * im);
        magnitude[(size_t) k] = m;
        if (m < silentMagnitude)
        {
            phase[(size_t) k] = 0.0f;
            frequency[(size_t) k] = (float) k;
            previousPhase[(size_t) k] = 0.0f;
            continue;
        }
        const float p = std::atan2 (im, re);
        const float d = wrap (p - previousPhase[(size_t) k] - expected * (float) k);
        phase[(size_t) k] = p;
        frequency[(size_t) k] = (float) k + d / expected;
        previousPhase[(size_t) k] = p;
    }

    std::fill (synthMagnitude.begin(), synthMagnitude.end(), 0.0f);
    std::fill (synthFrequency.begin(), synthFrequency.end(), 0.0f);
    for (int k = 0; k < half; ++k)
    {
        const int t = (int) std::floor ((float) k * ratio + 0.5f);
        if (t >= N || t < 0)
            break;
        synthMagnitude[(size_t) t] += magnitude[(size_t) k];
        if (synthMagnitude[(size_t) t] < silentMagnitude)
            synthPhase[(size_t) t] = 0.0f;
        synthFrequency[(size_t) t] = frequency[(size_t) k] * ratio;
    }

    std::fill (work.begin(), work.end(), 0.0f);
    for (int b = 0; b < half; ++b)
    {
        const float m = synthMagnitude[(size_t) b];
        if (m == 0.0f)
        {
            // An empty bin adds nothing and starts its phase over.
            synthPhase[(size_t) b] = 0.0f;
            continue;
        }
        const float p = wrap (synthPhase[(size_t) b] + expected * synthFrequency[(size_t) b]);
        work[(size_t) (2 * b)] = m * std::cos (p);
        work[(size_t) (2 * b + 1)] = m * std::sin (p);
        synthPhase[(size_t) b] = p;
    }
    transform.inverse (work.data());

    for (int i = 0; i < N; ++i)
        ring[(size_t) ((hopStart + i) & ringMask)] += work[(size_t) i] * window[(size_t) i];
}

void Vocoder::parameterValueChanged (int index, float value)
{
    InternalPlugin::parameterValueChanged (index, value);
    if (sharedData->getSampleRate() != 0.0)
        sendChangeMessage();
}

juce::Component* Vocoder::createNativeUI()
{
    return new VocoderUI (this);
}
