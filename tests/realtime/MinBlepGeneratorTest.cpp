/*
 * Checks the correction that MinBlepGenerator adds to a signal to soften its jumps. A step is
 * queued with an offset relative to the next block, then processBlock adds its decaying residual
 * over the following samples, across block borders if needed, and retires it. The tests cover the
 * shared tables, the queue's hand-over and rescaling, very short blocks, and the spectrum of a
 * corrected square wave. The last one has threads compete for the queue, where a step may be
 * dropped but must not wait or allocate.
 */
#include "realtime/MinBlepGenerator.h"

#include <juce_dsp/juce_dsp.h>

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
using Blep = MinBlepGenerator::BlepOffset;

TEST (MinBlepGeneratorTest, SharedTablesFallFromOneAndIntegrateToZero)
{
    MinBlepGenerator g;
    const auto& step = MinBlepGenerator::minBlepArray();
    const auto& slope = MinBlepGenerator::minBlepDerivArray();
    ASSERT_EQ (step.size(), MinBlepGenerator::tableSize);
    ASSERT_EQ (slope.size(), MinBlepGenerator::tableSize);

    EXPECT_NEAR (step.getFirst(), 1.0f, 0.01f);
    EXPECT_NEAR (step.getLast(), 0.0f, 1.0e-6f);
    // Eight table entries make one sample at full scale, so entry 40 lies five samples after the
    // edge.
    EXPECT_LT (std::abs (step[40]), 0.5f); // most of the transition is over within five samples
    EXPECT_NEAR (slope.getFirst(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (slope.getLast(), 0.0f, 1.0e-6f);

    MinBlepGenerator second; // tables are built once and shared
    // Comparing addresses shows that a second generator neither rebuilt nor moved the table.
    EXPECT_EQ (&MinBlepGenerator::minBlepArray(), &step);
}

TEST (MinBlepGeneratorTest, NothingPendingLeavesTheBlockAlone)
{
    MinBlepGenerator g;
    std::vector<float> block { 0.1f, 0.2f, 0.4f, 0.7f };
    const auto copy = block;
    g.processBlock (block.data(), (int) block.size());
    EXPECT_EQ (block, copy);
    EXPECT_FLOAT_EQ (g.lastValue, 0.7f);
    EXPECT_FLOAT_EQ (g.lastDelta, 0.3f);

    // clear has to discard this step; otherwise its residual would alter the block in the next
    // call.
    g.addBlep ({ -1.0f, 0.0f, 2.0f, 0.0f });
    g.clear();
    g.processBlock (block.data(), (int) block.size());
    EXPECT_EQ (block, copy);
    EXPECT_EQ (g.lastValue, 0.7f);
}

TEST (MinBlepGeneratorTest, StepResidualSpansTwentySamplesAtFullScaleAndRetires)
{
    MinBlepGenerator g;
    g.blepScale = 1.0f;
    // The magnitude is the value before the edge minus the value after it. The block already holds
    // -1, so adding 2 times the table's first entry, about 1, brings sample 4 back to 1, and the
    // residual then fades to leave -1.
    g.addBlep ({ -4.0f, 0.0f, 2.0f, 0.0f }); // edge at sample 4 of the next block

    std::vector<float> block (32, -1.0f);
    g.processBlock (block.data(), 16);

    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (block[(size_t) k], -1.0f) << k; // before the edge: untouched
    EXPECT_NEAR (block[4], 1.0f, 0.01f);             // at the edge: still the value before it
    EXPECT_EQ (g.getNumPending(), 1);                 // 12 samples in: not finished

    // The residual continues from where the first block left it: index 24 is the ninth sample of
    // this second block.
    g.processBlock (block.data() + 16, 16);
    EXPECT_NEAR (block[24], -1.0f, 1.0e-3f);         // 20 samples after the edge the residual is over
    EXPECT_EQ (g.getNumPending(), 0);
}

TEST (MinBlepGeneratorTest, HandOverEmptiesTheQueue)
{
    MinBlepGenerator source, sink;
    EXPECT_TRUE (source.getNextBleps().isEmpty());

    source.blepScale = 0.25f;
    // The 99 is a rate that addBlep must overwrite. The scale is captured when the step is queued:
    // 8 times 0.25 gives 2.
    source.addBlep ({ -3.0f, 99.0f, 1.0f, 0.0f });
    auto taken = source.getNextBleps();
    ASSERT_EQ (taken.size(), 1);
    EXPECT_FLOAT_EQ (taken[0].rate, 2.0f); // frozen at overSampling * blepScale
    EXPECT_TRUE (source.getNextBleps().isEmpty());

    sink.addBlepArray (taken);
    EXPECT_EQ (sink.getNumPending(), 1);
}

TEST (MinBlepGeneratorTest, RescalingKeepsWholeJumpsAndMovesFutureEdgesOn)
{
    struct Case
    {
        float offset;
        std::vector<float> signal;
        int pendingAfter;
        // Zero stands for a re-measured jump, of which only the sign and least size are checked: a
        // rising signal must turn the original 7 into -1 or lower.
        float magnitude;
        float offsetAfter;
    };
    const Case cases[] = {
        { -2.0f, { 0.0f, 0.0f, 3.0f, 5.0f, 5.0f, 5.0f }, 1, 0.0f, -3.0f },  // jump re-measured in whole units
        { -2.0f, { 0.0f, 0.0f, 0.4f, 0.4f, 0.4f, 0.4f }, 0, 0.0f, 0.0f },   // below one unit: dropped
        { -9.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1, 7.0f, -3.0f },  // beyond the block: moves on
        { -5.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1, 7.0f, 1.0f },   // k == n: no read past the end
        { 2.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1, 7.0f, 2.0f },    // already passed: untouched
    };

    for (const auto& c : cases)
    {
        MinBlepGenerator g;
        // Six samples are passed over, so an edge still ahead moves from -9 to -3.
        g.addBlepArray ({ Blep { c.offset, 8.0f, 7.0f, 0.0f } });
        auto signal = c.signal;
        g.rescale_bleps_to_buffer (signal.data(), (int) signal.size());

        auto pending = g.getNextBleps();
        ASSERT_EQ (pending.size(), c.pendingAfter) << c.offset;
        if (c.pendingAfter == 1)
        {
            EXPECT_FLOAT_EQ (pending[0].offset, c.offsetAfter) << c.offset;
            if (c.magnitude != 0.0f)
                EXPECT_FLOAT_EQ (pending[0].magnitude, c.magnitude) << c.offset;
            else
                EXPECT_LE (pending[0].magnitude, -1.0f) << c.offset;
        }
    }
}

TEST (MinBlepGeneratorTest, ShortBlocksAreSafe)
{
    MinBlepGenerator g;
    g.addBlep ({ 0.0f, 0.0f, 1.0f, 0.5f });
    float one[] = { 0.5f };
    g.processBlock (one, 1);
    EXPECT_FLOAT_EQ (g.lastValue, 0.5f); // measured before the residuals are added
    // The change is taken from the raw input, 0.75 - 0.25 = 0.5, although a residual from the
    // previous call may still be pending.
    float two[] = { 0.25f, 0.75f };
    g.processBlock (two, 2);
    EXPECT_FLOAT_EQ (g.lastDelta, 0.5f);
    // A null block and an empty one have no expectation to meet; both calls just have to return
    // without touching samples.
    g.processBlock (nullptr, 8);
    g.processBlock (two, 0);
}

/** Energy of the spectrum away from the true harmonics of the wave: what aliasing adds. */
double aliasEnergy (const std::vector<float>& signal, int harmonicBin)
{
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::blackmanHarris, false);
    // JUCE's frequency-only transform works in place and needs twice the FFT size. The signal
    // itself must hold at least 4096 samples.
    std::vector<float> data (2 * size, 0.0f);
    std::copy (signal.begin(), signal.begin() + size, data.begin());
    window.multiplyWithWindowingTable (data.data(), size);
    fft.performFrequencyOnlyForwardTransform (data.data());

    double energy = 0.0;
    for (int bin = size / 4; bin < size / 2; ++bin) // above half of Nyquist
    {
        const int nearestHarmonic = juce::roundToInt ((double) bin / harmonicBin) * harmonicBin;
        // The window spreads a harmonic over about four bins on either side, which are skipped.
        // With harmonics every 43 bins, bin 1034 is 2 away from 1032 and is left out, while bin
        // 1040 is 8 away and counts.
        if (std::abs (bin - nearestHarmonic) > 4)
            energy += (double) data[(size_t) bin] * data[(size_t) bin];
    }
    return energy;
}

TEST (MinBlepGeneratorTest, BandLimitedSquareAliasesLessThanTheNaiveOne)
{
    // A whole number of cycles, 43, fits the FFT length, so harmonics fall exactly on bins. Half a
    // period is about 47.63 samples.
    constexpr int size = 4096, block = 256, harmonicBin = 43; // edges fall between samples
    const double period = (double) size / harmonicBin;

    std::vector<float> naive (size), smooth (size);
    for (int i = 0; i < size; ++i)
        naive[(size_t) i] = std::fmod ((double) i, period) < period / 2.0 ? 1.0f : -1.0f;
    smooth = naive;

    MinBlepGenerator g;
    g.blepScale = 1.0f;
    for (int start = 0; start < size; start += block)
    {
        for (int edge = 1; edge * period / 2.0 < size; ++edge)
        {
            const double t = edge * period / 2.0;
            // Odd edges fall from 1 to -1, hence +2, and even ones rise, hence -2. The offset is
            // negative for an edge still to come: edge 6 at about 285.77 is queued for the block
            // at 256 with -29.77. Steps must be queued before their block is processed.
            if (t >= start && t < start + block)
                g.addBlep ({ (float) (start - t), 0.0f, edge % 2 == 1 ? 2.0f : -2.0f, 0.0f });
        }
        g.processBlock (smooth.data() + start, block);
    }

    const double naiveAliases = aliasEnergy (naive, harmonicBin);
    const double smoothAliases = aliasEnergy (smooth, harmonicBin);
    EXPECT_LT (smoothAliases, 0.05 * naiveAliases) << naiveAliases << " vs " << smoothAliases;
}
TEST (MinBlepGeneratorTest, QueueingAStepNeverWaitsNorAllocates)
{
    MinBlepGenerator g;

    // A clear() on the message thread holds the queue: the renderer drops its step and goes on.
    std::atomic<bool> held { false }, release { false }, queued { true }, returned { false };
    // Holds the queue's own lock until told to let go; the renderer starts only after held
    // confirms it.
    std::thread messageThread ([&] {
        const juce::ScopedLock sl (g.pendingBleps.getLock());
        held = true;
        while (! release)
            juce::Thread::sleep (1);
    });
    while (! held)
        std::this_thread::yield();
    std::thread renderer ([&] {
        queued = g.addBlep ({ -1.0f, 0.0f, 2.0f, 0.0f });
        returned = true;
    });
    for (int waited = 0; waited < 2000 && ! returned; ++waited)
        juce::Thread::sleep (1);
    // This must be read before release is set, since a renderer that had waited would return soon
    // afterwards and look the same. The loop above gives up after about two seconds, so a blocked
    // renderer fails the test instead of hanging it.
    const bool returnedWhileHeld = returned;
    release = true;
    messageThread.join();
    renderer.join();
    EXPECT_TRUE (returnedWhileHeld) << "the renderer waited for the queue's lock";
    EXPECT_FALSE (queued.load());
    EXPECT_EQ (g.getNumPending(), 0);

    // A full queue drops further steps rather than grow on the audio thread.
    for (int i = 0; i < MinBlepGenerator::reservedSteps; ++i)
        ASSERT_TRUE (g.addBlep ({ -1.0f, 0.0f, 2.0f, 0.0f })) << i;
    // Counting starts once the queue is full, so it covers just the refused step.
    rondivo::test::ScopedAllocationCounter allocations;
    EXPECT_FALSE (g.addBlep ({ -1.0f, 0.0f, 2.0f, 0.0f }));
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (g.getNumPending(), MinBlepGenerator::reservedSteps);
}
} // namespace
