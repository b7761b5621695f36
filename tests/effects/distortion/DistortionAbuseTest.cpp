// Bad input for the three distortion units: non-finite samples, odd block lengths, changing
// channel counts and rates, stored values out of range, extreme settings, and no allocation on
// the audio path after the first block.
#include "effects/distortion/BitCrusher.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/Vovozad.h"

#include "DistortionRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace
{
using rondivo::test::FixedPlayHead;

/** Each unit with everything that makes it work hardest switched on. */
struct Loud
{
    // Passed to InternalPlugin::CreatePluginInstance, and printed with most failures so a broken
    // unit can be told from the other two.
    int typeCode;
    // Made's constructor runs this before any prepareToPlay, so the units are prepared with these
    // settings already in place.
    std::function<void (InternalPlugin&)> setUp;
};

// Takes v in the parameter's own units, such as 24.0f or 100.0f, not as a 0 to 1 host value.
void setPlain (InternalPlugin& u, int index, float v) { u.getControlParameter (index)->setParamValue (v); }

// The order matters: ExtremeSettingsStayInRange takes units[0] as the overdrive and units[2] as
// the bit crusher. A new unit belongs at the end.
const Loud units[] {
    { OverdriveProcessor::typeCode, [] (InternalPlugin& u) {
          setPlain (u, OverdriveProcessor::enabledIndex, 1.0f);
          setPlain (u, OverdriveProcessor::preGainIndex, 24.0f);
          setPlain (u, OverdriveProcessor::fattenIndex, 100.0f);
          // Relies on the indices from distBIndex to distEIndex being consecutive. A parameter
          // inserted between them would be set to 100 as well.
          for (int i = OverdriveProcessor::distBIndex; i <= OverdriveProcessor::distEIndex; ++i)
              setPlain (u, i, 100.0f);
          setPlain (u, OverdriveProcessor::gainIndex, 24.0f);
      } },
    { VovozadProcessor::typeCode, [] (InternalPlugin& u) {
          setPlain (u, VovozadProcessor::enabledIndex, 1.0f);
          setPlain (u, VovozadProcessor::useLimiterIndex, 1.0f);
      } },
    { BitCrusherProcessor::typeCode, [] (InternalPlugin& u) {
          setPlain (u, BitCrusherProcessor::noiseIndex, 0.0f);
          setPlain (u, BitCrusherProcessor::noiseModeIndex, 0.0f);
          setPlain (u, BitCrusherProcessor::rateReductionIndex, 7.0f);
          setPlain (u, BitCrusherProcessor::spreadIndex, 200.0f);
      } },
};

// Writes a sine of peak v, one period in about 126 samples (2 pi / 0.05). The channel number
// shifts the phase by that many radians, so the channels differ. Each call starts again at sample
// 0, so consecutive blocks do not join smoothly.
void fill (juce::AudioBuffer<float>& b, float v)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, v * (float) std::sin (0.05 * i + c));
}

// Looks at every sample of every channel, and gives true for a block with no samples.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

// Owns one unit with its loud settings applied. Call start before run; a test that just saves or
// loads state needs neither.
struct Made
{
    explicit Made (const Loud& l) : unit (InternalPlugin::CreatePluginInstance (l.typeCode))
    {
        l.setUp (*unit);
    }
    // May be called again on a unit that has already run, as the loop over sample rates does, so
    // old state meets a new rate and block length.
    void start (double rate, int block)
    {
        unit->prepareToPlay (rate, block);
        unit->setPlayHead (&playHead);
    }
    void run (juce::AudioBuffer<float>& b)
    {
        // A fresh, empty buffer for each block. It holds no events and so needs no heap memory,
        // which lets run be called while allocations are counted.
        juce::MidiBuffer midi;
        unit->processBlock (b, midi);
    }
    std::unique_ptr<InternalPlugin> unit;
    FixedPlayHead playHead;
};
} // namespace

TEST (DistortionUnits, NonFiniteInputLeavesOneSilentBlockAndCleanStateBehind)
{
    const float bad[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    for (const auto& l : units)
        for (float value : bad)
            for (int channel : { 0, 1 })
            {
                // A new unit for each of the 18 cases (3 units, 3 bad values, 2 channels), so
                // nothing left by one bad value can hide or cause a failure in the next.
                Made m (l);
                m.start (44100.0, 512);
                juce::AudioBuffer<float> block (2, 512);
                fill (block, 0.5f);
                // One good block first, so that the bad sample meets filters and buffers already
                // holding signal rather than a fresh state.
                m.run (block);

                fill (block, 0.5f);
                // A single bad sample in one channel, with 100 good samples before it.
                block.setSample (channel, 100, value);
                m.run (block);
                EXPECT_TRUE (allFinite (block)) << l.typeCode;
                // Exact zero over both channels: the good samples ahead of the bad one and the
                // untouched channel must be silenced too, not just the sample at fault.
                EXPECT_EQ (block.getMagnitude (0, 512), 0.0f) << l.typeCode;

                // A non-finite value kept in feedback or filter state would show up in these good
                // blocks, even though the block before them came out silent.
                for (int b = 0; b < 4; ++b)
                {
                    fill (block, 0.5f);
                    m.run (block);
                    ASSERT_TRUE (allFinite (block)) << l.typeCode << " block " << b << " after " << value;
                }
                // Reads the fourth block, the last one run, so a unit has three blocks (1536
                // samples) to come back before its level counts.
                EXPECT_GT (block.getMagnitude (0, 512), 0.001f) << l.typeCode << " sounds again";
            }
}

TEST (DistortionUnits, OddBlocksChannelCountsAndRatesNeverAllocateOrGoNonFinite)
{
    for (const auto& l : units)
    {
        Made m (l);
        m.start (44100.0, 512);
        // The unit was prepared for 512 samples, so 4096 is eight times what it was told to
        // expect. The others cover extra channels, a single channel, no samples, one sample and an
        // odd length. All are built before counting starts, because making a buffer allocates.
        juce::AudioBuffer<float> big (2, 4096), four (4, 300), mono (1, 1), empty (2, 0), one (2, 1), odd (2, 333);
        // The first round may size what the frame keeps for long blocks.
        for (auto* b : { &big, &four, &mono, &empty, &one, &odd })
        {
            fill (*b, 0.9f);
            m.run (*b);
        }

        // Counting starts after each shape has been through once. Anything that allocates must
        // stay above this line or below the count() check.
        rondivo::test::ScopedAllocationCounter allocations;
        // Eighteen blocks per unit, the shape changing with every block, so a buffer that is
        // resized whenever the length or channel count changes would be caught.
        for (int round = 0; round < 3; ++round)
            for (auto* b : { &big, &four, &mono, &empty, &one, &odd })
            {
                fill (*b, 0.9f);
                m.run (*b);
                ASSERT_TRUE (allFinite (*b)) << l.typeCode;
            }
        EXPECT_EQ (allocations.count(), 0u) << l.typeCode;

        // Beyond two channels only the unit's own gain reaches a channel; mono is processed.
        fill (mono, 0.9f);
        m.run (mono);
        EXPECT_TRUE (std::isfinite (mono.getSample (0, 0)));

        for (double rate : { 8000.0, 16000.0, 192000.0, 44100.0 })
        {
            // Prepares the same unit again instead of making a new one, ending back at the first
            // rate. The allocation count has been read by now, so prepareToPlay is free to
            // allocate.
            m.start (rate, 256);
            juce::AudioBuffer<float> block (2, 256);
            // Twenty blocks are 5120 samples: 0.64 s at 8 kHz but under 27 ms at 192 kHz.
            for (int b = 0; b < 20; ++b)
            {
                fill (block, 0.9f);
                m.run (block);
                ASSERT_TRUE (allFinite (block)) << l.typeCode << " at " << rate;
                // A loose ceiling of 40 dB above full scale. It catches a filter that grows
                // without bound while its values are still finite.
                ASSERT_LE (block.getMagnitude (0, 256), 100.0f) << l.typeCode << " at " << rate;
            }
            EXPECT_GT (block.getMagnitude (0, 256), 0.0f) << l.typeCode << " at " << rate;
        }
    }
}

TEST (DistortionUnits, SaveRightAfterLoadGivesTheSameBytes)
{
    for (const auto& l : units)
    {
        Made m (l);
        juce::MemoryBlock state;
        // Neither unit is prepared here: saving and loading have to work before prepareToPlay.
        m.unit->getStateInformation (state);
        Made other (l);
        other.unit->setStateInformation (state.getData(), (int) state.getSize());
        juce::MemoryBlock again;
        other.unit->getStateInformation (again);
        // MemoryBlock compares size and content, so the order of the records has to be the same on
        // both saves as well as their values.
        EXPECT_EQ (again, state) << l.typeCode;
        for (int i = 0; i < m.unit->getNumParams(); ++i)
            EXPECT_EQ (other.unit->getControlParameter (i)->getPlainValue(), m.unit->getControlParameter (i)->getPlainValue()) << l.typeCode << " " << i;
    }
}

TEST (DistortionUnits, ExtremeSettingsStayInRange)
{
    // "Fatten" at 100 % on values far below the denormal edge.
    Made od (units[0]);
    od.start (44100.0, 64);
    juce::AudioBuffer<float> tiny (2, 64);
    // Signs alternate so neighbouring samples cancel, and the product of two such values, 1e-60,
    // underflows to zero in float. A division by a level made from such products would give a
    // non-finite result. The right channel stays at exact zero.
    for (int i = 0; i < 64; ++i)
        tiny.setSample (0, i, i % 2 == 0 ? 1.0e-30f : -1.0e-30f), tiny.setSample (1, i, 0.0f);
    od.run (tiny);
    EXPECT_TRUE (allFinite (tiny));

    // Stored "Bits" and "Rate Reduction" outside their ranges are taken back into them.
    for (const auto& [bitsStored, holdStored] : { std::pair<double, double> { 0.0, 0.0 }, std::pair<double, double> { 25.0, 1000.0 } })
    {
        Made bc (units[2]);
        auto tree = bc.unit->SaveVar (false);
        // Stops the test if a record has another name; otherwise the edits below would miss the
        // saved values and the range checks would prove nothing.
        ASSERT_TRUE (tree.getChildWithName ("Bits").isValid());
        ASSERT_TRUE (tree.getChildWithName ("RateReduction").isValid());
        // A ValueTree is a handle to a shared node, so setting the property on the returned child
        // changes tree itself. Writing here goes round setParamValue, which lets a value outside
        // the range reach the stored state.
        tree.getChildWithName ("Bits").setProperty ("value", bitsStored, nullptr);
        tree.getChildWithName ("RateReduction").setProperty ("value", holdStored, nullptr);
        juce::MemoryOutputStream out;
        tree.writeToStream (out);

        Made loaded (units[2]);
        loaded.unit->setStateInformation (out.getData(), (int) out.getDataSize());
        const float bits = loaded.unit->getControlParameter (BitCrusherProcessor::bitsIndex)->getPlainValue();
        const float hold = loaded.unit->getControlParameter (BitCrusherProcessor::rateReductionIndex)->getPlainValue();
        // The pair (0, 0) tests the lower ends and (25, 1000) the upper ends of both ranges. Any
        // value inside the range passes; the exact end is not demanded.
        EXPECT_GE (bits, 2.0f);
        EXPECT_LE (bits, 24.0f);
        EXPECT_GE (hold, 1.0f);
        EXPECT_LE (hold, 200.0f);

        loaded.start (44100.0, 64);
        juce::AudioBuffer<float> block (2, 64);
        fill (block, 0.9f);
        loaded.run (block);
        EXPECT_TRUE (allFinite (block));
    }
}

TEST (DistortionUnits, TheSwitchIsStoredUnderItsIdAndOldPresetsStillLoad)
{
    for (const auto& l : units)
    {
        // Saved: parameter 0 under "intPlugEnabled", as hosts know it, and nothing under "Enabled".
        Made m (l);
        auto* enabled = m.unit->getControlParameter (0);
        ASSERT_EQ (enabled->getName (100), "Enabled") << l.typeCode;
        EXPECT_EQ (enabled->getParameterID(), "intPlugEnabled") << l.typeCode;
        EXPECT_EQ (enabled->learnerId.toString(), "intPlugEnabled") << l.typeCode;
        enabled->setParamValue (1.0f);
        const auto saved = m.unit->SaveVar (false);
        EXPECT_FALSE (saved.getChildWithName ("Enabled").isValid()) << l.typeCode;
        // The default of -1 makes a missing record or property fail, where a default of 0 could be
        // taken for a switch stored as off.
        EXPECT_EQ ((double) saved.getChildWithName ("intPlugEnabled").getProperty ("value", -1.0), 1.0) << l.typeCode;

        // A preset from before kept the copy's record under "Enabled" beside the unit's own.
        for (float stored : { 0.0f, 1.0f })
        {
            // A deep copy: plain assignment would share the nodes, and the edits of the first pass
            // would carry over into the second.
            auto old = saved.createCopy();
            old.getChildWithName ("intPlugEnabled").setProperty ("value", (double) stored, nullptr);
            juce::ValueTree legacy ("Enabled");
            legacy.copyPropertiesAndChildrenFrom (old.getChildWithName ("intPlugEnabled"), nullptr);
            old.appendChild (legacy, nullptr);
            juce::MemoryOutputStream out;
            old.writeToStream (out);

            Made loaded (l);
            // Starts from the opposite setting, so a load that ignored the switch would fail: for
            // stored 0 the unit is on before loading.
            loaded.unit->getControlParameter (0)->setParamValue (1.0f - stored);
            loaded.unit->setStateInformation (out.getData(), (int) out.getDataSize());
            EXPECT_EQ (loaded.unit->getControlParameter (0)->getPlainValue(), stored) << l.typeCode;
            // The member and parameter 0 must agree after loading, whichever of the two the rest
            // of the code reads.
            EXPECT_EQ (loaded.unit->enabledParam.getPlainValue(), stored) << l.typeCode;
            EXPECT_FALSE (loaded.unit->SaveVar (false).getChildWithName ("Enabled").isValid()) << l.typeCode;
        }
    }
}
