/*
 * Checks the data behind a scrolling history graph of input level, gain and output level. A
 * processor fills three queues, drain moves their points into ring buffers at a common write
 * index, and buildTraces or hoverAt turns the rings into pixel positions with the newest value at
 * the right edge. The tests push known values straight into the queues or rings, so each expected
 * coordinate can be worked out by hand. Zooming and threshold dragging are plain calculations that
 * need no history.
 */
#include "effects/dynamics/HistoryGraphData.h"

#include "effects/dynamics/CompressorProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    juce::Path::Iterator it (path);
    // Only line and start points carry a single position in x1 and y1; other elements are skipped.
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo || it.elementType == juce::Path::Iterator::startNewSubPath)
            points.push_back ({ it.x1, it.y1 });
    return points;
}

void push (LockFreeQueue& queue, std::initializer_list<float> values)
{
    for (float v : values)
        queue.push (v);
}

bool hasPoint (const juce::Path& path, juce::Point<float> wanted)
{
    for (auto p : pointsOf (path))
        if (p.getDistanceFrom (wanted) < 1.0e-3f)
            return true;
    return false;
}
} // namespace

TEST (HistoryGraphData, DrainsOnlyWhenEnoughPointsWaitAndKeepsTheQueuesInStep)
{
    CompressorProcessor unit;
    HistoryGraphData data (unit);
    ASSERT_EQ (data.getLength(), 500);
    EXPECT_EQ (data.drain(), 500) << "a new unit's queues hold 500 floor values";
    // 500 points fill the ring exactly, so the write index wraps round to 0.
    EXPECT_EQ (data.writeIndex, 0);
    EXPECT_EQ (data.levelValues[499], -100.0f);

    push (unit.inputHistory[0], { -1, -2, -3, -4, -5, -6, -7, -8, -9 });
    push (unit.gainHistory[0], { 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    push (unit.outputHistory[0], { -1, -2, -3, -4, -5, -6, -7, -8, -9 });
    EXPECT_EQ (data.drain(), 0) << "nine waiting points are not enough";
    EXPECT_EQ (data.writeIndex, 0);

    // The queues now hold 12, 11 and 11 points, counting the nine left waiting; the shortest
    // decides how far the index moves.
    push (unit.inputHistory[0], { -10, -11, -12 });
    push (unit.gainHistory[0], { 0, 0 });
    push (unit.outputHistory[0], { -10, -11 });
    EXPECT_EQ (data.drain(), 11) << "only what all three queues gave";
    EXPECT_EQ (data.writeIndex, 11);
    EXPECT_EQ (data.levelValues[10], -11.0f);
    EXPECT_EQ (data.levelValues[11], -12.0f) << "the longer queue's surplus lies past the write index";
}

TEST (HistoryGraphData, TracesFillTheirBandsAtTheRightEdge)
{
    CompressorProcessor unit;
    HistoryGraphData data (unit);
    data.setLength (10);
    // Empties the 500 initial points from each queue, so that the ten pushed below are the only
    // ones drained.
    float drainAll[1000];
    for (auto* q : { &unit.inputHistory[0], &unit.gainHistory[0], &unit.outputHistory[0] })
        q->readFrom (drainAll, 1000);

    push (unit.inputHistory[0], { -10, -50, -100, -100, -100, -100, -100, -100, -100, -20 });
    push (unit.gainHistory[0], { 0, -6, -12, 0, 0, 0, 0, 0, 0, -30 });
    push (unit.outputHistory[0], { -10, -56, -100, -100, -100, -100, -100, -100, -100, -50 });
    ASSERT_EQ (data.drain(), 10);

    constexpr int iw = 200, ih = 120;
    const auto t = data.buildTraces (10, iw, ih);

    // Level: 0 .. -100 dB into 40 .. 100 (a third down, half the height), newest at x = 199.
    EXPECT_TRUE (hasPoint (t.level, { 190.0f, 40.0f + 10.0f * 0.6f }));
    EXPECT_TRUE (hasPoint (t.level, { 191.0f, 40.0f + 50.0f * 0.6f }));
    EXPECT_TRUE (hasPoint (t.level, { 199.0f, 40.0f + 20.0f * 0.6f }));
    EXPECT_TRUE (hasPoint (t.output, { 199.0f, 40.0f + 50.0f * 0.6f }));
    // Gain: its anchors (0 and -60 dB) and the trace's start (100 before any point) span the band 4 .. 60.
    EXPECT_TRUE (hasPoint (t.gain, { 199.0f, 4.0f + 30.0f * 56.0f / 100.0f }));
    EXPECT_FLOAT_EQ (data.lastLevel, 20.0f);
    EXPECT_FLOAT_EQ (data.lastGain, 30.0f);

    EXPECT_FLOAT_EQ (t.levelArea.getBounds().getBottom(), (float) ih);
    // A fraction of the full height: (100 - 42.5) / 120, about 0.479.
    EXPECT_NEAR (t.thresholdStop, (100.0f - 85.0f / 120.0f * 60.0f) / 120.0f, 1.0e-4f);

    // Upward modes give the gain band +40 .. -40 dB.
    unit.compressorMode = 1;
    push (unit.inputHistory[0], { -10, -10, -10, -10, -10, -10, -10, -10, -10, -10 });
    push (unit.gainHistory[0], { 20, 20, 20, 20, 20, 20, 20, 20, 20, 20 });
    push (unit.outputHistory[0], { 10, 10, 10, 10, 10, 10, 10, 10, 10, 10 });
    ASSERT_EQ (data.drain(), 10);
    const auto up = data.buildTraces (10, iw, ih);
    // 20 dB of lift is 20 dB below the +40 top, a quarter of the 56 px band: y = 4 + 14 = 18.
    EXPECT_TRUE (hasPoint (up.gain, { 199.0f, 4.0f + (-20.0f + 40.0f) * 56.0f / 80.0f }));
}

TEST (HistoryGraphData, HoverZoomAndDrag)
{
    CompressorProcessor unit;
    HistoryGraphData data (unit);
    data.setLength (4);
    data.levelValues = { -10.0f, -20.0f, -30.0f, -40.0f };
    data.outputValues = { -50.0f, -60.0f, -70.0f, -80.0f };
    data.gainValues = { 0.0f, -6.0f, -60.0f, 10.0f };
    // With the write index at 1 in a ring of four, reading order is 1, 2, 3, 0: index 1 is the
    // oldest value and index 0 the newest.
    data.writeIndex = 1;

    // The rightmost column of a 4-pixel view is the newest value, just before the write index.
    const auto newest = data.hoverAt (3, 4, 100);
    EXPECT_EQ (newest.level, -10.0f);
    // -10 dB is 0.9 of the way up from -100, in a band half the height whose bottom is at 0.8333,
    // giving y = 38.33.
    EXPECT_NEAR (newest.levelY, (0.8333f - 0.5f * 0.9f) * 100.0f, 1.0e-3f);
    EXPECT_NEAR (newest.gainY, 4.0f, 1.0e-4f) << "0 dB of gain at the top";
    const auto oldest = data.hoverAt (0, 4, 100);
    EXPECT_EQ (oldest.level, -20.0f);
    EXPECT_NEAR (data.hoverAt (1, 4, 100).gainY, 54.0f, 1.0e-4f) << "-60 dB of gain at mid height";

    struct Case { float from; int dx, dy; float rate; };
    // Each pixel right or up adds 10: 200 + 10 * (5 + 5) = 300, and 3 px down takes 1000 to 970.
    // The two long drags stop at the limits of 100 and 2000.
    for (auto c : { Case { 200.0f, 5, -5, 300.0f }, Case { 200.0f, -500, 0, 100.0f }, Case { 200.0f, 0, -500, 2000.0f }, Case { 1000.0f, 0, 3, 970.0f } })
        EXPECT_FLOAT_EQ (HistoryGraphData::zoomedRate (c.from, c.dx, c.dy), c.rate);

    // The result is a 0 to 1 position with 1 at the top, so a quarter of the way down gives 0.75.
    EXPECT_FLOAT_EQ (HistoryGraphData::thresholdForDrag (25.0f, 100.0f), 0.75f);
}
