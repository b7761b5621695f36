#include "realtime/Resampler.h"

#include "realtime/SampleRunKernels.h"

#include <cmath>

namespace
{
// Speed changes smaller than this are not worth a re-tune (a tan() per change) and are inaudible in the filter.
constexpr float retuneStep = 0.005f;
// Near a stop the platter speed is noise; the filter keeps the tuning it had.
constexpr float minTunableSpeed = 0.01f;
// Bounds the source walk per output sample; far beyond any hand or platter.
constexpr float maxSpeed = 10000.0f;
// A first-order low-pass tuned this close to Nyquist has its pole on the unit circle in float
// (tan(pi/2) overflows to a huge negative value), so it is replaced by a plain pass-through.
constexpr float passThroughCutoff = 0.4999f;
// The thread-exit check of the whole-buffer conversion looks up the current thread; doing that
// every sample would cost more than the interpolation itself.
constexpr int exitCheckInterval = 1024;

// floor() without a library call on targets lacking a rounding instruction; positions are
// bounded far inside the int64 range by the speed limit.
inline juce::int64 floorToInt64 (double x) noexcept
{
    const auto i = (juce::int64) x;
    return (double) i > x ? i - 1 : i;
}

using SampleRunKernels::between;

// A run read at exactly the recorded speed 1 visits positions p, p + 1, p + 2 ...; the sums are
// exact, as the per-sample additions are, while p's fraction has at most this many bits and the
// positions stay below maxExactPosition (together within a double's 53 bits).
constexpr double exactFractionScale = 536870912.0; // 2^29
constexpr juce::int64 maxExactPosition = juce::int64 (1) << 23;

float sanitiseSpeed (float s) noexcept
{
    return std::isfinite (s) ? juce::jlimit (-maxSpeed, maxSpeed, s) : 0.0f;
}

bool shouldExit()
{
    return juce::Thread::currentThreadShouldExit();
}

} // namespace

LiveResampler::LiveResampler()
    : coefficients (new juce::dsp::IIR::Coefficients<float> (1.0f, 0.0f, 1.0f, 0.0f))
{
    for (auto& f : aliasFilters)
    {
        f.coefficients = coefficients;
        f.reset();
    }
}

LiveResampler::~LiveResampler() = default;

void LiveResampler::prepareToPlay (int newSampleRate)
{
    fraction = 0.0f;

    if (newSampleRate <= 0)
        return;

    if ((float) newSampleRate != sampleRate)
        sampleRate = (float) newSampleRate;

    refreshCoefficients (1.0f);
    resetFilters();
}

void LiveResampler::refreshCoefficients (float speed)
{
    if (! std::isfinite (speed) || speed == recordedSpeed)
        return;

    recordedSpeed = speed;
    speedCopy = speed;

    // The normalised cutoff (cutoff / fs) does not depend on the rate itself.
    const auto s = juce::jmax (std::abs (speed), minTunableSpeed);
    const auto normalisedCutoff = s > 1.0f ? 0.5f / s : 0.5f * s;

    if (normalisedCutoff >= passThroughCutoff)
    {
        b0 = 1.0f;
        b1 = 0.0f;
        a1 = 0.0f;
    }
    else
    {
        const auto e = std::tan (juce::MathConstants<float>::pi * normalisedCutoff);
        b0 = e / (e + 1.0f);
        b1 = b0;
        a1 = (e - 1.0f) / (e + 1.0f);
    }

    *coefficients = std::array<float, 4> { b0, b1, 1.0f, a1 };
}

void LiveResampler::resetFilters()
{
    fraction = 0.0f;
    lastInput = 0.0f;
    pairs = {};
    filterState = {};

    for (auto& f : aliasFilters)
        f.reset();
}

void LiveResampler::snapFilterStates() noexcept
{
    for (auto& s : filterState)
        if (std::abs (s) < 1.0e-8f)
            s = 0.0f;
}

bool LiveResampler::lowPassInPlace (juce::AudioBuffer<float>& buffer)
{
    // Last channel first, each from a clean filter state.
    for (int c = buffer.getNumChannels(); --c >= 0;)
    {
        if (shouldExit())
            return false;

        auto& filter = aliasFilters[(size_t) juce::jmin (c, 1)];
        filter.reset();
        juce::dsp::AudioBlock<float> block (buffer);
        auto single = block.getSingleChannelBlock ((size_t) c);
        filter.process (juce::dsp::ProcessContextReplacing<float> (single));
    }

    return true;
}

void LiveResampler::resampleToNewPlaySpeed (juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination)
{
    const int srcLen = source.getNumSamples();
    const int dstLen = destination.getNumSamples();
    const int srcChannels = source.getNumChannels();

    if (dstLen <= 0)
        return;

    if (srcLen <= 0 || srcChannels <= 0)
    {
        destination.clear();
        return;
    }

    const double ratio = (double) (srcLen - 1) / (double) dstLen;
    refreshCoefficients ((float) ratio);
    resetFilters();

    const bool shrinking = ratio > (double) fastModeThreshold;

    if (filterEnabled && shrinking && ! lowPassInPlace (source))
        return;

    for (int c = destination.getNumChannels(); --c >= 0;)
    {
        const float* src = source.getReadPointer (c % srcChannels);
        float* dst = destination.getWritePointer (c);

        for (int j = 0; j < dstLen; ++j)
        {
            if (j % exitCheckInterval == 0 && shouldExit())
                return;

            const double x = j * ratio;
            const double lower = std::floor (x);
            const int i1 = (int) std::ceil (x);

            if (i1 >= srcLen)
                break;

            const float a = src[(int) lower];
            const float b = src[i1];
            dst[j] = a + (b - a) * (float) (x - lower);
        }
    }

    if (filterEnabled && ! shrinking)
        lowPassInPlace (destination);
}

void LiveResampler::resample_Using_Freq_Array (juce::AudioBuffer<float>* source,
                                               juce::AudioBuffer<float>& destination,
                                               juce::Array<float>& speeds,
                                               float startPosition,
                                               float)
{
    resample_Using_Freq_Array (source, destination, speeds.getRawDataPointer(), speeds.size(), startPosition);
}

void LiveResampler::resample_Using_Freq_Array (juce::AudioBuffer<float>* source,
                                               juce::AudioBuffer<float>& destination,
                                               const float* sp,
                                               int numSpeeds,
                                               float startPosition)
{
    if (source == nullptr || sp == nullptr)
        return;

    const int n = juce::jmin (numSpeeds, destination.getNumSamples());
    const int numChannels = juce::jmin (destination.getNumChannels(), channelCount);
    const int srcChannels = source->getNumChannels();

    if (n <= 0 || numChannels <= 0 || srcChannels <= 0)
        return;

    juce::ScopedNoDenormals noDenormals;

    const juce::int64 len = source->getNumSamples();
    const float* src[2] {};
    float* dst[2] {};

    for (int c = 0; c < numChannels; ++c)
    {
        src[c] = source->getReadPointer (juce::jmin (c, srcChannels - 1));
        dst[c] = destination.getWritePointer (c);
    }

    auto sourceAt = [len] (const float* data, juce::int64 i) noexcept
    {
        if (i < 0 || i >= len)
            return 0.0f;

        const auto x = data[i];
        return std::isfinite (x) ? x : 0.0f;
    };

    double p = std::isfinite (startPosition) ? (double) startPosition : 0.0;

    // Next source index the fast mode has not yet fed through the filters.
    juce::int64 q = sanitiseSpeed (sp[0]) < 0.0f ? (juce::int64) std::floor (p) : (juce::int64) std::ceil (p);

    // The common stretch at or below the fast threshold (a player at its own tempo or slower, no
    // retune, both neighbours inside the source), stereo: the general loop's arithmetic in the same
    // order without its per-channel branching. Starts at output k, returns the first output it left
    // to the general loop.
    auto readSlowRun = [&] (int k) noexcept
    {
        if (recordedSpeed > fastModeThreshold)
            return k;

        const float tuned = recordedSpeed;
        const bool filtered = filterEnabled;
        const float c0 = b0, c1 = b1, d1 = a1;
        // Positions are walked for a stretch first (the walk is sequential), then each channel
        // reads the stretch on its own, which keeps the per-channel work free of the index work.
        constexpr int stretch = 64;
        juce::int64 others[stretch], targets[stretch];
        float fracs[stretch];

        while (k < n)
        {
            const int limit = juce::jmin (stretch, n - k);
            int m = 0;
            for (; m < limit; ++m)
            {
                const float s = sanitiseSpeed (sp[k + m]);
                const float magnitude = std::abs (s);
                if (std::abs (tuned - magnitude) >= retuneStep && magnitude >= minTunableSpeed)
                    break;

                const bool forward = s >= 0.0f;
                const auto lowerIndex = floorToInt64 (p);
                const double below = p - (double) lowerIndex;
                const auto upperIndex = below > 0.0 ? lowerIndex + 1 : lowerIndex;
                if (lowerIndex < 0 || upperIndex >= len)
                    break;

                fracs[m] = below == 0.0 ? 1.0f : (forward ? (float) below : 1.0f - (float) below);
                targets[m] = forward ? upperIndex : lowerIndex;
                others[m] = forward ? lowerIndex : upperIndex;
                p += s;
            }

            if (m == 0)
                break;

            // Both channels side by side: each filter's wait on its previous step overlaps the other's.
            const float* x0 = src[0];
            const float* x1 = src[1];
            float* out0 = dst[0] + k;
            float* out1 = dst[1] + k;
            if (filtered)
            {
                float s0 = filterState[0], s1 = filterState[1];
                for (int j = 0; j < m; ++j)
                {
                    const float v0 = between (x0[others[j]], x0[targets[j]], fracs[j]);
                    const float v1 = between (x1[others[j]], x1[targets[j]], fracs[j]);
                    const float y0 = c0 * v0 + s0;
                    const float y1 = c0 * v1 + s1;
                    s0 = c1 * v0 - d1 * y0;
                    s1 = c1 * v1 - d1 * y1;
                    out0[j] += y0;
                    out1[j] += y1;
                }
                filterState = { s0, s1 };
            }
            else
            {
                for (int j = 0; j < m; ++j)
                {
                    out0[j] += between (x0[others[j]], x0[targets[j]], fracs[j]);
                    out1[j] += between (x1[others[j]], x1[targets[j]], fracs[j]);
                }
            }
            for (int c = 0; c < 2; ++c)
                pairs[(size_t) c] = { src[c][others[m - 1]], src[c][targets[m - 1]] };
            fraction = fracs[m - 1];
            k += m;

            if (m < limit)
                break;
        }
        return k;
    };

    // A stereo run at speed exactly 1 (a player at its own tempo, the deck at its play speed): the
    // slow run's reading with the index work done once, since the fraction stays the same and
    // both neighbours advance by one sample each step. Returns the first output it left.
    auto readUnityRun = [&] (int k) noexcept
    {
        if (recordedSpeed > fastModeThreshold || std::abs (recordedSpeed - 1.0f) >= retuneStep)
            return k;

        if (sp[k] != 1.0f)
            return k;
        int end = n;
        if (! SampleRunKernels::allEqual (sp + k, 1.0f, n - k))
            for (end = k + 1; end < n && sp[end] == 1.0f;)
                ++end;

        const auto lowerIndex = floorToInt64 (p);
        const double below = p - (double) lowerIndex;
        const auto upperIndex = below > 0.0 ? lowerIndex + 1 : lowerIndex;
        const double scaledFraction = below * exactFractionScale;
        if (lowerIndex < 0 || upperIndex >= len || scaledFraction != std::floor (scaledFraction)
            || upperIndex + (end - k) > maxExactPosition)
            return k;

        // The last output reads upperIndex + (count - 1), which must lie inside the source.
        end = (int) juce::jmin ((juce::int64) end, (juce::int64) k + (len - upperIndex));
        const int count = end - k;
        const float frac = below == 0.0 ? 1.0f : (float) below;
        const float* previous[2] { src[0] + lowerIndex, src[1] + lowerIndex };
        const float* current[2] { src[0] + upperIndex, src[1] + upperIndex };
        const float c0 = b0, c1 = b1, d1 = a1;

        if (filterEnabled && ! (c0 == 1.0f && c1 == 0.0f && d1 == 0.0f))
        {
            // A real low-pass at this tuning (the last retune left it a little off 1): the
            // values are interpolated a stretch at a time, then both channels' recursions run
            // side by side, so that each one's wait on its previous step overlaps the other's.
            constexpr int stretch = 128;
            float values[2][stretch];
            float s0 = filterState[0], s1 = filterState[1];
            float* out0 = dst[0] + k;
            float* out1 = dst[1] + k;
            for (int from = 0; from < count; from += stretch)
            {
                const int m = juce::jmin (stretch, count - from);
                for (int c = 0; c < 2; ++c)
                    SampleRunKernels::storeBetween (previous[c] + from, current[c] + from, frac, values[c], m);
                for (int j = 0; j < m; ++j)
                {
                    const float v0 = values[0][j], v1 = values[1][j];
                    const float y0 = c0 * v0 + s0;
                    const float y1 = c0 * v1 + s1;
                    s0 = c1 * v0 - d1 * y0;
                    s1 = c1 * v1 - d1 * y1;
                    out0[from + j] += y0;
                    out1[from + j] += y1;
                }
            }
            filterState = { s0, s1 };
        }
        else
        {
            int from = 0;
            if (filterEnabled)
            {
                // The pass-through tuning (speed 1) adds its state once; from then on the state
                // is a zero and each output is the interpolated value itself.
                for (int c = 0; c < 2; ++c)
                {
                    auto& s = filterState[(size_t) c];
                    const float v = between (previous[c][0], current[c][0], frac);
                    const float y = c0 * v + s;
                    s = c1 * v - d1 * y;
                    dst[c][k] += y;
                }
                from = 1;
            }

            for (int c = 0; c < 2; ++c)
                SampleRunKernels::addBetween (previous[c] + from, current[c] + from, frac, dst[c] + k + from, count - from);

            if (filterEnabled && count > 1)
                for (int c = 0; c < 2; ++c)
                {
                    const float v = between (previous[c][count - 1], current[c][count - 1], frac);
                    filterState[(size_t) c] = c1 * v - d1 * v;
                }
        }

        for (int c = 0; c < 2; ++c)
            pairs[(size_t) c] = { previous[c][count - 1], current[c][count - 1] };
        fraction = frac;
        p += (double) count;
        return end;
    };

    for (int k = 0; k < n; ++k)
    {
        if (numChannels == 2 && filterEnabled)
            if ((k = readFastForward (src, dst, sp, k, n, len, p, q)) == n)
                break;

        if (numChannels == 2)
        {
            if ((k = readUnityRun (k)) == n)
                break;
            if ((k = readSlowRun (k)) == n)
                break;
        }

        const float s = sanitiseSpeed (sp[k]);
        const float magnitude = std::abs (s);

        if (std::abs (recordedSpeed - magnitude) >= retuneStep && magnitude >= minTunableSpeed)
            refreshCoefficients (magnitude);

        const bool forward = s >= 0.0f;
        const auto lowerIndex = floorToInt64 (p);
        const double below = p - (double) lowerIndex;
        const auto upperIndex = below > 0.0 ? lowerIndex + 1 : lowerIndex;

        // At a whole position the value is the target sample itself; in fast mode "previous" is then
        // the sample before it, so a weight of 0 would read one sample late.
        float frac = below == 0.0 ? 1.0f : (forward ? (float) below : 1.0f - (float) below);
        const juce::int64 d = forward ? 1 : -1;
        const juce::int64 target = forward ? upperIndex : lowerIndex;
        const juce::int64 other = forward ? lowerIndex : upperIndex;
        const bool fast = recordedSpeed > fastModeThreshold;
        const bool bothInside = juce::jmin (other, target) >= 0 && juce::jmax (other, target) < len;
        juce::int64 nextQ = q;

        for (int c = 0; c < numChannels; ++c)
        {
            auto& pair = pairs[(size_t) c];

            if (fast)
            {
                if (q != target + d && q >= 0)
                {
                    // Walk from q up to and including the target, stopping at the source's edge;
                    // q moves to the index after the last one walked.
                    auto step = [&] (juce::int64 i)
                    {
                        float x = src[c][i];
                        if (! std::isfinite (x))
                            x = 0.0f;
                        if (filterEnabled)
                            x = filterSample (c, x);
                        pair.previous = pair.current;
                        pair.current = x;
                    };

                    juce::int64 i = q;

                    if (forward)
                    {
                        for (const auto last = juce::jmin (target, len - 1); i <= last; ++i)
                            step (i);
                    }
                    else if (i < len)
                    {
                        for (const auto last = juce::jmax (target, (juce::int64) 0); i >= last; --i)
                            step (i);
                    }

                    nextQ = i;
                }
            }
            else if (bothInside)
            {
                // Non-finite samples need no check here: they fail the range test below.
                pair.previous = src[c][other];
                pair.current = src[c][target];
            }
            else
            {
                pair.previous = sourceAt (src[c], other);
                pair.current = sourceAt (src[c], target);
            }

            float v = between (pair.previous, pair.current, frac);

            if (! fast && filterEnabled)
                v = filterSample (c, v);

            dst[c][k] += v;
        }

        q = nextQ;
        fraction = frac;
        p += s;
    }

    // Feed the filters the source samples passed after the last output sample, so that the next
    // call (which starts its walk at the next unread index) continues the same filtered stream.
    const float lastSpeed = sanitiseSpeed (sp[n - 1]);

    if (recordedSpeed > fastModeThreshold && lastSpeed != 0.0f)
    {
        const bool forward = lastSpeed > 0.0f;
        const juce::int64 d = forward ? 1 : -1;
        const juce::int64 end = forward ? (juce::int64) std::ceil (p) - 1 : (juce::int64) std::floor (p) + 1;

        if (forward ? q <= end : q >= end)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                auto& pair = pairs[(size_t) c];

                for (juce::int64 i = q; forward ? i <= end : i >= end; i += d)
                {
                    if (i >= len || i < 0)
                        break;

                    float x = sourceAt (src[c], i);

                    if (c == 0)
                        lastInput = x;

                    if (filterEnabled)
                        x = filterSample (c, x);

                    pair.previous = pair.current;
                    pair.current = x;
                }
            }
        }
    }

    snapFilterStates();
}

int LiveResampler::readFastForward (const float* const* src, float* const* dst, const float* sp, int k, int n,
                                    juce::int64 len, double& p, juce::int64& q) noexcept
{
    const float* src0 = src[0];
    const float* src1 = src[1];
    float* dst0 = dst[0];
    float* dst1 = dst[1];
    float s0 = filterState[0], s1 = filterState[1];
    Pair pair0 = pairs[0], pair1 = pairs[1];
    const float c0 = b0, c1 = b1, d1 = a1;
    const bool fast = recordedSpeed > fastModeThreshold;
    const int first = k;

    for (; fast && k < n; ++k)
    {
        const float s = sanitiseSpeed (sp[k]);
        if (! (s > 0.0f) || std::abs (recordedSpeed - s) >= retuneStep)
            break;

        const auto lowerIndex = floorToInt64 (p);
        const double below = p - (double) lowerIndex;
        const auto target = below > 0.0 ? lowerIndex + 1 : lowerIndex;
        if (target >= len)
            break;

        if (q >= 0)
            for (; q <= target; ++q)
            {
                float x0 = src0[q], x1 = src1[q];
                if (! std::isfinite (x0))
                    x0 = 0.0f;
                if (! std::isfinite (x1))
                    x1 = 0.0f;
                const float y0 = c0 * x0 + s0;
                s0 = c1 * x0 - d1 * y0;
                const float y1 = c0 * x1 + s1;
                s1 = c1 * x1 - d1 * y1;
                pair0 = { pair0.current, y0 };
                pair1 = { pair1.current, y1 };
            }

        const float frac = below == 0.0 ? 1.0f : (float) below;
        dst0[k] += between (pair0.previous, pair0.current, frac);
        dst1[k] += between (pair1.previous, pair1.current, frac);

        fraction = frac;
        p += s;
    }

    if (k != first)
    {
        filterState = { s0, s1 };
        pairs = { pair0, pair1 };
    }
    return k;
}

void LiveResampler::resampleFromCircularBuffer (juce::AudioBuffer<float>& ring,
                                                juce::AudioBuffer<float>& destination,
                                                float** increments,
                                                float* startPositions,
                                                int numSamples)
{
    const int destLen = destination.getNumSamples();
    numSamples = juce::jmin (numSamples, destLen);
    const int numChannels = juce::jmin (destination.getNumChannels(), ring.getNumChannels());

    if (increments == nullptr || startPositions == nullptr || numChannels <= 0)
        return;

    if (numSamples > 0 && destLen > 0)
    {
        double sum = 0.0;

        for (int i = 0; i < numSamples; ++i)
            sum += std::abs (increments[0][i]);

        recordedSpeed = (float) (sum / destLen);
    }

    auto fractionOf = [] (double x) { return (float) (x - std::floor (x)); };

    if (numSamples <= 0)
    {
        for (int c = 0; c < numChannels; ++c)
            fraction = fractionOf (startPositions[c]);

        return;
    }

    const int ringLen = ring.getNumSamples();

    if (ringLen <= 0)
        return;

    const auto L = (double) ringLen;

    for (int c = 0; c < numChannels; ++c)
    {
        const float* r = ring.getReadPointer (c);
        float* out = destination.getWritePointer (c);
        const float* inc = increments[c];

        if (inc == nullptr)
            continue;

        double p = startPositions[c];
        float frac = fractionOf (p);

        for (int i = 0; i < numSamples; ++i)
        {
            if (p >= L)
                p -= L;
            else if (p < 0.0)
                p += L;

            if (! (p >= 0.0 && p < L))
                break;

            const int index = (int) p;
            float x = r[index];

            // The value at p always lies between ring[index] and its successor, whichever way the
            // read moves: weighting the predecessor on a backward read would lag one sample.
            if (frac != 0.0f)
            {
                const int next = index + 1 < ringLen ? index + 1 : 0;
                x += (r[next] - x) * frac;
            }

            out[i] = x;
            p += inc[i];
            frac = fractionOf (p);
        }

        fraction = frac;
    }
}
