/*
 * Turns an LFO block into read speeds for a delay ring and treats the wet signal that results. The
 * read carries its last centre and offsets from block to block, so each block starts where the
 * previous one ended and the delay moves without a jump of its own. Steps in the LFO still make
 * jumps in the wet signal, which the limiter smooths afterwards. The remaining helpers widen the
 * stereo image, thin a signal out for display and detect non-finite samples.
 */
#include "effects/modulation/ModulatedDelay.h"

#include "framework/BlockLevels.h"

#include <cmath>

void ModulatedDelayRead::read (LiveResampler& resampler, juce::AudioBuffer<float>& ring, double writePosition,
                               double centreDelay, float* const* offsets, juce::AudioBuffer<float>& wet, int n) noexcept
{
    const int ringLength = ring.getNumSamples();
    if (n <= 0 || ringLength <= 0 || offsets == nullptr || wet.getNumChannels() < 2 || ring.getNumChannels() < 2)
        return;

    // A centre going from 100 to 148 samples over a block of 480 gives a drift of -0.1: reading at
    // speed 0.9 lets the read fall 48 samples further behind.
    const double drift = (previousCentre - centreDelay) / n;
    float starts[2] {};

    for (int ch = 0; ch < 2; ++ch)
    {
        float* speeds = offsets[ch];
        // The read starts behind the write position by the previous delay, wrapped into the ring:
        // position 50 less a delay of 100 in a ring of 1000 samples starts at 950.
        double start = std::fmod (writePosition - previousCentre + previousOffset[(size_t) ch], (double) ringLength);
        if (start < 0.0)
            start += ringLength;
        if (! std::isfinite (start))
            start = 0.0;
        starts[ch] = (float) start;
        // In a ring of 96000 samples, 95999.999 becomes 96000 as a float, one past the last index.
        if (starts[ch] >= (float) ringLength) // rounding up to the length itself
            starts[ch] = 0.0f;

        double last = previousOffset[(size_t) ch];
        for (int i = 0; i < n; ++i)
        {
            // The offset is taken out before its slot is overwritten with the speed, as the next
            // sample needs the difference from it.
            const double offset = speeds[i];
            speeds[i] = (float) (1.0 + (offset - last) + drift);
            last = offset;
        }
        previousOffset[(size_t) ch] = last;
    }

    resampler.resampleFromCircularBuffer (ring, wet, const_cast<float**> (offsets), starts, n);
    previousCentre = centreDelay;
}

void ModulatedDelayRead::reset() noexcept
{
    previousCentre = 0.0;
    previousOffset = {};
}

//==============================================================================
float WetStepBandLimiter::timeScaleFor (double lfoHz, double sampleRate) noexcept
{
    if (! (sampleRate > 0.0) || ! std::isfinite (lfoHz))
        return smallestTimeScale;
    // At 48000 Hz, an LFO of 0.3 Hz gives about 0.1, and anything above about 2.93 Hz is held at
    // 1.
    return (float) juce::jlimit ((double) smallestTimeScale, (double) largestTimeScale, timeScaleFactor * lfoHz / sampleRate);
}

void WetStepBandLimiter::process (WaveGenerator& lfo, float timeScale, juce::AudioBuffer<float>& wet, int n) noexcept
{
    if (n <= 0 || wet.getNumChannels() < 2)
        return;

    for (auto& c : channels)
        c.blepScale = timeScale;

    // Wet sample i follows the LFO offset of sample i - 1, so its jumps come one sample late.
    lfo.blepGenerator.handOverBleps (channels[0], channels[1], 1.0f);

    // Measuring comes before processBlock(), which alters the samples the jumps are measured on.
    for (int ch = 0; ch < 2; ++ch)
        channels[(size_t) ch].remeasureBleps (wet.getWritePointer (ch), n, smallestJump);
    for (int ch = 0; ch < 2; ++ch)
        channels[(size_t) ch].processBlock (wet.getWritePointer (ch), n);
}

void WetStepBandLimiter::clear()
{
    for (auto& c : channels)
        c.clear();
}

//==============================================================================
void spreadStereo (juce::AudioBuffer<float>& wet, int n, float width) noexcept
{
    if (wet.getNumChannels() < 2 || width == 1.0f)
        return;

    float* l = wet.getWritePointer (0);
    float* r = wet.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        // The mid is kept whatever the width: 0.2 and 0.6 become 0.0 and 0.8 at width 2, and 0.4
        // each at width 0.
        const float mid = (l[i] + r[i]) * 0.5f;
        const float side = (r[i] - l[i]) * 0.5f * width;
        l[i] = mid - side;
        r[i] = mid + side;
    }
}

void ScopeFeed::push (const float* l, const float* r, int n) noexcept
{
    if (n - phase >= interval)
    {
        const int count = (n - phase) / interval;
        for (int k = 0; k < count; ++k)
        {
            const int i = phase % interval + interval * k;
            left.push (l[i]);
            if (r != nullptr)
                right.push (r[i]);
        }
    }
    phase = (phase + juce::jmax (0, n)) % interval;
}

bool isBlockFinite (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        if (! BlockLevels::allFinite (buffer.getReadPointer (c, start), n))
            return false;
    return true;
}
