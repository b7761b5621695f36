/*
 * Splits a stereo signal into bands, scales each by a gliding gain and adds them up again in
 * place. Each crossover puts a low-pass into the band below it and a high-pass into the band
 * above, so inner bands run both in series. `prepare` has to come before `process`, since it
 * allocates the work buffers and sets the piece length that blocks are cut into. Filter state and
 * gains carry over from piece to piece, and output that isn't finite silences the block and clears
 * the filters.
 */
#include "effects/filters/CrossoverBank.h"

#include "realtime/Biquad.h"

#include <algorithm>
#include <cmath>

namespace
{
/** The crossover frequency kept inside the range the sections stay stable in. */
double heldFrequency (double sampleRate, float fc) noexcept
{
    // Only the upper end is limited; a low frequency passes through as given.
    return std::min ((double) fc, CrossoverSections::maxCrossoverShare * sampleRate);
}

/** Q of a damping; a damping that is not a positive number gives Butterworth sections. */
double qOf (float damping) noexcept
{
    // Q is the reciprocal of the damping, so a damping of 2 gives 0.5. Non-numbers fail the first
    // comparison, infinity the second test.
    return damping > 0.0f && std::isfinite (damping) ? 1.0 / (double) damping
                                                     : 1.0 / (double) CrossoverSections::butterworthDamping;
}

bool usableRate (double sampleRate) noexcept { return sampleRate > 0.0 && std::isfinite (sampleRate); }

// Cuts off a decaying tail before it can shrink into denormal numbers, which are slow to compute
// on many processors.
void snap (double& state) noexcept
{
    if (std::abs (state) < CrossoverSections::Filter::snapThreshold)
        state = 0.0;
}
} // namespace

CrossoverSections::Section CrossoverSections::lowPass (double sampleRate, float fc, float damping) noexcept
{
    // With an unusable rate the section passes its input unchanged instead of computing
    // coefficients from it.
    if (! usableRate (sampleRate))
        return Section::identity();
    return BiquadCoefficients::lowPass (sampleRate, heldFrequency (sampleRate, fc), qOf (damping));
}

CrossoverSections::Section CrossoverSections::highPass (double sampleRate, float fc, float damping) noexcept
{
    if (! usableRate (sampleRate))
        return Section::identity();
    return BiquadCoefficients::highPass (sampleRate, heldFrequency (sampleRate, fc), qOf (damping));
}

void CrossoverSections::Filter::process (float* samples, int numSamples) noexcept
{
    // Local copies let the compiler keep the state in registers across the loop.
    TransposedBiquad f = *this;
    for (int i = 0; i < numSamples; ++i)
        samples[i] = (float) f.process ((double) samples[i]);
    // Snapping once per call is enough and keeps the test out of the sample loop. Only the two
    // states are written back, because the loop leaves the coefficients alone.
    snap (f.s1);
    snap (f.s2);
    s1 = f.s1;
    s2 = f.s2;
}

//==============================================================================
void CrossoverBand::replaceFilter (int slot, const CrossoverSections::Section& section) noexcept
{
    auto& filter = slots[(size_t) slot];
    filter.setCoefficients (section);
    filter.clear();
    present[(size_t) slot] = true;
}

// Keeps the state of a filter already in use, so a moving crossover carries on without a restart.
// An empty slot has no state worth keeping and is filled through `replaceFilter`.
void CrossoverBand::setCoefficients (int slot, const CrossoverSections::Section& section) noexcept
{
    if (! present[(size_t) slot])
    {
        replaceFilter (slot, section);
        return;
    }
    slots[(size_t) slot].setCoefficients (section);
}

void CrossoverBand::processChannel (int channel, float* samples, int numSamples) noexcept
{
    // Adding the channel to a left slot finds the right one, so each pair has to stay adjacent and
    // `channel` has to be 0 or 1. Slots never filled are skipped: the lowest band has no high-pass
    // and the top one no low-pass.
    for (int slot : { lowPassLeft + channel, highPassLeft + channel })
        if (present[(size_t) slot])
            slots[(size_t) slot].process (samples, numSamples);
}

void CrossoverBand::resetFilters() noexcept
{
    for (auto& filter : slots)
        filter.clear();
}

// Moves the gain on by a whole piece and reports the path it took, so that both channels can apply
// the same one. With 36 samples of glide left and a piece of 64, the ramp covers 36 and the other
// 28 hold `end`.
CrossoverBand::GainSpan CrossoverBand::advanceGain (float target, int numSamples) noexcept
{
    gain.setTarget (target);
    GainSpan span;
    span.start = gain.current;
    span.rampSamples = std::min (gain.remaining, numSamples);
    gain.skip (numSamples);
    span.end = gain.current;
    return span;
}

//==============================================================================
CrossoverBank::CrossoverBank (int numBands) : bands ((size_t) std::max (0, numBands)) {}

void CrossoverBank::prepare (int maxBlockSize, int ramp)
{
    // At least 1, or the loop in `process` would not advance.
    pieceLength = std::max (1, maxBlockSize);
    work.setSize (2, pieceLength, false, true, true);
    sum.setSize (2, pieceLength, false, true, true);
    rearmGains (ramp);
}

void CrossoverBank::rearmGains (int ramp) noexcept
{
    rampSamples = std::max (0, ramp);
    for (auto& band : bands)
        band.gain.setLength (rampSamples);
}

// For a fresh start: both filters lose their state. `setCrossover` is the one for moving a running
// crossover.
void CrossoverBank::replaceCrossover (int crossover, const CrossoverSections::Section& lowPass, const CrossoverSections::Section& highPass)
{
    installCrossover (crossover, lowPass, highPass, &CrossoverBand::replaceFilter);
}

void CrossoverBank::setCrossover (int crossover, const CrossoverSections::Section& lowPass, const CrossoverSections::Section& highPass)
{
    installCrossover (crossover, lowPass, highPass, &CrossoverBand::setCoefficients);
}

void CrossoverBank::installCrossover (int crossover, const CrossoverSections::Section& lowPass,
                                      const CrossoverSections::Section& highPass, SlotWriter write)
{
    // Crossover i lies between bands i and i + 1, so three bands accept 0 and 1; any other index
    // is ignored.
    if (crossover < 0 || crossover + 1 >= getNumBands())
        return;
    auto& below = bands[(size_t) crossover];
    auto& above = bands[(size_t) crossover + 1];
    (below.*write) (CrossoverBand::lowPassLeft, lowPass);
    (below.*write) (CrossoverBand::lowPassRight, lowPass);
    (above.*write) (CrossoverBand::highPassLeft, highPass);
    (above.*write) (CrossoverBand::highPassRight, highPass);
}

void CrossoverBank::resetFilters() noexcept
{
    for (auto& band : bands)
        band.resetFilters();
}

// `targets` has to hold one gain per band. Only the first two channels are filtered; further ones
// are cleared on request or left as they came.
bool CrossoverBank::process (juce::AudioBuffer<float>& buffer, const float* targets, bool clearExtraChannels) noexcept
{
    const int n = buffer.getNumSamples();
    const int channels = std::min (2, buffer.getNumChannels());
    if (n <= 0 || channels <= 0 || pieceLength <= 0)
        return true;

    bool finite = true;
    // `processPiece` stands before the `&&` so that it still runs after a bad piece; the other way
    // round, later pieces would be skipped and their gains would not advance. A block of 1000 with
    // pieces of 480 runs as 480, 480 and 40.
    for (int start = 0; start < n; start += pieceLength)
        finite = processPiece (buffer, start, std::min (pieceLength, n - start), channels, targets) && finite;

    // A non-number in a recursive filter feeds itself for good, so the states have to be cleared
    // before the next block.
    if (! finite)
    {
        resetFilters();
        for (int c = 0; c < channels; ++c)
            buffer.clear (c, 0, n);
    }

    if (clearExtraChannels)
        for (int c = 2; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, n);

    return finite;
}

bool CrossoverBank::processPiece (juce::AudioBuffer<float>& buffer, int start, int n, int channels, const float* targets) noexcept
{
    for (int c = 0; c < channels; ++c)
        sum.clear (c, 0, n);

    for (size_t b = 0; b < bands.size(); ++b)
    {
        auto& band = bands[b];
        // Advanced before the silence test, so a band's gain keeps time even when its audio is
        // skipped.
        const auto span = band.advanceGain (targets[b], n);
        // A band silent for the whole stretch costs nothing; its filters keep their state.
        if (span.isSilent())
            continue;

        for (int c = 0; c < channels; ++c)
        {
            float* w = work.getWritePointer (c);
            // Every band starts from the untouched input; `buffer` is overwritten only after the
            // last band has been added.
            juce::FloatVectorOperations::copy (w, buffer.getReadPointer (c, start), n);
            band.processChannel (c, w, n);
            // The glide keeps its own length whatever the block's: a long block ends it early
            // and holds the target after.
            if (span.rampSamples > 0)
                sum.addFromWithRamp (c, 0, w, span.rampSamples, span.start, span.end);
            if (span.rampSamples < n)
                sum.addFrom (c, span.rampSamples, w + span.rampSamples, n - span.rampSamples, span.end);
        }
    }

    // Any non-number or infinity turns the product into a non-number.
    float probe = 0.0f;
    // This depends on strict floating-point rules: a build that assumes finite numbers may reduce
    // the product to zero and miss the fault.
    for (int c = 0; c < channels; ++c)
    {
        const float* s = sum.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            probe += s[i] * 0.0f;
        buffer.copyFrom (c, start, sum, c, 0, n);
    }
    return probe == 0.0f;
}
