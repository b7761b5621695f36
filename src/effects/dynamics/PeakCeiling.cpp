/*
 * Delays the audio by the lookahead while working out a gain that is already low enough when a
 * loud sample leaves the delay. Each sample's peak becomes a needed gain, which passes through a
 * sliding minimum, a release and a running average before it multiplies the delayed audio. prepare
 * has to run first, since it sizes the rings these steps index; until then process leaves the
 * buffer untouched.
 */
#include "effects/dynamics/PeakCeiling.h"

#include <algorithm>
#include <cmath>

void PeakCeiling::prepare (double sampleRate)
{
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0 ? sampleRate : 44100.0;
    lookahead = std::max (1, (int) std::ceil (rate * lookaheadMs / 1000.0));
    // A sample arriving at step i leaves at i + lookahead, and its needed gain must count at both
    // ends: a delay of 48 at 48 kHz needs a window of 49.
    window = lookahead + 1;
    releaseCoefficient = 1.0 - std::exp (-1.0 / std::max (1.0, rate * releaseMs / 1000.0));

    for (auto& d : delay)
        d.assign ((size_t) lookahead, 0.0f);
    queueGain.assign ((size_t) window, 1.0f);
    queueIndex.assign ((size_t) window, 0);
    held.assign ((size_t) window, 1.0);
    reset();
}

void PeakCeiling::reset() noexcept
{
    for (auto& d : delay)
        std::fill (d.begin(), d.end(), 0.0f);
    delayPos = 0;
    queueFront = queueSize = 0;
    counter = 0;
    std::fill (held.begin(), held.end(), 1.0);
    heldPos = 0;
    heldSum = (double) window;
    released = 1.0f;
}

float PeakCeiling::nextGain (float needed) noexcept
{
    // Sliding minimum: drop from the front the gain that left the window, and from the back
    // every gain no smaller than the new one.
    if (queueSize > 0 && queueIndex[(size_t) queueFront] <= counter - window)
    {
        queueFront = (queueFront + 1) % window;
        --queueSize;
    }
    while (queueSize > 0)
    {
        const int back = (queueFront + queueSize - 1) % window;
        // An older gain that is larger or equal can no longer become the minimum: 0.7 arriving
        // after 0.5 and 0.8 removes 0.8 and leaves 0.5, 0.7.
        if (queueGain[(size_t) back] < needed)
            break;
        --queueSize;
    }
    const int slot = (queueFront + queueSize) % window;
    queueGain[(size_t) slot] = needed;
    queueIndex[(size_t) slot] = counter;
    ++queueSize;
    ++counter;

    const float minimum = queueGain[(size_t) queueFront];
    // Falls to a lower minimum at once, but climbs by only a fraction of the remaining distance to
    // 1 per sample.
    released = std::min (minimum, released + (float) releaseCoefficient * (1.0f - released));

    heldSum += (double) released - held[(size_t) heldPos];
    held[(size_t) heldPos] = (double) released;
    heldPos = (heldPos + 1) % window;
    // The running sum drifts by rounding; it never leaves the held values' range.
    return (float) std::clamp (heldSum / (double) window, 0.0, 1.0);
}

void PeakCeiling::process (juce::AudioBuffer<float>& buffer, bool limit) noexcept
{
    if (lookahead <= 0)
        return;

    const int channels = std::min (maxChannels, buffer.getNumChannels());
    const int n = buffer.getNumSamples();
    float* data[maxChannels] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    for (int i = 0; i < n; ++i)
    {
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            float x = data[c][i];
            if (! std::isfinite (x))
                x = 0.0f;
            peak = std::max (peak, std::abs (x));
            const float out = delay[c][(size_t) delayPos];
            delay[c][(size_t) delayPos] = x;
            data[c][i] = out;
        }
        delayPos = (delayPos + 1) % lookahead;

        // The channels share one gain, which keeps their balance: a peak of 2 asks for 0.49995 in
        // both. With limit false the history is still fed, with 1.
        const float needed = limit && peak > ceiling ? ceiling / peak : 1.0f;
        const float gain = nextGain (needed);
        if (limit)
            for (int c = 0; c < channels; ++c)
                data[c][i] = std::clamp (data[c][i] * gain, -ceiling, ceiling);
    }
}
