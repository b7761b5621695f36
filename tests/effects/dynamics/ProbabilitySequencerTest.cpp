/*
 * Checks a 16-step table of firing chances: how a host position maps to a step, how a draw uses
 * the random generator, and how the chances are stored in a scene. Fixed seeds make the draws
 * repeatable, so generators and tables can be compared number by number.
 */
#include "effects/dynamics/ProbabilitySequencer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (ProbabilitySequencerTest, StepOfAHostPosition)
{
    struct Case
    {
        double quarterNotes;
        int step;
    };
    // Four steps make a quarter note and 16 steps wrap: 17.6 * 4 = 70.4, cut to 70, and 70 % 16 =
    // 6. Cutting goes toward zero, so -0.1 gives 0 while -0.3 gives -1. NaN and infinity give 0.
    const Case cases[] {
        { 0.0, 0 }, { 0.249, 0 }, { 0.25, 1 }, { 3.99, 15 }, { 4.0, 0 }, { 17.6, 6 },
        { -0.1, 0 }, { -0.3, -1 }, { -3.76, -15 }, { -4.0, 0 },
        { 1.0e12, 0 }, { std::numeric_limits<double>::quiet_NaN(), 0 }, { std::numeric_limits<double>::infinity(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProbabilitySequencer::stepAt (c.quarterNotes), c.step) << c.quarterNotes;
}

TEST (ProbabilitySequencerTest, EachStepChangeDrawsExactlyOnce)
{
    ProbabilitySequencer fresh (11);
    for (int s = 0; s < 16; ++s)
        EXPECT_FALSE (fresh.drawStep (s)) << "a fresh table never fires";
    // Sixteen misses leave currentStep at -1; the hit on step 5 below moves it.
    EXPECT_EQ (fresh.currentStep.load(), -1);

    ProbabilitySequencer a (42), b (42);
    juce::Random reference (42);
    for (auto& p : a.probabilities)
        p = 1.0f;

    EXPECT_FALSE (a.drawStep (-3)) << "outside the table reads chance 0";
    EXPECT_FALSE (a.drawStep (16));
    EXPECT_TRUE (a.drawStep (5));
    EXPECT_EQ (a.currentStep.load(), 5);
    // Three draws were made, two of them outside the table, so the reference skips three numbers.
    // The next ones agree only if each draw took exactly one.
    for (int i = 0; i < 3; ++i)
        reference.nextFloat();
    EXPECT_EQ (a.random.nextInt(), reference.nextInt()) << "one number per draw, fired or not";

    // Seeded alike, two tables with the same chances decide alike.
    ProbabilitySequencer c (42);
    for (int s = 0; s < 16; ++s)
        b.probabilities[(size_t) s] = c.probabilities[(size_t) s] = (float) s / 16.0f;
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (b.drawStep (i % 16), c.drawStep (i % 16)) << i;

    // A chance of one half fires about half the time.
    int fired = 0;
    for (int i = 0; i < 2000; ++i)
    {
        b.probabilities[3] = 0.5f;
        fired += b.drawStep (3) ? 1 : 0;
    }
    // The expected spread is about 22 (the root of 2000 * 0.25), so 120 leaves more than five
    // times that.
    EXPECT_NEAR (fired, 1000, 120);
}

TEST (ProbabilitySequencerTest, SceneKeysRoundTripAsDoubles)
{
    ProbabilitySequencer saved (1);
    // Chances from 1/17 to 16/17 are distinct and never 0, so a lost or swapped key shows.
    for (int s = 0; s < 16; ++s)
        saved.probabilities[(size_t) s] = (float) (s + 1) / 17.0f;

    juce::ValueTree scene ("scene");
    saved.saveScene (scene);
    ASSERT_EQ (scene.getNumProperties(), 16);
    EXPECT_TRUE (scene.getProperty ("prob0").isDouble());
    EXPECT_TRUE (scene.hasProperty ("prob15"));

    ProbabilitySequencer loaded (2);
    loaded.loadScene (scene);
    for (int s = 0; s < 16; ++s)
        EXPECT_FLOAT_EQ (loaded.probabilities[(size_t) s], saved.probabilities[(size_t) s]) << s;

    // Missing keys read 0; values no step can have are held to what it can.
    juce::ValueTree partial ("scene");
    partial.setProperty ("prob2", 0.75, nullptr);
    partial.setProperty ("prob3", std::numeric_limits<double>::quiet_NaN(), nullptr);
    partial.setProperty ("prob4", 7.0, nullptr);
    partial.setProperty ("prob5", -1.0, nullptr);
    partial.setProperty ("prob6", "junk", nullptr);
    // loaded still holds the first scene's chances, so the zeros prove that missing keys overwrite
    // old values.
    loaded.loadScene (partial);
    const float expected[] { 0.0f, 0.0f, 0.75f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f };
    for (int s = 0; s < 8; ++s)
        EXPECT_FLOAT_EQ (loaded.probabilities[(size_t) s], expected[s]) << s;
    EXPECT_FLOAT_EQ (loaded.probabilities[15], 0.0f);
}
