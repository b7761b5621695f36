#include "sampler/BPMShifter.h"

#include "params/ParamShaping.h"
#include "realtime/SampleRunKernels.h"

#include <cmath>

namespace
{
/** "Tempo" values are accepted within these bounds (the control's own range is 0.125..8). */
constexpr double minTempo = 0.0125, maxTempo = 8.0;
/** A "Tempo" this close to 1 counts as exactly 1. */
constexpr double tempoSnap = 0.00001;
/** Host tempo assumed when the host reports none. */
constexpr double defaultHostTempo = 120.0;
/** Room kept beside a block's walk when deciding it fits the window without a test per rate:
    the interpolation neighbours, the fraction and the rounding of the sums. */
constexpr int windowSlack = 8;
} // namespace

BPMShifter::BPMShifter()
{
    setChannels (2);
    setSampleRate (44100);

    auto make = [] (const char* name, juce::NormalisableRange<float> range, float initial, float defaultPosition)
    {
        auto p = std::make_unique<MidiParam> (name, range);
        p->pvo->unquantisedProps.defaultValue = defaultPosition;
        p->pvo->storeAndNotify (initial);
        return p;
    };

    auto pitchQuantised = [] (MidiParam& p, juce::NormalisableRange<float> range)
    {
        p.setQProps (QuantizeType::pitch, range);
        p.pvo->pitchProps.defaultValue = 0.5f;
        p.pvo->setPitchQuant (MusicalScales::chromatic);
        p.setUnits ("semis");
    };

    looping = make ("looping", { 0.0f, 1.0f }, 0.0f, 0.0f);
    freq = make ("Freq", { -64.0f, 64.0f }, 1.0f, (1.0f + 64.0f) / 128.0f);
    syncedLength = make ("syncedLength_Measures", { 0.125f, 32.0f }, 1.0f, 0.0f);
    tempoParam = make ("Tempo", { 0.125f, 8.0f, 0.0f, 0.4f }, 1.0f, 0.0f);
    setDefaultPlain (tempoParam->pvo->unquantisedProps, 1.0f); // a reset plays at the clip's own tempo
    pitchSemis = make ("PitchSemis", { -12.0f, 12.0f }, 0.0f, 0.5f);
    pitchSemis->displayName = "Pitch";
    pitchQuantised (*pitchSemis, { -12.0f, 12.0f });
    key = make ("Key", { -24.0f, 24.0f }, 0.0f, 0.5f);
    pitchQuantised (*key, { -24.0f, 24.0f });
    speed = make ("Speed", { -24.0f, 24.0f }, 0.0f, 0.5f);
    pitchQuantised (*speed, { -24.0f, 24.0f });
    syncLock = make ("sync lock", { 0.0f, 1.0f }, 0.0f, 0.0f);

    for (auto* p : { freq.get(), syncedLength.get(), tempoParam.get(), pitchSemis.get(), key.get(), speed.get() })
        p->pvo->add_PVO_Listener (this);

    setRate (1.0);
    setPitch (1.0);
    setTempo (1.0);
}

BPMShifter::~BPMShifter()
{
    for (auto* p : { freq.get(), syncedLength.get(), tempoParam.get(), pitchSemis.get(), key.get(), speed.get() })
        if (p != nullptr)
            p->pvo->remove_PVO_Listener (this);
}

void BPMShifter::prepare (double sampleRate, int blockSize)
{
    const juce::ScopedLock sl (renderLock);

    if (sampleRate > 0.0)
        setSampleRate ((unsigned) sampleRate);

    jumpFader.prepare (sampleRate);
    resampler.prepareToPlay ((int) sampleRate);

    windowCapacity = juce::jmax (windowBlocks * blockSize, minWindow);
    renderWindow.setSize (2, windowCapacity, false, true, false);

    // The slicer may queue one jump per sample.
    jumpCapacity = juce::jmax (blockSize, 64);
    jumpQueue.ensureStorageAllocated (jumpCapacity);

    fadeInRamp.reset ((int) std::floor (fadeInSeconds * sampleRate));
    fadeInRamp.setCurrentAndTargetValue (0.0f);
    fadeInRamp.setTargetValue (1.0f);

    if (inputBuffer != nullptr && inputBuffer->getNumSamples() > 0 && resampler.isPrepared())
        resampler.resetFilters();
}

void BPMShifter::setInputBuffer (juce::AudioBuffer<float>* source)
{
    if (source == inputBuffer)
        return;

    {
        const juce::ScopedLock sl (renderLock);
        inputBuffer = source;

        if (resampler.isPrepared() && source != nullptr && source->getNumSamples() > 0)
            resampler.resetFilters();

        if (freq->getPlainValue() != 1.0f)
            freq->setParamValue (1.0f);
        if (tempoParam->getPlainValue() != 1.0f)
            tempoParam->setParamValue (1.0f);
        if (pitchSemis->getPlainValue() != 0.0f)
            pitchSemis->setParamValue (0.0f);
        playPosition = -1.0f;
    }

    SoundTouch::clear();
}

void BPMShifter::resetToPosition (double position, double offset, float tailSpeed)
{
    const juce::ScopedLock sl (renderLock);

    if (position != 0.0 && (float) position == playPosition)
        return;

    if (inputBuffer != nullptr)
    {
        // The tail continues the old playback exactly where the jump interrupts it: its first sample is the
        // one the old stream would have read at the jump, placed at the jump's sample in the fader's ring.
        const int ringOffset = renderedInBlock < 0 ? juce::jmax (0, (int) offset)
                                                   : juce::jmax (0, (int) offset - renderedInBlock);
        jumpFader.addFade ((double) playPosition - tailSpeed, *inputBuffer, (float) envelope.currentValue.load(), tailSpeed, ringOffset);
    }

    envelope.noteOn (false);

    if (numSamples() > 0)
        SoundTouch::clear();

    fadeInRamp.setCurrentAndTargetValue (0.0f);
    fadeInRamp.setTargetValue (1.0f);

    playPosition = (float) position;
    writePosition = (float) position;
}

bool BPMShifter::queueJump (const JumpEvent& jump) noexcept
{
    if (jumpQueue.size() >= jumpCapacity)
        return false;
    jumpQueue.add (jump);
    return true;
}

void BPMShifter::renderBlock (const juce::Array<float>& rates, juce::AudioBuffer<float>& output, float tailSpeed)
{
    const int n = rates.size();
    renderedInBlock = 0;

    jumpQueue.removeIf ([] (const JumpEvent& e) { return e.offset < 0.0f; });

    // A steady rate (the usual block) sums without a walk when its sums are exact.
    const float* r = rates.getRawDataPointer();
    const bool steady = n > 0 && SampleRunKernels::allEqual (r, r[0], n)
                     && SampleRunKernels::stepsSumExactly (0.0, r[0], n);

    auto renderSegment = [&] (int from, int to) -> double
    {
        if (to <= from)
            return 0.0;
        getBlock (r + from, to - from, output, from);
        renderedInBlock = to;

        if (steady)
            return (double) (to - from) * (double) r[0];
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += r[i];
        return sum;
    };

    int start = 0;
    for (auto& jump : jumpQueue)
    {
        const int at = juce::jlimit (0, n, (int) std::floor (jump.offset));
        // Up to the jump the source is read contiguously, so the tail starts where that reading stopped.
        playPosition = (float) (playPosition + renderSegment (start, at));
        resetToPosition (jump.position, jump.offset, tailSpeed);
        start = at;
    }

    const double lastSum = renderSegment (start, n);
    playPosition = (float) (playPosition + tempo * rate * lastSum);

    if (inputBuffer != nullptr && looping != nullptr && looping->getPlainValue() >= 0.5f)
    {
        const double length = inputBuffer->getNumSamples();
        if (length > 0.0)
            playPosition = (float) std::fmod (std::fmod ((double) playPosition, length) + length, length);
    }

    jumpQueue.clearQuick();
    renderedInBlock = -1;
}

void BPMShifter::getBlock (const juce::Array<float>& rates, juce::AudioBuffer<float>& output, int startSample)
{
    getBlock (rates.getRawDataPointer(), rates.size(), output, startSample);
}

void BPMShifter::getBlock (const float* rates, int numRates, juce::AudioBuffer<float>& output, int startSample)
{
    const int n = juce::jmin (numRates, output.getNumSamples() - startSample);
    if (n <= 0 || output.getNumChannels() < 2)
        return;

    juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, startSample, n);
    bool rendered = false;

    if (inputBuffer != nullptr && inputBuffer->getNumSamples() > 0 && windowCapacity > 0)
    {
        // Split the rates into runs whose source span fits the window, so extreme rates never reallocate it.
        // A block whose every rate keeps its whole walk well inside the window needs no test per rate,
        // and a walk that never turns back has its lowest point at its start.
        const float fitLimit = (float) (windowCapacity - windowSlack) / (float) n;
        const bool fitsForward = SampleRunKernels::allBetween (rates, 0.0f, fitLimit, n);
        const bool fitsWindow = fitsForward || SampleRunKernels::allWithin (rates, fitLimit, n);
        const bool steady = fitsForward && SampleRunKernels::allEqual (rates, rates[0], n);
        double position = playPosition;
        int k = 0;
        while (k < n)
        {
            const double f = position - std::floor (position);
            double x = f, lo = f, hi = f;
            int end = k;
            if (fitsForward)
            {
                // Each sum is at least the one before (rounding keeps the order), so it is the highest;
                // a steady rate whose sums are exact gives the last one at once.
                double sum = x;
                const double step = rates[k];
                if (steady && SampleRunKernels::stepsSumExactly (sum, step, n - k))
                    sum += (double) (n - k) * step;
                else
                    for (int i = k; i < n; ++i)
                        sum += (double) rates[i];
                x = sum;
                if (n > k)
                    hi = juce::jmax (hi, x);
                end = n;
            }
            else if (fitsWindow)
            {
                double sum = x;
                for (; end < n; ++end)
                {
                    sum += (double) rates[end];
                    lo = juce::jmin (lo, sum);
                    hi = juce::jmax (hi, sum);
                }
                x = sum;
            }
            while (end < n)
            {
                const double next = x + (double) rates[end];
                const double nlo = juce::jmin (lo, next), nhi = juce::jmax (hi, next);
                // The span's whole-sample width is below nhi - nlo + 3: only a run near the
                // window's size needs the exact test.
                if (end > k && nhi - nlo + 3.0 > (double) windowCapacity
                    && std::ceil (nhi) - std::floor (nlo) + 1.0 > (double) windowCapacity)
                    break;
                x = next;
                lo = nlo;
                hi = nhi;
                ++end;
            }

            juce::AudioBuffer<float> part (view.getArrayOfWritePointers(), 2, k, end - k);
            if (lo != hi && std::ceil (hi) - std::floor (lo) + 1.0 <= (double) windowCapacity)
            {
                renderSpan (position, lo, hi, rates + k, end - k, part);
                rendered = true;
            }

            position += x - f;
            k = end;
        }
    }

    // Pending tails are mixed in every rendered stretch, so the fader's ring stays in step with the output.
    jumpFader.processFades (view);

    if (rendered)
        envelope.applyToBuffer (view, 0, n);
}

void BPMShifter::renderSpan (double position, double lo, double hi, const float* rates, int numRates,
                             juce::AudioBuffer<float>& view)
{
    const int span = (int) (std::ceil (hi) - std::floor (lo)) + 1;
    const long long first = (long long) std::floor (position) + (long long) std::floor (lo);

    copyIntoWindow (first, span);

    const double f = position - std::floor (position);
    resampler.resample_Using_Freq_Array (&renderWindow, view, rates, numRates, (float) (f - std::floor (lo)));
}

void BPMShifter::copyIntoWindow (long long first, int span)
{
    auto& source = *inputBuffer;
    const int length = source.getNumSamples();
    const int sourceChannels = juce::jmin (2, source.getNumChannels());

    renderWindow.setSize (2, span, false, false, true);

    // A looping clip fills the whole window below; a one-shot leaves silence outside the clip.
    const bool wrap = looping != nullptr && looping->getPlainValue() >= 0.5f;
    if (! wrap)
        renderWindow.clear();

    // Stretches of the window and the source samples they take: one stretch normally, several when a
    // looping clip is read across its end, none for the parts of a one-shot outside the clip.
    int windowIndex = 0;
    long long sourceIndex = first;
    while (windowIndex < span)
    {
        int count = 0;
        int from = 0;
        if (wrap)
        {
            from = (int) (((sourceIndex % length) + length) % length);
            count = juce::jmin (span - windowIndex, length - from);
        }
        else
        {
            if (sourceIndex < 0)
            {
                const long long skip = juce::jmin ((long long) (span - windowIndex), -sourceIndex);
                windowIndex += (int) skip;
                sourceIndex += skip;
                continue;
            }
            if (sourceIndex >= length)
                break;
            from = (int) sourceIndex;
            count = juce::jmin (span - windowIndex, length - from);
        }

        const float g0 = fadeInRamp.getCurrentValue();
        const float g1 = fadeInRamp.skip (count);
        for (int c = 0; c < 2; ++c)
            renderWindow.copyFromWithRamp (c, windowIndex, source.getReadPointer (juce::jmin (c, sourceChannels - 1), from),
                                           count, g0, g1);

        windowIndex += count;
        sourceIndex += count;
    }
}

void BPMShifter::PVO_Changed (ParameterValueObject& changed)
{
    const double hostTempo = shared->playHead.getStoredPosition().getBpm().orFallback (defaultHostTempo);
    if (hostTempo <= 0.0)
        return;

    if (tempoParam != nullptr && &changed == tempoParam->pvo.get())
    {
        double value = changed.value;
        if (value > maxTempo || value < minTempo)
            return;
        if (std::abs (value - 1.0) < tempoSnap)
            value = 1.0;
        if (value == tempo)
            return;
        setTempo (value);
    }
    else if (pitchSemis != nullptr && &changed == pitchSemis->pvo.get())
    {
        const juce::ScopedLock sl (renderLock);
        setPitchSemiTones ((double) changed.value);
    }
}
