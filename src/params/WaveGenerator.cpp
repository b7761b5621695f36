/*
 * Produces the oscillator's values from a phase in radians: shapeAngle warps and wraps the phase,
 * and getValueAt reads the chosen wave there. The sine comes from one table shared by all
 * generators, which SineTable also reads, singly or four phases at a time. moveAngleForward
 * advances the phase without rendering and feeds the display on the way. A phase offset can be
 * requested separately and is taken over when the phase is moved or the generator prepared. Scenes
 * store settings and pitch relations, while the phase increments are left for the owner to
 * compute.
 */
#include "params/WaveGenerator.h"

#include "params/SineTable.h"

#include "realtime/Biquad.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

#include <array>
#include <cmath>
#include <mutex>

namespace
{
constexpr float pi = 3.1415927f;
constexpr float twoPi = 6.2831855f;

// The phase offset moves over 50 ms so that phase changes do not click.
constexpr double phaseOffsetRampSeconds = 0.05;
// The display shows about a quarter second of history, but never less than this.
constexpr int minimumDisplaySlots = 512;
constexpr double displaySecondsOfHistory = 0.25;
// Settings of the DC filter before the LFO unit tunes it to the master frequency.
constexpr double dcCutoffHz = 5.0;
constexpr double dcQuality = 2.0;
// The random walk moves at most this many phase increments per evaluation.
constexpr float randomWalkSpeed = 10.0f;
// Default tone depth of a stored scene that predates the key.
constexpr double storedOvertoneDepthDefault = 64.0;

// Two entries past the cycle repeat the first two, so a reading at the cycle's end needs no wrap.
std::array<float, WaveGenerator::sineTableSize + 2> sinArray;

// Doubling the ratio adds 12. The ratio must be above 0 for the result to be finite.
float semitonesOf (float ratio) { return 12.0f * std::log2 (ratio); }
} // namespace

const float* WaveGenerator::getSineTable() noexcept
{
    // The table holds zeros until the first WaveGenerator has been constructed, so readers of
    // SineTable depend on one having existed.
    return sinArray.data();
}

WaveGenerator::WaveGenerator()
{
    static std::once_flag built;
    // Generators may be constructed on several threads; one fills the table and the others wait
    // until it is complete.
    std::call_once (built, []
    {
        float a = 0.0f;
        for (int i = 0; i < sineTableSize; ++i)
        {
            sinArray[(size_t) i] = std::sin (a);
            // The step is twoPi / 100, so the table covers exactly one cycle only while
            // sineTableSize is 100.
            a += 0.06283186f;
        }
        sinArray[sineTableSize] = sinArray[0];
        sinArray[sineTableSize + 1] = sinArray[1];
    });

    phaseOffset.setLength ((int) std::floor (sampleRate * phaseOffsetRampSeconds));
}

//==============================================================================
float WaveGenerator::shapeAngle (float phase) const noexcept
{
    // With skew between -1 and 1 the warped phase never runs backwards, as its slope is 1 - skew *
    // sin (phase). Larger values would fold the wave.
    if (skew != 0.0f)
        phase += skew * std::cos (phase);

    phase = wrapTurn (phase);
    // The result must not be negative: the square wave compares it with pi directly, and the quick
    // sine reading starts at 0.
    return phase < 0.0f ? phase + twoPi : phase;
}

float WaveGenerator::getValueAt (float x)
{
    switch (waveType)
    {
        case sine:
        {
            if (x >= 0.0f && x <= twoPi)
                return SineTable::at (x);

            const float pos = (float) sineTableSize * (x / twoPi);
            // The second remainder brings negative indices into the table: with 100 entries, -1
            // becomes 99.
            const int i = ((int) pos % sineTableSize + sineTableSize) % sineTableSize;
            const int j = (i + 1) % sineTableSize;
            // For pos >= 0 the fraction is exact either way; floor is much the cheaper.
            const float f = pos >= 0.0f ? pos - std::floor (pos) : std::fmod (pos, 1.0f);
            const float a = sinArray[(size_t) i], b = sinArray[(size_t) j];

            // Both formulas weight the two entries alike but round differently. SineTable::at
            // makes the same choice, so a change here belongs there too.
            if ((a < 0.0f) != (b < 0.0f))
                return f * b + (1.0f - f) * a;

            return a + f * (b - a);
        }

        // Half a turn is added so that both saws start at 0 like the sine and jump at pi. At pi /
        // 2 the falling one gives -0.5 and the rising one 0.5.
        case fallingSaw: return 1.0f - std::fmod (x + pi, twoPi) / pi;
        case risingSaw:  return std::fmod (x + pi, twoPi) / pi - 1.0f;

        case triangle:
        {
            // The quarter turn lines the triangle up with the sine: x = 0 gives t = 0.25 and value
            // 0, and x = pi / 2 gives t = 0.5 and the peak of 1.
            const double t = std::fmod (x + pi / 2.0f, twoPi) / twoPi;
            const double v = t < 0.5 ? 2.0 * t : 1.0 - 2.0 * (t - 0.5);
            return (float) ((v - 0.5) * 2.0);
        }

        case square: return x < pi ? 1.0f : -1.0f;

        case randomWalk:
        {
            // The walk ignores x and continues from lastValue, so each call moves it. The limit
            // ties its speed to the rate: at 1 Hz and 44100 samples a second a step is at most
            // about 0.0014.
            const float limit = randomWalkSpeed * std::abs (angleDelta.load());
            const float step = juce::jlimit (-limit, limit, 2.0f * (random.nextFloat() - 0.5f));
            lastValue = juce::jlimit (-1.0f, 1.0f, lastValue + step);
            return lastValue;
        }

        default:
            return 0.0f;
    }
}

void SineTable::inPlace (float* phases, int n) noexcept
{
    int j = 0;

#if defined(__SSE2__) || defined(_M_X64)
    // Four phases at a time through the very operations at() does one by one, so the values
    // are the same to the bit; only the two table reads stay one by one.
    const float* table = WaveGenerator::getSineTable();
    const __m128 size = _mm_set1_ps ((float) WaveGenerator::sineTableSize), turn = _mm_set1_ps (twoPi);
    const __m128 one = _mm_set1_ps (1.0f), zero = _mm_setzero_ps();
    alignas (16) int index[4];
    for (; j + 4 <= n; j += 4)
    {
        const __m128 pos = _mm_mul_ps (size, _mm_div_ps (_mm_loadu_ps (phases + j), turn));
        // Truncates as the (int) cast in at() does; a rounding conversion would pick other entries
        // and break the match.
        const __m128i i = _mm_cvttps_epi32 (pos);
        const __m128 f = _mm_sub_ps (pos, _mm_cvtepi32_ps (i));
        _mm_store_si128 ((__m128i*) index, i);
        const __m128 a = _mm_setr_ps (table[index[0]], table[index[1]], table[index[2]], table[index[3]]);
        const __m128 b = _mm_setr_ps (table[index[0] + 1], table[index[1] + 1], table[index[2] + 1], table[index[3] + 1]);
        const __m128 across = _mm_add_ps (_mm_mul_ps (f, b), _mm_mul_ps (_mm_sub_ps (one, f), a));
        const __m128 along = _mm_add_ps (a, _mm_mul_ps (f, _mm_sub_ps (b, a)));
        // The mask is set in lanes where exactly one entry is negative. The line below takes
        // across there and along elsewhere, which replaces the branch.
        const __m128 signsDiffer = _mm_xor_ps (_mm_cmplt_ps (a, zero), _mm_cmplt_ps (b, zero));
        _mm_storeu_ps (phases + j, _mm_or_ps (_mm_and_ps (signsDiffer, across), _mm_andnot_ps (signsDiffer, along)));
    }
#endif

    // Takes the phases left over from the groups of four, or all of them without SSE2.
    for (; j < n; ++j)
        phases[j] = at (phases[j]);
}

void WaveGenerator::setPhaseOffset (float radians) noexcept
{
    // The value is written before the flag, and the release here pairs with the acquire in
    // takePhaseOffset, so whoever sees the flag also sees the value. Of several requests before a
    // take, the last one counts.
    requestedPhaseOffset = radians;
    phaseOffsetRequested.store (true, std::memory_order_release);
}

void WaveGenerator::takePhaseOffset() noexcept
{
    if (phaseOffsetRequested.exchange (false, std::memory_order_acquire))
        phaseOffset.setTarget (requestedPhaseOffset.load());
}

float WaveGenerator::moveAngleForward (int numSamples)
{
    takePhaseOffset();

    // Read once, so the whole move uses one increment even if another thread changes it meanwhile.
    const float delta = angleDelta;
    if (numSamples <= 0 || delta == 0.0f)
        return angle;

    // One display value per displayInterval samples of phase; the grid carries across calls.
    const int carried = displayCounter;
    if (numSamples - carried >= displayInterval)
    {
        const int count = (numSamples - carried) / displayInterval;
        for (int i = 0; i < count; ++i)
        {
            const float phase = std::fmod (angle + (float) (carried % displayInterval) * delta
                                               + (float) (displayInterval * i) * delta,
                                           twoPi);
            // For the random walk this reading also moves the walk, since getValueAt updates
            // lastValue.
            displayQueue.push (getValueAt (shapeAngle (phase)));
            displayCounter = (displayCounter + 1) % displayInterval;
        }
    }

    const float before = phaseOffset.current;
    phaseOffset.skip (numSamples);
    const float after = phaseOffset.current;

    // The offset's movement over the skipped samples is added as a difference, since the angle
    // already contains the rest. A falling offset can leave the angle below 0; shapeAngle wraps
    // it.
    angle = std::fmod ((float) numSamples * delta + angle + (after - before), twoPi);
    return angle;
}

//==============================================================================
void WaveGenerator::prepare (double newSampleRate, bool resizeDisplay)
{
    // Written as a negation so that NaN is refused along with zero and negative rates.
    if (! (newSampleRate > 0.0))
        return;

    // 44100 Hz gives 11025 slots; 1000 Hz would give 250 and gets the minimum of 512.
    if (resizeDisplay)
        displayQueue.setTotalSize (std::max (minimumDisplaySlots, (int) (displaySecondsOfHistory * newSampleRate)));

    sampleRate = (float) newSampleRate;
    takePhaseOffset();
    phaseOffset.setLength ((int) std::floor (newSampleRate * phaseOffsetRampSeconds));
    dcFilter.setHighPass (newSampleRate, dcCutoffHz, dcQuality);
}

void WaveGenerator::setWaveType (int newType)
{
    waveType = newType;
    blepGenerator.clear();
}

//==============================================================================
void WaveGenerator::saveScene (juce::ValueTree tree) const
{
    tree.setProperty ("waveType", waveType.load(), nullptr);
    tree.setProperty ("masterPitchOffset", (double) masterPitchOffset, nullptr);
    tree.setProperty ("volume", (double) volume, nullptr);
    tree.setProperty ("pan", (double) pan, nullptr);
    tree.setProperty ("skew", (double) skew, nullptr);
    tree.setProperty ("blepOvertoneDepth", (double) blepOvertoneDepth, nullptr);
    // The target is stored and not the gliding value, so saving during a ramp loses nothing.
    tree.setProperty ("phaseAngleTarget", (double) getPhaseOffsetTarget(), nullptr);
    tree.setProperty ("stereo", stereo.load(), nullptr);
    tree.setProperty ("hardSync", hardSync.load(), nullptr);
    // Stored as the interval between the two ratios: 19 semitones above a master of 12 is written
    // as 7. loadScene adds the master pitch back.
    tree.setProperty ("toneOffset", (double) (semitonesOf (toneRatio) - semitonesOf (masterPitchOffset)), nullptr);
}

void WaveGenerator::loadScene (juce::ValueTree tree)
{
    // Stored numbers are trusted no further than they make sense: a bad one keeps the present value.
    auto readFloat = [&tree] (const char* key, float fallback, bool mustBePositive = false)
    {
        const auto v = (float) (double) tree.getProperty (key, (double) fallback);
        return std::isfinite (v) && (! mustBePositive || v > 0.0f) ? v : fallback;
    };

    const int storedType = tree.getProperty ("waveType", (int) sine);
    setWaveType (storedType >= sine && storedType <= randomWalk ? storedType : (int) sine);

    // Has to be positive, because its logarithm is taken below, and has to be set before
    // toneRatio, which builds on it.
    masterPitchOffset = readFloat ("masterPitchOffset", 1.0f, true);
    volume = readFloat ("volume", volume);
    pan = readFloat ("pan", pan);
    skew = juce::jlimit (-1.0f, 1.0f, readFloat ("skew", skew));
    blepOvertoneDepth = readFloat ("blepOvertoneDepth", (float) storedOvertoneDepthDefault);
    setPhaseOffset (readFloat ("phaseAngleTarget", getPhaseOffsetTarget()));
    stereo = tree.getProperty ("stereo", false);
    hardSync = true;

    const float tone = readFloat ("toneOffset", 0.0f);
    toneRatio = std::pow (2.0f, (semitonesOf (masterPitchOffset) + tone) / 12.0f);
}

//==============================================================================
void WaveGenerator::DcFilter::setHighPass (double rate, double cutoff, double q)
{
    // Computed before the lock is taken, so the lock is held only while the finished coefficients
    // are copied. The filter's history in z1 and z2 is kept.
    const auto c = BiquadCoefficients::highPass (rate, cutoff, q);

    const juce::SpinLock::ScopedLockType sl (lock);
    b0 = (float) c.b0;
    b1 = (float) c.b1;
    b2 = (float) c.b2;
    a1 = (float) c.a1;
    a2 = (float) c.a2;
    active = true;
}

float WaveGenerator::DcFilter::processSample (float x) noexcept
{
    const float y = b0 * x + z1;
    // z1 needs the old z2, so these two updates cannot be swapped.
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
}
