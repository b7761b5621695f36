// Every unit whose filter design follows a control stays in bounds however a host moves the
// controls: a jump between the ends of a range, random moves every block, values set before the
// first block, controls thrown between their ends every block at every offset, at rates from
// 44.1 to 384 kHz. Units are made by type code and moved host-style (setValue, normalised)
// between blocks of 128 samples of noise at ±0.5.

#include "effects/TimedEffectRig.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/DynFilterProcessor.h"
#include "effects/filters/AutoFilter.h"
#include "effects/filters/GraphicEQProcessor.h"
#include "effects/filters/MultiBandEQProcessor.h"
#include "effects/filters/ParametricEQProcessor.h"
#include "effects/filters/SmoothedFilter.h"
#include "effects/modulation/Delay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using rondivo::test::TimedEffectRig;

constexpr int hostBlock = 128;

/** A unit whose filter follows its controls, and which of its controls steer the filter. */
struct FilterUnit
{
    const char* what;
    int code;
    std::vector<int> frequencies, gains, resonances;
    /** Further controls that move the filter (sweeps): automated, never jumped on their own. */
    std::vector<int> others;
    /** Normalised positions every copy starts from (given before anything else). */
    std::vector<std::pair<int, float>> settings;
    /** Work on a fresh unit before any value is set (a design picked in an editor). */
    std::function<void (InternalPlugin&)> setUp;

    std::vector<int> jumped() const
    {
        std::vector<int> all (frequencies);
        all.insert (all.end(), gains.begin(), gains.end());
        all.insert (all.end(), resonances.begin(), resonances.end());
        return all;
    }
    std::vector<int> steering() const
    {
        auto all = jumped();
        all.insert (all.end(), others.begin(), others.end());
        return all;
    }
};

std::vector<int> span (int first, int count, int step = 1)
{
    std::vector<int> v;
    for (int k = 0; k < count; ++k)
        v.push_back (first + k * step);
    return v;
}

const std::vector<FilterUnit>& filterUnits()
{
    using A = AutoFilterProcessor;
    using C = CompressorProcessor;
    using D = DelayProcessor;
    using M = MultiBandEQProcessor;
    using G = GraphicEQProcessor;
    auto line = [] (int l, int p) { return D::lineBase (l) + p; };
    static const std::vector<FilterUnit> table {
        { "dynamic filter", DynFilterProcessor::typeCode, { 1 }, { 2 }, { 3 }, {}, {}, {} },
        { "auto filter", A::typeCode, { A::freqIndex }, {}, { A::resIndex }, { A::lfoFreqIndex, A::lfoAmpIndex, A::lfoWarpIndex, A::lfoPhaseIndex }, {}, {} },
        { "compressor detector filter", C::typeCode, { C::filterFreqIndex }, {}, { C::filterResIndex }, {}, { { C::filterEnabledIndex, 1.0f } }, {} },
        { "delay line filters", D::typeCode, { line (0, D::sweepParam), line (1, D::sweepParam) }, {},
          { line (0, D::resParam), line (1, D::resParam) },
          { line (0, D::lfoFreqParam), line (0, D::lfoAmtParam), line (1, D::lfoFreqParam), line (1, D::lfoAmtParam) }, {}, {} },
        { "band EQ", M::typeCode, { M::freqLoIndex, M::freqHiIndex }, { M::lowIndex, M::midIndex, M::midHiIndex, M::hiIndex }, {}, {}, {}, {} },
        { "graphic EQ", G::typeCode, {}, span (G::firstBandIndex, G::numBands), { G::qIndex }, {}, {}, {} },
        { "parametric EQ", ParametricEQProcessor::typeCode, span (0, 4, 3), span (1, 4, 3), span (2, 4, 3), {}, {}, {} },
        // A band design of higher order: its sections must keep their places and partners as
        // the band moves.
        { "dynamic filter, fourth-order band shelf", DynFilterProcessor::typeCode, { 1 }, { 2 }, { 3 }, {}, {},
          [] (InternalPlugin& u) {
              auto& d = static_cast<DynFilterProcessor&> (u);
              d.selectDesign ((int) FilterFamily::butterworth, FilterType::bandShelf);
              d.setDesignParam (FilterParamKind::order, 4.0);
          } },
    };
    return table;
}

/** Noise at ±0.5 by absolute sample index, the same for every copy of a run. */
float noiseAt (std::int64_t n, int channel)
{
    auto x = (std::uint32_t) (n * 2 + channel) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    x *= 3266489917u;
    x ^= x >> 16;
    return (float) (x & 0xffffff) / (float) 0x1000000 - 0.5f;
}

double toDb (double linear)
{
    return 20.0 * std::log10 (std::max (linear, 1.0e-12));
}

/** One unit made by its type code, fed the shared noise block by block. */
struct Driven
{
    Driven (const FilterUnit& u, double rate) : rig (u.code, rate, hostBlock)
    {
        if (u.setUp)
            u.setUp (*rig.unit);
        for (auto [index, value] : u.settings)
            set (index, value);
    }

    /** A host's set between blocks. */
    void set (int index, float normalised) { rig.param (index).setValue (normalised); }

    /** Runs samples in blocks (hostBlock unless said) and returns the loudest output sample. The
        peak of each block is kept. */
    float run (int samples, bool silent = false, int block = hostBlock)
    {
        juce::AudioBuffer<float> buffer (2, block);
        float loudest = 0.0f;
        for (int done = 0; done < samples;)
        {
            const int n = std::min (block, samples - done);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, silent ? 0.0f : noiseAt (time + i, c));
            rig.process (buffer);
            float peak = 0.0f;
            double sum = 0.0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    peak = std::isfinite (v) ? std::max (peak, std::abs (v)) : 1.0e30f;
                    sum += (double) v * v;
                }
            blockPeaks.push_back (peak);
            blockSquares.push_back (sum);
            loudest = std::max (loudest, peak);
            time += n;
            done += n;
        }
        return loudest;
    }

    /** The loudest sample and the RMS of the last `blocks` blocks run. */
    float lastPeak (int blocks) const
    {
        float peak = 0.0f;
        for (size_t k = blockPeaks.size() - (size_t) std::min<size_t> ((size_t) blocks, blockPeaks.size()); k < blockPeaks.size(); ++k)
            peak = std::max (peak, blockPeaks[k]);
        return peak;
    }
    double lastRms (int blocks) const
    {
        double sum = 0.0;
        const size_t first = blockSquares.size() - (size_t) std::min<size_t> ((size_t) blocks, blockSquares.size());
        for (size_t k = first; k < blockSquares.size(); ++k)
            sum += blockSquares[k];
        return std::sqrt (sum / (2.0 * hostBlock * (double) (blockSquares.size() - first)));
    }

    TimedEffectRig rig;
    std::int64_t time = 0;
    std::vector<float> blockPeaks;
    std::vector<double> blockSquares;
};

int blocksIn (double seconds, double rate)
{
    return (int) std::ceil (seconds * rate / hostBlock);
}

/** Positions of the steering controls: gains at one end, the rest where the unit starts. */
std::vector<std::pair<int, float>> gainsAt (const FilterUnit& u, float end)
{
    std::vector<std::pair<int, float>> values;
    for (int g : u.gains)
        values.emplace_back (g, end);
    return values;
}

/** The steady peak of a fresh unit holding `values`, over the last half second of a run of
    `seconds` of the shared noise. */
float steadyPeak (const FilterUnit& u, double rate, const std::vector<std::pair<int, float>>& values, double seconds)
{
    Driven d (u, rate);
    for (auto [index, value] : values)
        d.set (index, value);
    d.run (blocksIn (seconds, rate) * hostBlock);
    return d.lastPeak (blocksIn (0.5, rate));
}

/** (a): one jump of each frequency, gain and resonance control between its ends, with the band
    gains at either extreme. Returns the number of jumps checked. */
int checkSingleJumps (const FilterUnit& u, double rate)
{
    int checked = 0;
    const int settle = blocksIn (1.0, rate), after = blocksIn (0.5, rate);
    for (float gainEnd : { 1.0f, 0.0f })
    {
        if (u.gains.empty() && gainEnd == 0.0f)
            continue;
        for (int control : u.jumped())
            for (auto [from, to] : { std::pair { 0.0f, 1.0f }, std::pair { 1.0f, 0.0f } })
            {
                auto before = gainsAt (u, gainEnd);
                before.emplace_back (control, from);
                auto afterValues = gainsAt (u, gainEnd);
                afterValues.emplace_back (control, to);

                Driven moved (u, rate);
                for (auto [index, value] : before)
                    moved.set (index, value);
                moved.run (settle * hostBlock);
                const float steadyBefore = moved.lastPeak (after);
                moved.set (control, to);
                moved.run (after * hostBlock);
                const float jump = moved.lastPeak (after);

                // The unit that held the new values all along, over the same stretch of noise.
                const float steadyAfter = steadyPeak (u, rate, afterValues, (settle + after) * hostBlock / rate);
                const float bound = 2.0f * std::max (steadyBefore, steadyAfter);
                EXPECT_LE (jump, bound) << u.what << " at " << rate << " Hz: control " << control << " ("
                                        << moved.rig.param (control).getName (100) << ") " << from << " -> " << to
                                        << ", gains at " << gainEnd << ": " << toDb (jump) << " dBFS after the jump against "
                                        << toDb (steadyBefore) << " / " << toDb (steadyAfter) << " steady";
                ++checked;
            }
    }
    return checked;
}
} // namespace

TEST (FilterAutomationBoundsTest, AJumpBetweenTheEndsOfARangeOvershootsBySixDecibelsAtMost)
{
    int checked = 0;
    for (const auto& u : filterUnits())
        checked += checkSingleJumps (u, 44100.0);
    EXPECT_GT (checked, 100);
}

TEST (FilterAutomationBoundsTest, JumpsStayInBoundsAtEveryRateUpTo384kHz)
{
    for (const auto& u : filterUnits())
    {
        if (u.code != DynFilterProcessor::typeCode && u.code != AutoFilterProcessor::typeCode)
            continue;
        for (double rate : { 48000.0, 96000.0, 192000.0, 384000.0 })
            EXPECT_GT (checkSingleJumps (u, rate), 0) << u.what;
    }
}

TEST (FilterAutomationBoundsTest, RandomAutomationThenFrozenSettlesWhereAFreshUnitIsAndNeverRunsAway)
{
    constexpr double rate = 44100.0;
    const int automated = blocksIn (10.0, rate), frozen = blocksIn (4.0, rate), lastSecond = blocksIn (1.0, rate);
    for (const auto& u : filterUnits())
        for (int seed : { 317, 1, 2 })
        {
            const auto controls = u.steering();
            juce::Random random (seed);
            Driven moved (u, rate);
            std::vector<std::vector<std::pair<int, float>>> designs; // per block, the values it was set to
            std::vector<std::pair<int, float>> values;
            for (int k = 0; k < automated; ++k)
            {
                values.clear();
                for (int control : controls)
                {
                    const float v = random.nextFloat();
                    values.emplace_back (control, v);
                    moved.set (control, v);
                }
                designs.push_back (values);
                moved.run (hostBlock);
            }
            // Sweeps stop with the controls: a fresh unit's sweep would stand elsewhere in its cycle.
            for (auto& [index, value] : values)
                if (std::find (u.others.begin(), u.others.end(), index) != u.others.end())
                    moved.set (index, value = 0.0f);
            moved.run (frozen * hostBlock);

            // A fresh unit given the frozen values before its first block, on the same noise.
            Driven fresh (u, rate);
            for (auto [index, value] : values)
                fresh.set (index, value);
            fresh.run ((automated + frozen) * hostBlock);
            const double movedDb = toDb (moved.lastRms (lastSecond)), freshDb = toDb (fresh.lastRms (lastSecond));
            EXPECT_NEAR (movedDb, freshDb, 1.0) << u.what << ", seed " << seed << ": the last second once every control froze";

            const float steady = fresh.lastPeak (blocksIn (3.0, rate));
            // A block louder than the frozen design by 12 dB is held against the designs set
            // around it: every one of them steady, on the same noise. A move takes a glide to
            // arrive, so the design running in a block lies between those set over the glide
            // before it.
            const int glideBlocks = SmoothedFilter::defaultGlideSamples / hostBlock;
            int looked = 0;
            for (int k = 0; k < (int) moved.blockPeaks.size() && looked < 12; ++k)
            {
                const float peak = moved.blockPeaks[(size_t) k];
                if (peak <= 4.0f * steady)
                    continue;
                ++looked;
                float bound = steady;
                for (int j = std::max (0, k - glideBlocks); j <= k; ++j)
                {
                    const auto& set = designs[(size_t) std::min (j, automated - 1)];
                    Driven held (u, rate);
                    for (auto [index, value] : set)
                        held.set (index, value);
                    const int start = std::max (0, k - blocksIn (1.0, rate));
                    held.time = (std::int64_t) start * hostBlock;
                    held.run ((k + 1 - start) * hostBlock);
                    bound = std::max (bound, held.lastPeak (blocksIn (0.5, rate)));
                }
                EXPECT_LE (peak, 4.0f * bound) << u.what << ", seed " << seed << ", block " << k << ": " << toDb (peak)
                                               << " dBFS against " << toDb (bound) << " dBFS steady";
                if (peak > 4.0f * bound)
                    break;
            }
        }
}

TEST (FilterAutomationBoundsTest, AFreshUnitGivenItsValuesBeforeTheFirstBlockStartsAtItsSteadyLevel)
{
    constexpr double rate = 44100.0;
    const int measured = blocksIn (0.5, rate);
    for (const auto& u : filterUnits())
    {
        // The compressor's gain starts from another place at its first block than after a rest in
        // silence: its start differs for reasons of its envelope, not of its detector's filter.
        if (u.code == CompressorProcessor::typeCode)
            continue;
        juce::Random random (u.code);
        for (int variant = 0; variant < 3; ++variant)
        {
            std::vector<std::pair<int, float>> values;
            for (int control : u.steering())
            {
                const bool gain = std::find (u.gains.begin(), u.gains.end(), control) != u.gains.end();
                const bool sweep = std::find (u.others.begin(), u.others.end(), control) != u.others.end();
                // Sweeps held still: the reference below runs longer, and would meet them elsewhere.
                const float v = sweep ? 0.0f : gain && variant < 2 ? (variant == 0 ? 1.0f : 0.0f) : random.nextFloat();
                values.emplace_back (control, v);
            }

            Driven fresh (u, rate);
            for (auto [index, value] : values)
                fresh.set (index, value);
            fresh.run (measured * hostBlock);

            // The same values given to a unit that then rested in silence: whatever it does with
            // the noise is what the design itself does from rest.
            Driven rested (u, rate);
            for (auto [index, value] : values)
                rested.set (index, value);
            rested.run (blocksIn (2.0, rate) * hostBlock, true);
            rested.time = 0;
            rested.run (measured * hostBlock);

            const double freshPeak = toDb (fresh.lastPeak (measured)), restedPeak = toDb (rested.lastPeak (measured));
            const double freshRms = toDb (fresh.lastRms (measured)), restedRms = toDb (rested.lastRms (measured));
            EXPECT_LE (freshPeak, restedPeak + 1.0) << u.what << ", values " << variant;
            EXPECT_NEAR (freshRms, restedRms, 1.0) << u.what << ", values " << variant;
        }
    }
}

TEST (FilterAutomationBoundsTest, ControlsThrownBetweenTheirEndsEveryBlockAtEveryOffsetStayInBounds)
{
    // Blocks of every length from 1 to 160 samples, so the throws land at every offset of the
    // glides and of the stretches between redesigns.
    constexpr double rate = 44100.0;
    for (const auto& u : filterUnits())
        for (int control : u.jumped())
        {
            const auto base = gainsAt (u, 1.0f);
            auto low = base, high = base;
            low.emplace_back (control, 0.0f);
            high.emplace_back (control, 1.0f);

            Driven thrown (u, rate);
            for (auto [index, value] : low)
                thrown.set (index, value);
            int samples = 0;
            for (int n = 1, k = 0; n <= 160; ++n, ++k)
            {
                thrown.set (control, k % 2 == 0 ? 1.0f : 0.0f);
                thrown.run (n, false, n);
                samples += n;
            }
            for (int k = 0; k < 100; ++k)
            {
                thrown.set (control, k % 2 == 0 ? 1.0f : 0.0f);
                thrown.run (hostBlock);
                samples += hostBlock;
            }
            const float loudest = *std::max_element (thrown.blockPeaks.begin(), thrown.blockPeaks.end());
            const double seconds = samples / rate;
            const float bound = std::max (steadyPeak (u, rate, low, seconds), steadyPeak (u, rate, high, seconds));
            EXPECT_LE (loudest, 4.0f * bound) << u.what << ": control " << control << " thrown every block, "
                                              << toDb (loudest) << " dBFS against " << toDb (bound) << " steady";
        }
}
