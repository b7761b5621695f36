/*
 * Checks how a ParameterValueObject rounds, limits, announces and schedules its value. Switching
 * beat or pitch quantisation selects the active range and units, pulls the value into that range
 * and tells the listeners. Timed points go through addRealTimePoint into a list sorted by sample
 * time, and leave it either through takeRealTimePoints or as the ramps that buildAutomationCurve
 * draws for one block. Several tests count allocations or compare storage addresses, because the
 * lists are used on the audio thread. The last tests cover the named ranges and legalValue.
 */
#include "params/ParameterRanges.h"
#include "params/ParameterValueObject.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct CountingListener : ParameterValueObject::Listener
{
    void PVO_Changed (ParameterValueObject&) override { ++calls; }
    int calls = 0;
};

TEST (ParameterValueObjectTest, BeatQuantiserModes)
{
    struct Case
    {
        int mode;
        float in, out;
    };
    // Mode 3 picks powers of two by size and keeps the sign: 0.75, halfway between 0.5 and 1, goes
    // up, -3 becomes -4, and 0.003 falls to 0. Ties are not resolved alike in each mode: in mode 4
    // the value 1.0 lies midway between 0.6667 and 1.3333 and goes down.
    const Case cases[] = {
        { 3, 0.7f, 0.5f },     { 3, 0.75f, 1.0f },  { 3, -3.0f, -4.0f },     { 3, 0.003f, 0.0f },
        { 2, 0.375f, 0.375f }, { 2, 0.75f, 0.75f }, { 2, 1.5f, 1.5f },
        { 4, 0.6667f, 0.6667f }, { 4, 1.0f, 0.6667f }, { 4, 1.2f, 1.3333f },
        { 5, 1.0f, 1.0f },     { 5, 0.75f, 0.75f }, { 5, 0.6f, 0.6667f },    { 5, 1.05f, 1.0f },
        { 7, 0.0f, 2.0f },     { 7, 2.0f, 4.0f },   { 7, 3.0f, 4.0f },
        { 8, 0.0f, 2.0f },     { 8, 0.5f, 1.0f },   { 8, 3.2f, 4.0f },       { 8, 4.7f, 4.0f },
        { 10, 2.6f, 3.0f },    { 10, 0.3f, 1.0f / 3.0f },
        { 11, 3.0f, 1.0f },    { 11, 7.0f, 6.0f },
        // A mode no control offers, or one outside the table, leaves values alone.
        { 1, 0.7f, 0.7f },     { 42, 0.7f, 0.7f },  { -1, 0.7f, 0.7f },
    };

    for (const auto& c : cases)
    {
        ParameterValueObject v;
        // Set directly, because setBeatQuant ignores a mode it does not know and 42 or -1 would
        // not reach the quantiser.
        v.beatMode = c.mode;
        EXPECT_NEAR (v.quantizeValue (c.in), c.out, 1.0e-3f) << "mode " << c.mode << " in " << c.in;
    }
}

TEST (ParameterValueObjectTest, PitchQuantiserFollowsScaleAboveKey)
{
    struct Case
    {
        int key, mask;
        float in, out;
    };
    // The expected values for real scales fit dropping the fraction towards zero, then stepping up
    // to the next note of the scale. So 1.7 becomes 1 and then 2, 11.5 becomes 11, which is in the
    // scale, and -0.5 becomes 0. With key 2 the scale starts at 2, so 3 moves up to 4.
    const Case cases[] = {
        { 0, MusicalScales::major, 1.7f, 2.0f },  { 0, MusicalScales::major, 6.0f, 7.0f },
        { 0, MusicalScales::major, 11.5f, 11.0f }, { 0, MusicalScales::major, 12.0f, 12.0f },
        { 0, MusicalScales::major, -0.5f, 0.0f },  { 2, MusicalScales::major, 3.0f, 4.0f },
        { 0, MusicalScales::major, -13.5f, -13.0f },
        // Only the key: wraps up into the next octave.
        { 0, 1 | (1 << 0) | 0x1000, 5.0f, 12.0f },
        // Off, or masks that are not scales, leave values alone.
        { 0, 1, 1.7f, 1.7f }, { 0, 0, 1.7f, 1.7f }, { 0, -5, 1.7f, 1.7f },
    };

    for (const auto& c : cases)
    {
        ParameterValueObject v;
        v.pitchScale = c.mask;
        v.pitchProps.key = c.key;
        EXPECT_FLOAT_EQ (v.quantizeValue (c.in), c.out) << "key " << c.key << " mask " << c.mask << " in " << c.in;
    }

    ParameterValueObject v;
    v.pitchScale = MusicalScales::major;
    EXPECT_TRUE (std::isnan (v.quantizeValue (std::numeric_limits<float>::quiet_NaN())));
}

TEST (ParameterValueObjectTest, BeatSwitchClampsRestoresUnitsAndKeepsIntegersOnly)
{
    ParameterValueObject v;
    CountingListener listener;
    v.add_PVO_Listener (&listener);

    v.setQProps (QuantizeType::unquantised, { 0.0f, 100.0f });
    v.setQProps (QuantizeType::beat, { 0.0625f, 4.0f });
    // Set while the value is unquantised, so these are the units that must return once beat
    // quantisation is switched off.
    v.setUnits ("ms");
    v.value = 5.0f;

    // The value 5 lies above the beat range and comes down to its top, 4. The single call counted
    // below covers the set-up as well, as the listener was added before it.
    v.setBeatQuant (BeatQuantizations::straight);
    EXPECT_EQ (v.activeType, QuantizeType::beat);
    EXPECT_EQ (v.units, "meas");
    EXPECT_FLOAT_EQ (v.value, 4.0f);
    EXPECT_EQ (listener.calls, 1);

    // This is a flag rather than a mode: it sets integersOnly and leaves the active mode and units
    // as they were. The flag also outlasts the switch to none further down.
    v.setBeatQuant (BeatQuantizations::allIntegers);
    EXPECT_EQ (v.beatMode, BeatQuantizations::straight);
    EXPECT_EQ (v.units, "meas");
    EXPECT_TRUE (v.integersOnly);

    // Written past the setters and above both ranges, so the 100 expected below can come only from
    // limiting to the unquantised range.
    v.value = 150.0f;
    v.setBeatQuant (BeatQuantizations::none);
    EXPECT_EQ (v.activeType, QuantizeType::unquantised);
    EXPECT_EQ (v.units, "ms");
    EXPECT_FLOAT_EQ (v.value, 100.0f);
    EXPECT_TRUE (v.integersOnly);

    const int callsBefore = listener.calls;
    v.setBeatQuant (12);
    EXPECT_EQ (v.beatMode, BeatQuantizations::none);
    EXPECT_EQ (listener.calls, callsBefore);
    // The listener is declared after v and so is destroyed first; without this call v would be
    // left holding a pointer to it.
    v.remove_PVO_Listener (&listener);
}

TEST (ParameterValueObjectTest, PitchSwitchActivatesSemisAndOffRestores)
{
    ParameterValueObject v;
    v.setQProps (QuantizeType::pitch, { -12.0f, 12.0f }, 1);
    EXPECT_TRUE (v.pitchProps.keySelectable);
    v.setUnits ("Hz");
    v.setBeatQuant (BeatQuantizations::straight);

    v.setPitchQuant (MusicalScales::major);
    EXPECT_EQ (v.activeType, QuantizeType::pitch);
    EXPECT_EQ (v.units, "semis");
    EXPECT_EQ (v.beatMode, BeatQuantizations::none);

    for (int off : { 1, 0, -3 })
    {
        // The scale is switched on again in each round so that every off value has something to
        // undo. The units must go back to Hz, set before any quantisation, and not to those of the
        // beat mode that pitch replaced.
        v.setPitchQuant (MusicalScales::major);
        v.setPitchQuant (off);
        EXPECT_EQ (v.pitchScale, MusicalScales::off) << off;
        EXPECT_EQ (v.activeType, QuantizeType::unquantised) << off;
        EXPECT_EQ (v.units, "Hz") << off;
    }
}

TEST (ParameterValueObjectTest, StoreAndNotifyRefusesNonFiniteAndZeroesTinyValues)
{
    ParameterValueObject v;
    CountingListener listener;
    v.add_PVO_Listener (&listener);
    v.add_PVO_Listener (&listener);

    v.storeAndNotify (0.5f);
    EXPECT_EQ (listener.calls, 1); // added once only
    // Storing an equal value is not a change, so the count stays at 1.
    v.storeAndNotify (0.5f);
    EXPECT_EQ (listener.calls, 1);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        v.storeAndNotify (bad);
        EXPECT_FLOAT_EQ (v.value, 0.5f);
    }

    v.storeAndNotify (5.0e-9f);
    EXPECT_EQ (v.value, 0.0f);
    v.remove_PVO_Listener (&listener);
}

TEST (ParameterValueObjectTest, RealTimePointsAreSortedKeptAtATakenTimeAndSetTheValue)
{
    ParameterValueObject v;
    v.addRealTimePoint (0.5f, 10.0f);
    v.addRealTimePoint (0.7f, 10.0f);
    ASSERT_EQ (v.realTimePoints.size(), 2);
    EXPECT_EQ (v.realTimePoints[1].sampleTime, 11.0);
    EXPECT_FLOAT_EQ (v.realTimePoints[1].value, 0.7f);

    v.addRealTimePoint (0.9f, 30.0f);
    v.addRealTimePoint (0.1f, 20.0f);
    ASSERT_EQ (v.realTimePoints.size(), 4);
    EXPECT_EQ (v.realTimePoints[0].sampleTime, 10.0);
    EXPECT_EQ (v.realTimePoints[3].sampleTime, 30.0);
    // The value follows the point latest in time, not the one added last: 0.1 at 20 came after 0.9
    // at 30 and does not replace it.
    EXPECT_FLOAT_EQ (v.value, 0.9f);

    // A third at 10 passes both that went there before: 10 and 11 are taken, 12 is free.
    v.addRealTimePoint (0.3f, 10.0f);
    ASSERT_EQ (v.realTimePoints.size(), 5);
    EXPECT_EQ (v.realTimePoints[2].sampleTime, 12.0);
    EXPECT_FLOAT_EQ (v.realTimePoints[2].value, 0.3f);
}

TEST (ParameterValueObjectTest, MovesQueuedAtOneTimeEndTheBlockAtTheLastOneInTheOrderMade)
{
    // Sets from the interface all come at the block's start: a quick flick lands where it ended.
    struct Case { int block; std::vector<float> moves; };
    std::vector<float> flick;
    for (int k = 1; k <= 50; ++k)
        flick.push_back ((float) ((k * 37) % 101) / 100.0f);
    // The other moves are multiples of 0.01, so 0.125 at the end of the curve can come from the
    // last move alone.
    flick.back() = 0.125f;
    const Case cases[] = {
        { 512, { 0.2f, 0.6f, 1.0f } },
        { 64, { 1.0f, 0.0f } },
        { 4096, flick },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.block);
        ParameterValueObject v;
        v.buildAutomationCurve (c.block, 48000);
        for (float m : c.moves)
            v.addRealTimePoint (m, 0.0f);
        EXPECT_FLOAT_EQ (v.value, c.moves.back());
        const float* curve = v.buildAutomationCurve (c.block, 48000);
        // Points sharing a time are spread one sample apart, so the 50 moves take samples 0 to 49.
        // The last ramp needs 24 samples at 48000 Hz and is over well before the block ends.
        EXPECT_FLOAT_EQ (curve[c.block - 1], c.moves.back());
        EXPECT_TRUE (v.realTimePoints.isEmpty());
        // Each move was the ramp's target in its turn: the first sample heads for the first.
        EXPECT_GT (curve[0] * c.moves.front(), 0.0f);
    }
}

TEST (ParameterValueObjectTest, TakingPointsMovesTheEarliestOut)
{
    ParameterValueObject v;
    for (float t : { 30.0f, 10.0f, 20.0f })
        v.addRealTimePoint (t / 100.0f, t);

    RealTimeCurve taken[2];
    EXPECT_EQ (v.takeRealTimePoints (taken, 2), 2);
    EXPECT_EQ (taken[0].sampleTime, 10.0);
    EXPECT_EQ (taken[1].sampleTime, 20.0);
    ASSERT_EQ (v.realTimePoints.size(), 1);
    // A null destination takes nothing and leaves the list as it is: the remaining point is still
    // there for the next call, which asks for two and gets one.
    EXPECT_EQ (v.takeRealTimePoints (nullptr, 2), 0);
    EXPECT_EQ (v.takeRealTimePoints (taken, 2), 1);
    EXPECT_FLOAT_EQ (taken[0].value, 0.3f);
}

TEST (ParameterValueObjectTest, AutomationCurveRampsHalfAMillisecondToEachPoint)
{
    ParameterValueObject v;
    v.addRealTimePoint (1.0f, 100.0f);
    const float* curve = v.buildAutomationCurve (512, 48000);

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (curve[i], 0.0f) << i;

    // Half a millisecond at 48000 Hz is 24 samples. The first step falls on sample 100 itself, so
    // sample 122 stands at 23/24, about 0.958, and sample 123 reaches 1.
    EXPECT_GT (curve[122], 0.9f);
    EXPECT_LT (curve[122], 1.0f);
    for (int i = 123; i < 512; ++i)
        ASSERT_FLOAT_EQ (curve[i], 1.0f) << i;
    EXPECT_TRUE (v.realTimePoints.isEmpty());
}

TEST (ParameterValueObjectTest, AutomationPointsBeyondTheBlockMoveOnAndEarlyOnesAreDropped)
{
    ParameterValueObject v;
    v.addRealTimePoint (1.0f, 600.0f);
    v.addRealTimePoint (0.5f, -1.0f);

    const float* first = v.buildAutomationCurve (512, 48000);
    EXPECT_EQ (first[511], 0.0f);
    ASSERT_EQ (v.realTimePoints.size(), 1);
    // Times count from the start of the current block, so a point left over is moved back by the
    // block length: 600 - 512 = 88. The next curve therefore holds 0 up to sample 87.
    EXPECT_EQ (v.realTimePoints[0].sampleTime, 88.0);

    const float* second = v.buildAutomationCurve (512, 48000);
    EXPECT_EQ (second[87], 0.0f);
    EXPECT_FLOAT_EQ (second[200], 1.0f);
}

TEST (ParameterValueObjectTest, AutomationCurveGrowsForLongBlocksAndAllocatesNothingOtherwise)
{
    ParameterValueObject v;
    // Run before counting starts, so that the curve's storage for 512 samples already exists.
    v.buildAutomationCurve (512, 48000);
    {
        rondivo::test::ScopedAllocationCounter allocations;
        v.addRealTimePoint (0.25f, 3.0f);
        const float* c = v.buildAutomationCurve (512, 48000);
        EXPECT_GT (c[100], 0.2f);
        EXPECT_EQ (allocations.count(), 0u);
    }
    const float* big = v.buildAutomationCurve (4096, 48000);
    // No point is queued for this longer block, so the curve holds the 0.25 reached in the block
    // before.
    EXPECT_FLOAT_EQ (big[4095], 0.25f);
}

TEST (ParameterValueObjectTest, PointsOutOfOrderEveryBlockAllocateNothing)
{
    ParameterValueObject v;
    v.buildAutomationCurve (512, 48000);
    rondivo::test::ScopedAllocationCounter allocations;
    for (int block = 0; block < 20; ++block)
    {
        // Latest first, so each point is inserted ahead of the others; some lie beyond the block.
        for (int k = 12; k > 0; --k)
            v.addRealTimePoint ((float) k, (float) (k * 50 + block));
        RealTimeCurve taken[4];
        v.takeRealTimePoints (taken, 2);
        // In the first round the points at 550 and 600 lie past the 512 samples and return as 38
        // and 88, so later rounds also sort new points among ones carried over.
        v.buildAutomationCurve (512, 48000);
    }
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (ParameterValueObjectTest, AFullPointListGivesUpItsEarliestPoints)
{
    ParameterValueObject v;
    const int extra = 5;
    for (int k = ParameterValueObject::maxRealTimePoints + extra; --k >= 0;)
        v.addRealTimePoint ((float) k, (float) k);   // latest first: each new point is the earliest
    v.addRealTimePoint (-1.0f, 1000.0f);             // a later point still gets in

    ASSERT_EQ (v.realTimePoints.size(), ParameterValueObject::maxRealTimePoints);
    for (int i = 1; i < v.realTimePoints.size(); ++i)
        ASSERT_LT (v.realTimePoints[i - 1].sampleTime, v.realTimePoints[i].sampleTime) << i;
    EXPECT_EQ (v.realTimePoints.getLast().sampleTime, 1000.0);
    // The loop runs down from maxRealTimePoints + 4 to 0. The list is full once time 5 is in, and
    // times 4 to 0, earlier than everything held, are the ones given up. The point at 1000 then
    // pushes out time 5, which leaves 6 as the first.
    EXPECT_EQ (v.realTimePoints.getFirst().sampleTime, (double) extra + 1.0);
    EXPECT_FLOAT_EQ (v.value, -1.0f);
}

TEST (ParameterValueObjectTest, APointIsTakenWhateverBecameOfOtherValuesPoints)
{
    // The audio thread skips every list while it believes no point is queued anywhere: points
    // dropped from a full list, taken by a curve, aged out or gone with their value must not
    // make it believe so while another value still holds one.
    {
        ParameterValueObject full, curved, dying;
        for (int i = 0; i < ParameterValueObject::maxRealTimePoints + 5; ++i)
            full.addRealTimePoint (0.5f, (float) i);
        RealTimeCurve taken[ParameterValueObject::maxRealTimePoints];
        EXPECT_EQ (full.takeRealTimePoints (taken, ParameterValueObject::maxRealTimePoints), ParameterValueObject::maxRealTimePoints);

        curved.addRealTimePoint (0.2f, -3.0f);
        curved.addRealTimePoint (0.4f, 10.0f);
        curved.buildAutomationCurve (64, 48000);
        EXPECT_TRUE (curved.realTimePoints.isEmpty());

        // Still queued when the block ends, so this point goes away together with its value.
        dying.addRealTimePoint (0.7f, 5.0f);
    }

    ParameterValueObject later;
    later.addRealTimePoint (0.9f, 7.0f);
    RealTimeCurve point[1];
    // Asks through takeRealTimePoints first and through the curve further down, as both ways of
    // reading points must notice one that is queued.
    ASSERT_EQ (later.takeRealTimePoints (point, 1), 1);
    EXPECT_FLOAT_EQ (point[0].value, 0.9f);

    later.addRealTimePoint (0.3f, 0.0f);
    EXPECT_FLOAT_EQ (later.buildAutomationCurve (64, 48000)[63], 0.3f);
}

TEST (ParameterValueObjectTest, ListenersComeAndGoWithoutMovingTheirStorage)
{
    // Rack proxies link to and leave a player's values on the message thread while its audio
    // thread tells their listeners of changes: the list it walks must stay where it is.
    ParameterValueObject::Ptr value (new ParameterValueObject());
    const auto* storage = value->listeners.getRawDataPointer();
    // Taken before any listener is added: a pointer that is already set shows that the room is
    // reserved on construction.
    ASSERT_NE (storage, nullptr);

    // Sized once, so the listeners keep their addresses while the value holds pointers to them.
    std::vector<CountingListener> listeners ((size_t) ParameterValueObject::reservedListeners);
    for (int round = 0; round < 3; ++round)
    {
        for (auto& l : listeners)
            value->add_PVO_Listener (&l);
        ASSERT_EQ (value->listeners.size(), ParameterValueObject::reservedListeners);
        // Each round stores a new number, since an equal one would not be announced and the final
        // count of 3 would not be reached.
        value->storeAndNotify ((float) round + 1.0f);
        for (size_t i = 0; i < listeners.size(); i += 2)
            value->remove_PVO_Listener (&listeners[i]);
        for (size_t i = 1; i < listeners.size(); i += 2)
            value->remove_PVO_Listener (&listeners[i]);
        EXPECT_TRUE (value->listeners.isEmpty());
        EXPECT_EQ (value->listeners.getRawDataPointer(), storage) << round;
    }
    for (const auto& l : listeners)
        EXPECT_EQ (l.calls, 3);
}

TEST (ParameterValueObjectTest, NamedRangesConvertBothWays)
{
    EXPECT_NEAR (AudioSpectrumRange.convertFrom0to1 (0.5f), 652.4f, 1.0f);
    EXPECT_NEAR (AudioSpectrumRange.convertTo0to1 (20000.0f), 1.0f, 1.0e-5f);
    EXPECT_NEAR (AudioSpectrumRange.convertTo0to1 (30.0f), 0.0f, 1.0e-6f);

    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (0.0f), 20.0f, 0.01f);
    EXPECT_NEAR (AudioSpectrumMel.convertFrom0to1 (1.0f), 20000.0f, 1.0f);
    for (float p : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f })
        EXPECT_NEAR (AudioSpectrumMel.convertTo0to1 (AudioSpectrumMel.convertFrom0to1 (p)), p, 1.0e-4f);

    // Comparing NaN with 0.5 gives false, so the expected result for NaN is 0, the off state.
    for (float v : { 0.0f, 0.49f, 0.5f, 0.9f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (buttonRange.snapToLegalValue (v), v >= 0.5f ? 1.0f : 0.0f);
}

TEST (ParameterValueObjectTest, LegalValueSnapsThenLimits)
{
    struct Case
    {
        juce::NormalisableRange<float> range;
        float in, out;
    };
    // With a step of 1, 3.4 snaps to 3, while 12 ends at the upper limit of 10. The range without
    // a step only limits. buttonRange brings its own snapping, with the threshold at 0.5.
    const Case cases[] = {
        { { 0.0f, 10.0f, 1.0f }, 3.4f, 3.0f },
        { { 0.0f, 10.0f, 1.0f }, 12.0f, 10.0f },
        { { 0.0f, 10.0f }, -1.0f, 0.0f },
        { buttonRange, 0.7f, 1.0f },
        { buttonRange, 0.2f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (ParameterValueObject::legalValue (c.range, c.in), c.out) << c.in;
}
} // namespace
