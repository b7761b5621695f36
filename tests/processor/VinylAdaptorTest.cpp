/*
 * Plays a synthetic stereo pilot through a VinylAdaptor in blocks of 480 samples at 48 kHz, that
 * is 10 ms each, and checks the speed it hands on. inputWithPilot lays the pilot on two channels
 * of an otherwise silent buffer; run feeds such buffers one after another and reduces the outcome
 * to a single float, NaN standing for nothing handed on. The same pilot and adaptor objects go
 * through successive run calls, so a test can change one setting in between and see its effect on
 * a signal already playing.
 */
#include "processor/VinylAdaptor.h"

#include "params/MidiParam.h"
#include "support/PilotSignal.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using rondivo::test::PilotSignal;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

/** A multi-channel input block with a pilot on two of its channels. */
juce::AudioBuffer<float> inputWithPilot (PilotSignal& pilot, int channels, int firstPilotChannel, double speed,
                                         int numSamples = block)
{
    std::vector<float> l, r;
    pilot.render (l, r, numSamples, speed);
    juce::AudioBuffer<float> input (channels, numSamples);
    input.clear();
    // Both channels of the pair must exist: with 3 channels a pair at 2 would need channel 3 and
    // is not written. A mono buffer gets the left side alone, and a buffer without channels stays
    // empty.
    if (firstPilotChannel >= 0 && firstPilotChannel + 1 < channels)
    {
        input.copyFrom (firstPilotChannel, 0, l.data(), numSamples);
        input.copyFrom (firstPilotChannel + 1, 0, r.data(), numSamples);
    }
    else if (channels == 1)
    {
        input.copyFrom (0, 0, l.data(), numSamples);
    }
    return input;
}

/** Runs blocks of a pilot through the adaptor; returns the last speed handed on (NaN when none). */
float run (VinylAdaptor& adaptor, PilotSignal& pilot, int channels, int firstPilotChannel, double speed, int blocks)
{
    float last = std::numeric_limits<float>::quiet_NaN();
    for (int b = 0; b < blocks; ++b)
    {
        auto input = inputWithPilot (pilot, channels, firstPilotChannel, speed);
        juce::MidiBuffer midi;
        adaptor.processBlock (input, midi);
        if (adaptor.hasSpeeds())
        {
            // The adaptor hands on one speed per input sample, so a full block must give 480 of
            // them.
            EXPECT_EQ (adaptor.readerSpeeds.size(), (size_t) block);
            last = adaptor.readerSpeeds.back();
        }
        else
        {
            // Forgets the speed of an earlier block, so the result describes the last block run
            // and not the last one that happened to succeed.
            last = std::numeric_limits<float>::quiet_NaN();
        }
    }
    return last;
}
} // namespace

TEST (VinylAdaptorTest, DecodesTheChosenPairOfTheInput)
{
    struct Case
    {
        const char* what;
        int channels, inputChannel, pilotAt;
        float expected; // NaN: nothing handed on
    };
    const float none = std::numeric_limits<float>::quiet_NaN();
    // inputChannel is what the adaptor is asked to read, pilotAt is where the signal really lies.
    // In the fallback rows the two differ: asked for channel 5 of 2, the adaptor can only report
    // 1.25 by reading the pair at 0.
    const Case cases[] = {
        { "first pair", 2, 0, 0, 1.25f },
        { "second pair of four", 4, 2, 2, 1.25f },
        { "pair beyond the input falls back to the first", 2, 5, 0, 1.25f },
        { "odd last channel falls back to the first pair", 3, 2, 0, 1.25f },
        { "mono input reads as a silent record", 1, 0, -1, 0.0f },
        { "no input channels", 0, 0, -1, 0.0f },
        { "negative channel switches the input off", 2, -1, 0, none },
    };
    for (const auto& c : cases)
    {
        VinylAdaptor adaptor;
        adaptor.prepare (rate, block);
        adaptor.setTimecodeType (5);
        adaptor.inputChannel = c.inputChannel;
        PilotSignal pilot (rate, -1000.0, 0.5);
        // 40 blocks make 400 ms of signal, and only the final speed is judged, so the measurement
        // has time to settle first.
        const float last = run (adaptor, pilot, c.channels, c.pilotAt, 1.25, 40);
        // NaN compares unequal even to itself, so a case that expects nothing needs its own check.
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (last)) << c.what;
        else
            EXPECT_NEAR (last, c.expected, 0.002) << c.what;
    }
}

TEST (VinylAdaptorTest, NothingIsHandedOnWhenSwitchedOffOrUnprepared)
{
    struct Case
    {
        const char* what;
        bool prepare, enabled;
        int type;
    };
    // Each row breaks exactly one condition and leaves the other two met, so a failure points at
    // the condition that was ignored.
    const Case cases[] = {
        { "type none", true, true, 0 },
        { "input disabled", true, false, 5 },
        { "not prepared", false, true, 5 },
    };
    for (const auto& c : cases)
    {
        VinylAdaptor adaptor;
        if (c.prepare)
            adaptor.prepare (rate, block);
        adaptor.enabled = c.enabled;
        adaptor.setTimecodeType (c.type);
        PilotSignal pilot (rate, -1000.0, 0.5);
        EXPECT_TRUE (std::isnan (run (adaptor, pilot, 2, 0, 1.0, 5))) << c.what;
    }
}

TEST (VinylAdaptorTest, ControlsReachTheReaderOnlyWhenTheyChange)
{
    VinylAdaptor adaptor;
    // Changed before the deck is prepared: the reader must still get sensible sizes.
    adaptor.rmsSize->setParamValue (10.0f);
    adaptor.avgSize->setParamValue (5.0f);
    adaptor.threshold->setParamValue (0.02f);
    adaptor.sharpness->setParamValue (100.0f);
    // Lets pending messages run while the adaptor is still unprepared, so the parameter changes
    // above are not first delivered after prepare.
    rondivo::test::pumpMessages (50);

    adaptor.prepare (rate, block);
    adaptor.setTimecodeType (1);
    PilotSignal pilot (rate, 1200.0, 0.5);
    EXPECT_NEAR (run (adaptor, pilot, 2, 0, 1.01, 60), 1.01f, 0.001);
}

TEST (VinylAdaptorTest, CutoffGatesQuietSignals)
{
    VinylAdaptor adaptor;
    adaptor.prepare (rate, block);
    adaptor.setTimecodeType (5);
    adaptor.cutoff->setParamValue (-20.0f);
    // A sine of peak 0.05 has an RMS of 0.05 / 1.414 = 0.035, or -29 dB: under the first cutoff of
    // -20 and over the second of -50.
    PilotSignal pilot (rate, -1000.0, 0.05); // about -29 dB RMS
    run (adaptor, pilot, 2, 0, 1.25, 60);
    // Asks the reader itself, since what run returns is not judged for a gated signal.
    EXPECT_LT (adaptor.timecodeReader->getSpeed(), 1.0f) << "below the gate the speed only decays";

    adaptor.cutoff->setParamValue (-50.0f);
    // Signal and adaptor are the same as before; the cutoff alone has moved, so the speed coming
    // back shows that the gate had held it.
    EXPECT_NEAR (run (adaptor, pilot, 2, 0, 1.25, 60), 1.25f, 0.002);
    EXPECT_GT (adaptor.inputPeaks[0], 0.02f);
    EXPECT_EQ (adaptor.inputPeaks[0], adaptor.inputPeaks[1]);
}

TEST (VinylAdaptorTest, InputGainLiftsAQuietRecordOverTheGate)
{
    VinylAdaptor adaptor;
    EXPECT_EQ (adaptor.inputNode.volumeParam->getPlainValue(), 6.0f);
    EXPECT_EQ (adaptor.inputNode.volumeParam->saveScope, 2);

    adaptor.prepare (rate, block);
    adaptor.setTimecodeType (5);
    adaptor.cutoff->setParamValue (-40.0f);
    PilotSignal pilot (rate, -1000.0, 0.01); // -43 dB RMS at the input

    // The default of 6 checked above would lift the pilot from -43 to -37 dB, already over the -40
    // gate, so the gain has to be taken out for the first half.
    adaptor.inputNode.volumeParam->setParamValue (0.0f);
    run (adaptor, pilot, 2, 0, 1.25, 60);
    EXPECT_LT (adaptor.timecodeReader->getSpeed(), 1.0f) << "under the gate without gain";

    // -43 + 20 = -23 dB, well over the gate at -40.
    adaptor.inputNode.volumeParam->setParamValue (20.0f);
    EXPECT_NEAR (run (adaptor, pilot, 2, 0, 1.25, 60), 1.25f, 0.002) << "20 dB up it measures";
    // The pilot's RMS is about 0.007 before the gain and 0.07 after it, so passing 0.02 proves
    // that the meter sits behind the gain.
    EXPECT_GT (adaptor.inputNode.outputRms[0], 0.02f) << "the input meter reads the gained pair";
}

TEST (VinylAdaptorTest, BlockIsSkippedWhileThePanelHoldsTheLock)
{
    VinylAdaptor adaptor;
    adaptor.prepare (rate, block);
    adaptor.setTimecodeType (5);
    PilotSignal pilot (rate, -1000.0, 0.5);
    // Shows that speeds are handed on while the lock is free; otherwise the NaN expected below
    // would prove nothing.
    ASSERT_FALSE (std::isnan (run (adaptor, pilot, 2, 0, 1.0, 2)));

    std::atomic<bool> held { false }, done { false };
    std::thread panel ([&] {
        // The lock must be held by another thread: a JUCE CriticalSection is re-entrant, so the
        // test thread could enter it again and the block would not be skipped.
        const juce::ScopedLock sl (adaptor.lock);
        held = true;
        while (! done)
            std::this_thread::yield();
    });
    // Without this wait the block could run before the other thread has taken the lock.
    while (! held)
        std::this_thread::yield();
    EXPECT_TRUE (std::isnan (run (adaptor, pilot, 2, 0, 1.0, 1))) << "the audio thread must not wait";
    // Has to come before the join, as the other thread keeps the lock until it sees this flag. The
    // check above is an EXPECT for the same reason: an ASSERT would leave the test with the thread
    // still running.
    done = true;
    panel.join();
    EXPECT_FALSE (std::isnan (run (adaptor, pilot, 2, 0, 1.0, 1)));
}

TEST (VinylAdaptorTest, OddBlocksAndNoAllocation)
{
    VinylAdaptor adaptor;
    adaptor.prepare (rate, block);
    adaptor.setTimecodeType (5);
    PilotSignal pilot (rate, -1000.0, 0.5);
    // Two ordinary blocks first, so that the count below covers steady running and not the first
    // use.
    run (adaptor, pilot, 2, 0, 1.5, 2);

    {
        rondivo::test::ScopedAllocationCounter allocations;
        auto input = inputWithPilot (pilot, 2, 0, 1.5);
        // Read after the input buffer is built, because building it allocates.
        const auto before = allocations.count();
        juce::MidiBuffer midi;
        for (int b = 0; b < 20; ++b)
            adaptor.processBlock (input, midi);
        EXPECT_EQ (allocations.count(), before);
    }

    // A block far longer than announced (beyond the reserved room) is decoded but not handed
    // on; an empty one hands on nothing.
    auto longer = inputWithPilot (pilot, 2, 0, 1.5, 10 * block);
    juce::MidiBuffer midi;
    adaptor.processBlock (longer, midi);
    EXPECT_FALSE (adaptor.hasSpeeds());
    juce::AudioBuffer<float> empty (2, 0);
    adaptor.processBlock (empty, midi);
    EXPECT_FALSE (adaptor.hasSpeeds());
    // The overlong and the empty block must leave no lasting damage: ordinary blocks reach the
    // right speed again.
    EXPECT_NEAR (run (adaptor, pilot, 2, 0, 1.5, 30), 1.5f, 0.002);
}
