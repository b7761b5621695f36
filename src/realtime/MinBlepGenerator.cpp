/*
 * Smooths the jumps of a signal by adding, from each queued edge on, a residual read from a table
 * that starts near the old value and fades into the new one. The first generator constructed
 * builds the two tables, which the whole process then shares. Steps are queued by addBlep or
 * copied from another generator, may be measured again on a second signal by retime, and are mixed
 * in by processBlock, which also carries their offsets to the next block. One re-entrant lock
 * guards the queue: processBlock and addBlep give up when it is busy, while clear, getNextBleps
 * and retime wait. lastValue and lastDelta bring the end of one block into the measurements of the
 * next.
 */
#include "realtime/MinBlepGenerator.h"

#include <cmath>
#include <complex>
#include <mutex>
#include <vector>

namespace
{
// The sinc's cutoff sits at this fraction of the band.
constexpr float cutoffFraction = 0.9f;

// A function-local static exists from its first use, so a generator that is itself a global can
// fill the table whatever the order of static initialisation.
juce::Array<float>& stepTable()
{
    static juce::Array<float> table;
    return table;
}

juce::Array<float>& slopeTable()
{
    static juce::Array<float> table;
    return table;
}

using Spectrum = std::vector<std::complex<float>>;

// Direct transforms: the tables are built once per process from 161 points.
Spectrum dft (const Spectrum& in, bool inverse)
{
    const auto n = in.size();
    Spectrum out (n);
    const float sign = inverse ? 1.0f : -1.0f;

    for (size_t k = 0; k < n; ++k)
    {
        std::complex<float> sum;
        for (size_t j = 0; j < n; ++j)
        {
            // Reducing the product modulo n before the conversion keeps the angle within one turn,
            // where float is precise: with n = 161, j = k = 160 gives 25600 % 161 = 1.
            const float angle = sign * juce::MathConstants<float>::twoPi * (float) (j * k % n) / (float) n;
            sum += in[j] * std::complex<float> (std::cos (angle), std::sin (angle));
        }
        // The 1/n sits on the inverse alone, so a forward and an inverse transform together give
        // the input back.
        out[k] = inverse ? sum / (float) n : sum;
    }

    return out;
}

void buildTables (int zeroCrossings, float overSampling)
{
    // 2 * 10 * 8 + 1 = 161 points with the default fields. processBlock takes the table's end from
    // the constant tableSize, so the two must stay equal.
    const int n = (int) (2.0f * (float) zeroCrossings * overSampling + 1.0f);
    constexpr float pi = juce::MathConstants<float>::pi;

    // Windowed sinc.
    Spectrum s ((size_t) n);
    const float a = -cutoffFraction * (float) zeroCrossings;
    for (int i = 0; i < n; ++i)
    {
        // Runs from a to -a, here -9 to 9. The middle point, i = 80, lands on 0, where the
        // quotient below would be 0 / 0 and the limit 1 is used instead.
        const float x = ((float) i / (float) (n - 1)) * (-2.0f * a) + a;
        const float sinc = x == 0.0f ? 1.0f : std::sin (pi * x) / (pi * x);
        const float w = 0.42f - 0.5f * std::cos (2.0f * pi * (float) i / (float) (n - 1))
                      + 0.08f * std::cos (4.0f * pi * (float) i / (float) (n - 1));
        s[(size_t) i] = sinc * w;
    }

    // Real cepstrum.
    auto spectrum = dft (s, false);
    // Taking the logarithm of the magnitude discards the phase; the folding below supplies a new
    // one.
    for (auto& bin : spectrum)
        bin = std::log (std::abs (bin));
    auto cepstrum = dft (spectrum, true);

    // Fold to minimum phase.
    Spectrum r ((size_t) n);
    r[0] = cepstrum[0].real();
    for (int i = 1; i < n / 2; ++i)
        r[(size_t) i] = 2.0f * cepstrum[(size_t) i].real();
    if (n % 2 == 0)
        r[(size_t) (n / 2)] = cepstrum[(size_t) (n / 2)].real();

    auto folded = dft (r, false);
    // Complex exponential, undoing the logarithm: the real part gives the magnitude back and the
    // imaginary part becomes the phase.
    for (auto& bin : folded)
        bin = std::exp (bin.real()) * std::complex<float> (std::cos (bin.imag()), std::sin (bin.imag()));
    const auto h = dft (folded, true);

    // Integrate.
    auto& step = stepTable();
    auto& slope = slopeTable();
    step.resize (n);
    slope.resize (n);

    float running = 0.0f;
    float wholeAccumulator = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        running += h[(size_t) i].real();
        step.set (i, running);
        // The fraction is dropped after each addition, so this sum holds whole numbers: running
        // values of 0.6 and 1.5 take it to 0 and then 1.
        wholeAccumulator = std::trunc (wholeAccumulator + running);
        slope.set (i, wholeAccumulator);
    }

    const float last = step[n - 1];
    float largest = 0.0f;
    for (auto v : slope)
        largest = std::max (largest, v);

    for (int i = 0; i < n; ++i)
    {
        // Turns the rising step into what is missing from its final value, so the last entry is
        // exactly 0 and a finished step can be dropped without a click.
        step.set (i, 1.0f - step[i] / last);
        slope.set (i, (largest != 0.0f ? slope[i] / largest : 0.0f) - (float) i / (float) (n - 1));
    }
}
} // namespace

MinBlepGenerator::MinBlepGenerator()
{
    // Reserving the room here lets addBlep fill the queue up to its limit without allocating.
    pendingBleps.ensureStorageAllocated (reservedSteps);
    buildBlep();
}

void MinBlepGenerator::buildBlep()
{
    // The tables follow the fields of whichever generator gets here first. Changing zeroCrossings
    // or overSampling afterwards does not rebuild them, and threads arriving meanwhile wait until
    // they are complete.
    static std::once_flag built;
    std::call_once (built, [this] { buildTables (zeroCrossings, overSampling); });
}

const juce::Array<float>& MinBlepGenerator::minBlepArray() { return stepTable(); }
const juce::Array<float>& MinBlepGenerator::minBlepDerivArray() { return slopeTable(); }

//==============================================================================
void MinBlepGenerator::clear()
{
    {
        const juce::ScopedLock sl (pendingBleps.getLock());
        pendingBleps.clearQuick(); // keep the storage: the audio thread queues into it again
    }
    lastValue = 0.0f;
    lastDelta = 0.0f;
}

bool MinBlepGenerator::addBlep (BlepOffset step)
{
    // Replaces any rate the caller set. The defaults give 8 * 0.5 = 4 points per sample, so a
    // residual lasts about 40 samples.
    step.rate = overSampling * blepScale;

    const juce::GenericScopedTryLock<juce::CriticalSection> sl (pendingBleps.getLock());
    if (! sl.isLocked() || pendingBleps.size() >= reservedSteps)
        return false; // growing the queue would allocate
    pendingBleps.add (step);
    return true;
}

void MinBlepGenerator::addBlepArray (const juce::Array<BlepOffset>& steps)
{
    // Unlike addBlep this waits for the lock, keeps the rate of each step and does not stop at
    // reservedSteps, so it can allocate.
    pendingBleps.addArray (steps);
}

juce::Array<MinBlepGenerator::BlepOffset> MinBlepGenerator::getNextBleps()
{
    const juce::ScopedLock sl (pendingBleps.getLock());
    juce::Array<BlepOffset> taken (pendingBleps.begin(), pendingBleps.size());
    pendingBleps.clearQuick();
    return taken;
}

void MinBlepGenerator::appendUpToRoom (const BlepOffset* steps, int count, float lateBy) noexcept
{
    const juce::ScopedLock sl (pendingBleps.getLock());
    // When the room runs out, the steps at the end of the source queue are the ones left out.
    const int room = juce::jmax (0, reservedSteps - pendingBleps.size());
    for (int i = 0; i < juce::jmin (count, room); ++i)
    {
        auto step = steps[i];
        // A smaller offset means a later edge: 0 with lateBy = 2 becomes -2, two samples into the
        // block.
        step.offset -= lateBy;
        pendingBleps.add (step);
    }
}

void MinBlepGenerator::handOverBleps (MinBlepGenerator& first, MinBlepGenerator& second, float lateBy) noexcept
{
    const juce::GenericScopedTryLock<juce::CriticalSection> sl (pendingBleps.getLock());
    if (! sl.isLocked() || pendingBleps.isEmpty())
        return;

    // Both copies are made under one hold of the lock, so the two receivers are offered the same
    // steps. Neither may be this generator, whose queue is emptied afterwards.
    first.appendUpToRoom (pendingBleps.begin(), pendingBleps.size(), lateBy);
    second.appendUpToRoom (pendingBleps.begin(), pendingBleps.size(), lateBy);
    pendingBleps.clearQuick();
}

int MinBlepGenerator::getNumPending() const
{
    return pendingBleps.size();
}

//==============================================================================
float MinBlepGenerator::readTable (const juce::Array<float>& table, float position) noexcept
{
    // Interpolates between neighbouring points, so 2.25 reads a quarter of the way from entry 2 to
    // entry 3. The position must not be negative and the table not empty; from the last point on,
    // the last entry is returned.
    const int last = table.size() - 1;
    const int i = (int) position;
    if (i >= last)
        return table.getUnchecked (last);

    const float f = position - (float) i;
    const float a = table.getUnchecked (i);
    return a + f * (table.getUnchecked (i + 1) - a);
}

void MinBlepGenerator::processBlock (float* samples, int numSamples)
{
    if (samples == nullptr || numSamples <= 0)
        return;

    const juce::GenericScopedTryLock<juce::CriticalSection> sl (pendingBleps.getLock());
    const int n = numSamples;

    // Blocks shorter than three samples borrow the missing history from the last block.
    const float previous = lastValue.load();
    auto sampleAt = [&] (int i) { return i >= 0 ? samples[i] : previous; };

    const bool newestEdgeAtStart = sl.isLocked() && ! pendingBleps.isEmpty()
                                && (int) pendingBleps.getLast().offset == 1 - n;
    lastDelta = newestEdgeAtStart ? sampleAt (n - 2) - sampleAt (n - 3) : samples[n - 1] - sampleAt (n - 2);
    // Taken before any residual is added, and also when the queue is busy, so later jumps are
    // measured against the plain signal.
    lastValue = samples[n - 1];

    if (! sl.isLocked())
        return;

    const auto& stepResidual = minBlepArray();
    const auto& slopeResidual = minBlepDerivArray();
    const float tableEnd = (float) tableSize;
    const float slopeRate = overSampling * blepScale;

    // Runs backwards because remove() shifts the steps behind the removed one.
    for (int b = pendingBleps.size(); --b >= 0;)
    {
        auto step = pendingBleps.getUnchecked (b);

        for (int k = 0; k < n; ++k)
        {
            // Samples since the edge, scaled to a table position: offset -2.5 at k = 3 gives p =
            // 0.5, which at rate 4 is point 2.
            const float p = step.offset + (float) k;
            const float t = step.rate * p;
            const float u = step.slope != 0.0f ? p * slopeRate : 0.0f;

            if ((int) t > tableSize && (int) u > tableSize)
                break;

            if (t < 0.0f)
                continue;

            // The magnitude is old value minus new, so a fall from 0.8 to -0.2 adds about 1.0 at
            // the edge and the output starts near 0.8.
            if (step.magnitude != 0.0f && (int) t < tableSize)
                samples[k] += step.magnitude * readTable (stepResidual, t);

            if (step.slope != 0.0f && u < tableEnd)
                samples[k] += step.slope * readTable (slopeResidual, u);
        }

        // Re-bases the offset on the next block's first sample: -2.5 after 64 samples is 61.5,
        // which at rate 4 is point 246, past the table, so the step retires.
        step.offset += (float) n;

        if (step.rate * step.offset > tableEnd)
            pendingBleps.remove (b);
        else
            pendingBleps.setUnchecked (b, step);
    }
}

void MinBlepGenerator::rescale_bleps_to_buffer (float* samples, int numSamples, float)
{
    retime (samples, numSamples, true, 1.0f);
}

void MinBlepGenerator::remeasureBleps (float* samples, int numSamples, float smallestJump)
{
    retime (samples, numSamples, false, smallestJump);
}

void MinBlepGenerator::retime (float* samples, int numSamples, bool wholeUnits, float smallestJump)
{
    if (samples == nullptr || numSamples <= 0)
        return;

    const juce::ScopedLock sl (pendingBleps.getLock());
    const int n = numSamples;
    const float newRate = overSampling * blepScale;

    for (int b = pendingBleps.size(); --b >= 0;)
    {
        auto step = pendingBleps.getUnchecked (b);
        // One sample after the edge, in block indices; its whole part is the first sample past the
        // edge. An offset of 0.25 gives 0.75, so index 0, with the edge between the two blocks.
        const float k = 1.0f - step.offset;

        // The edge was passed more than a sample before this block, so the step keeps its measured
        // jump and runs out as it is.
        if (k < 0.0f)
            continue;

        const int ip = (int) k;

        // The edge lies beyond this block: it keeps its place in time for the next one.
        if (ip >= n)
        {
            pendingBleps.setUnchecked (b, { step.offset + (float) n, newRate, step.magnitude, step.slope });
            continue;
        }

        const float f = k - (float) ip;

        // With ip = 0 the sample before the edge is not in this block, and the stored value and
        // slope stand in for it.
        if (ip >= 1)
            lastValue = samples[ip - 1];

        if (ip >= 2)
            lastDelta = samples[ip - 1] - samples[ip - 2];
        else if (ip >= 1)
            lastDelta = 0.0f;

        auto whole = [wholeUnits] (float v) { return wholeUnits ? std::trunc (v) : v; };
        const float nextSlope = ip + 1 < n ? whole (samples[ip + 1] - samples[ip]) : 0.0f;
        // Extends both sides to the moment of the edge and takes old minus new. With f = 0.25,
        // samples 10, 12 before and 4, 5 after: 12 + 0.25 * 2 = 12.5 and 4 - 0.75 * 1 = 3.25, a
        // jump of 9.25, or 9 in whole units.
        const float jump = whole ((lastDelta.load() * f + lastValue.load()) - (samples[ip] - (1.0f - f) * nextSlope));

        // Written as a negation so that a NaN jump is dropped too. A kept step loses its slope
        // part, and in whole units it also moves one sample later.
        if (! (std::abs (jump) >= smallestJump))
            pendingBleps.remove (b);
        else
            pendingBleps.setUnchecked (b, { wholeUnits ? step.offset - 1.0f : step.offset, newRate, jump, 0.0f });
    }
}
