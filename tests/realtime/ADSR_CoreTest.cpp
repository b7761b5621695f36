/*
 * Steps an ADSR_Core through attack, decay, sustain and release and compares its levels, states
 * and phase times with values worked out by hand. getValueAfter advances by a number of samples
 * and returns the level reached, while stepBuffer shapes audio sample by sample; both move the
 * same state. Some tests write state and currentValue directly to start in mid-envelope, after
 * which noteOn or noteOff looks up the matching place in the next phase.
 */
#include "realtime/ADSR_Core.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

namespace
{
// At 1000 Hz one sample is one millisecond, so block lengths read as times.
constexpr double msRate = 1000.0;

/** A core whose slopes are plain values (0..1 on their travel; the middle is a straight line). */
struct CoreFixture : testing::Test
{
    CoreFixture() { env.sampleRate = msRate; }

    // Declared before env, since members are built in order and the core's callbacks read these
    // values.
    std::atomic<float> attackSlope { 0.5f }, decaySlope { 0.5f }, releaseSlope { 0.5f };
    ADSR_Core env { [this] { return attackSlope.load(); }, [this] { return decaySlope.load(); },
                    [this] { return releaseSlope.load(); } };
};

void fill (juce::AudioBuffer<float>& block, float value)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (block.getWritePointer (c), value, block.getNumSamples());
}
} // namespace

TEST_F (CoreFixture, SlopesBendTheAttackUpAndTheReleaseDown)
{
    env.setAttack (100.0f);
    env.setRelease (100.0f);

    attackSlope = 1.0f; // the attack curve reads its slope inverted
    // The curve keeps values it has worked out, so a changed slope needs the cache cleared. With
    // slope 1 the attack follows t squared: 0.25 at 50 of 100 ms.
    env.attackCurve->clearCache();
    env.noteOn (true);
    for (int ms = 10; ms < 100; ms += 10)
        ASSERT_NEAR (env.getValueAfter (10), (ms / 100.0) * (ms / 100.0), 1e-5) << ms;

    releaseSlope = 1.0f;
    env.releaseCurve->clearCache();
    // Places the envelope at full sustain by hand, so the release starts from 1.0 whatever the
    // attack above reached.
    env.currentValue = 1.0;
    env.state = ADSR_Core::sustain;
    env.noteOff();
    ASSERT_NEAR (env.phaseTime.load(), 1.0, 1e-4); // the first 1 % step below full level
    // Starts at 11 because the release began at phase time 1: the first 10 ms step ends at 11,
    // where the level is 0.89 squared = 0.792. The loop ends at 91, and the next step passes 100
    // and finishes the release.
    for (int ms = 11; ms < 100; ms += 10)
        ASSERT_NEAR (env.getValueAfter (10), (1.0 - ms / 100.0) * (1.0 - ms / 100.0), 1e-5) << ms;
    env.getValueAfter (10);
    EXPECT_EQ (env.state.load(), ADSR_Core::idle);
    EXPECT_EQ (env.currentValue.load(), 0.0);
    EXPECT_FALSE (env.gate.load());
}

TEST_F (CoreFixture, DecayFallsToTheSustainLevelAndStays)
{
    env.setAttack (10.0f);
    env.setDecay (100.0f);
    const double sus = std::pow (10.0, -6.0 / 20.0);
    env.sustainLevel = sus;

    env.noteOn (true);
    env.getValueAfter (10); // end of the attack
    // The sustain level is about 0.501, so the first 10 ms of decay end at 1 - 0.1 x 0.499 =
    // 0.950.
    for (int ms = 10; ms < 100; ms += 10)
        ASSERT_NEAR (env.getValueAfter (10), 1.0 - ms / 100.0 * (1.0 - sus), 1e-4) << ms;
    // The loop stopped at 90 ms; this step crosses the end of the decay at 100.
    env.getValueAfter (20);
    env.getValueAfter (20);
    EXPECT_EQ (env.state.load(), ADSR_Core::sustain);
    EXPECT_NEAR (env.getValueAfter (1000), sus, 1e-6);
}

TEST_F (CoreFixture, WithoutDecayTheAttackEndsOnTheSustainLevel)
{
    env.setAttack (10.0f);
    env.sustainLevel = 0.1;
    env.decayEnabled = false;
    env.noteOn (true);
    EXPECT_NEAR (env.getValueAfter (5), 0.5, 1e-5);
    // 5 + 6 = 11 ms is past the 10 ms attack, and with no decay to pass through the level drops
    // straight to 0.1.
    EXPECT_NEAR (env.getValueAfter (6), 0.1, 1e-6);
    EXPECT_EQ (env.state.load(), ADSR_Core::sustain);
}

TEST_F (CoreFixture, PhaseSearchContinuesFromTheCurrentLevel)
{
    env.setAttack (100.0f);
    env.setRelease (100.0f);

    struct Case
    {
        int fromState;
        double level;
        bool release;
        float expected;
    };
    // The search goes in steps of 1 % of the phase, here 1 ms. At level 0.5 step 50 only equals
    // the level, so step 51 is the first beyond it, in either direction. A release from 0.0 and an
    // attack from 1.0 find no such step and land on the end, 100.
    const Case cases[] = {
        { ADSR_Core::sustain, 0.5, true, 51.0f },  // first step where 1 - t drops below 0.5
        { ADSR_Core::sustain, 0.0, true, 100.0f }, // already silent: the release is over
        { ADSR_Core::release, 0.5, false, 51.0f }, // a retrigger rises from where it is
        { ADSR_Core::release, 0.0, false, 0.0f },
        { ADSR_Core::sustain, 1.0, false, 100.0f },
    };
    for (const auto& c : cases)
    {
        env.state = c.fromState;
        env.currentValue = c.level;
        if (c.release)
            env.noteOff();
        else
            env.noteOn (false);
        EXPECT_FLOAT_EQ (env.phaseTime.load(), c.expected) << c.level << (c.release ? " release" : " attack");
    }

    // The note-off from silence ends at the next advance.
    env.state = ADSR_Core::sustain;
    env.currentValue = 0.0;
    env.noteOff();
    env.getValueAfter (1);
    EXPECT_EQ (env.state.load(), ADSR_Core::idle);

    // A hard stop rests at once.
    env.currentValue = 0.7;
    env.state = ADSR_Core::decay;
    env.stopNow();
    EXPECT_EQ (env.state.load(), ADSR_Core::idle);
    // The 0.7 set before the stop must not linger: a resting envelope gives zero however far it is
    // advanced.
    EXPECT_EQ (env.getValueAfter (64), 0.0f);
}

TEST_F (CoreFixture, PerSampleSteppingShapesTheBlockAndSilencesWhenResting)
{
    env.setAttack (10.0f);
    env.setDecay (10.0f);
    const float sus = (float) std::pow (10.0, -6.0 / 20.0);
    env.sustainLevel = sus;

    juce::AudioBuffer<float> block (3, 64);
    fill (block, 1.0f);
    env.stepBuffer (block, 0, 64);
    EXPECT_EQ (block.getSample (0, 0), 0.0f) << "a resting envelope silences";
    EXPECT_EQ (block.getSample (2, 0), 1.0f) << "only the first two channels";

    fill (block, 1.0f);
    env.noteOn (true);
    env.stepBuffer (block, 0, 64);

    // Sample 4 is the fifth, and the envelope moves on before a sample is scaled, so the level is
    // 5 / 10.
    EXPECT_NEAR (block.getSample (0, 4), 0.5f, 1e-5); // 5 ms into a 10 ms linear attack
    EXPECT_NEAR (block.getSample (1, 4), 0.5f, 1e-5);
    EXPECT_NEAR (block.getSample (0, 63), sus, 1e-5);
    EXPECT_EQ (env.state.load(), ADSR_Core::sustain);
    for (int i = 1; i < 10; ++i)
        ASSERT_GT (block.getSample (0, i), block.getSample (0, i - 1)) << i;

    env.noteOff();
    rondivo::test::ScopedAllocationCounter counter;
    // No release time was set in this test, so the default release has to end within these 4 x 64
    // = 256 ms.
    for (int b = 0; b < 4; ++b)
        env.stepBuffer (block, 0, 64);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (env.state.load(), ADSR_Core::idle);
    EXPECT_EQ (env.currentValue.load(), 0.0);
}

TEST_F (CoreFixture, PhaseLengthsAreHeldToSaneBounds)
{
    struct Case
    {
        float ms;
        double held;
    };
    // NaN fails every comparison and so slips through a clamp that only tests for too small or too
    // large; it must end on the lower bound.
    const Case cases[] = {
        { 0.0f, ADSR_Core::minTimeMs },
        { -5.0f, ADSR_Core::minTimeMs },
        { 1.0e9f, ADSR_Core::maxTimeMs },
        { std::numeric_limits<float>::quiet_NaN(), ADSR_Core::minTimeMs },
        { 250.0f, 250.0 },
    };
    for (const auto& c : cases)
    {
        env.setAttack (c.ms);
        env.setDecay (c.ms);
        env.setRelease (c.ms);
        EXPECT_EQ (env.attackTime.load(), c.held) << c.ms;
        EXPECT_EQ (env.decayTime.load(), c.held) << c.ms;
        EXPECT_EQ (env.releaseTime.load(), c.held) << c.ms;
        // The curve's length has to follow the bounded time, or the phase and its curve would end
        // at different moments.
        EXPECT_FLOAT_EQ (env.releaseCurve->getEndPoint(), (float) c.held) << c.ms;
    }
}
