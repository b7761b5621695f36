// Clip overviews asked for by the views: built on the clip's worker, installed on the message loop.

#include "sampler/AudioClip.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using rondivo::test::pumpUntil;

namespace
{
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Fills a clip with a level of 0.5 up to sample 512 and 1.0 after it, on both channels. */
void fillSteps (AudioClip& clip, int length)
{
    clip.buffer.setSize (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            clip.buffer.setSample (c, i, i < 512 ? 0.5f : 1.0f);
}

bool settle (AudioClip& clip)
{
    return pumpUntil ([&clip] { return ! clip.isOverviewPending(); }, 10000);
}

/** Long enough that a build at a few samples a point is still running when the test goes on. */
constexpr int longClip = 1 << 23;
} // namespace

TEST (OverviewBuilder, ARequestReturnsAtOnceAndItsOverviewArrivesOnTheMessageLoop)
{
    AudioClip clip;
    ChangeCounter changes;
    clip.addChangeListener (&changes);
    fillSteps (clip, 1000);

    clip.requestOverview (512.0f);
    EXPECT_TRUE (clip.isOverviewPending());
    EXPECT_EQ (clip.cacheResolution, 0.0f) << "installed before the message loop ran";
    ASSERT_TRUE (settle (clip));
    EXPECT_EQ (clip.cacheResolution, 512.0f);
    ASSERT_EQ (clip.leftCache.size(), 2);
    EXPECT_FLOAT_EQ (clip.leftCache[0], 0.5f);
    EXPECT_FLOAT_EQ (clip.rightCache[1], 1.0f);
    EXPECT_TRUE (pumpUntil ([&changes] { return changes.count > 0; })) << "views are told";

    // Only a finer overview than the one in use, or on its way, is built.
    struct Case { float samplesPerPoint; bool builds; };
    for (const auto& c : { Case { 1024.0f, false }, Case { 512.0f, false }, Case { 0.0f, false }, Case { -1.0f, false },
                           Case { std::numeric_limits<float>::quiet_NaN(), false },
                           Case { std::numeric_limits<float>::infinity(), false }, Case { 100.0f, true } })
    {
        clip.requestOverview (c.samplesPerPoint);
        EXPECT_EQ (clip.isOverviewPending(), c.builds) << c.samplesPerPoint;
    }
    clip.requestOverview (200.0f); // coarser than the one on its way
    ASSERT_TRUE (settle (clip));
    EXPECT_EQ (clip.cacheResolution, 100.0f);
    EXPECT_EQ (clip.leftCache.size(), 10);
    clip.removeChangeListener (&changes);
}

TEST (OverviewBuilder, AnOverviewOfAudioClearedMeanwhileIsDropped)
{
    AudioClip clip;
    fillSteps (clip, longClip);
    clip.requestOverview (4.0f);
    clip.clear();
    ASSERT_TRUE (settle (clip));
    EXPECT_EQ (clip.cacheResolution, 0.0f);
    EXPECT_TRUE (clip.leftCache.isEmpty());
    EXPECT_TRUE (clip.rightCache.isEmpty());
}

TEST (OverviewBuilder, DeletingAClipWhileItsOverviewIsOnItsWayIsSafe)
{
    struct Case { const char* when; int length; int waitMs; };
    for (const auto& c : { Case { "while it is built", longClip, 0 }, Case { "before it is installed", 4096, 100 } })
    {
        ChangeCounter changes;
        {
            AudioClip clip;
            clip.addChangeListener (&changes);
            fillSteps (clip, c.length);
            clip.requestOverview (4.0f);
            juce::Thread::sleep (c.waitMs);
            EXPECT_TRUE (clip.isOverviewPending()) << c.when;
        }
        rondivo::test::pumpMessages (50);
        EXPECT_EQ (changes.count, 0) << c.when;
    }
}
