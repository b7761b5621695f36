// The effects that rest on silence (the compressor, the limiter, Caverlume, Overdrive 5): each
// sounds its whole tail exactly as a twin that never rests, stops processing once the tail and
// the settling are over, and takes the next sound at once.

#include "effects/distortion/Overdrive.h"
#include "effects/dynamics/CompressorProcessor.h"
#include "effects/dynamics/LimiterProcessor.h"
#include "effects/modulation/CaverlumeRig.h"
#include "effects/modulation/ModulationRig.h"
#include "realtime/SilenceRest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace rondivo::test;

namespace
{
constexpr int block = 512;
constexpr double rate = 48000.0;

/** A unit that counts the blocks it processes; `rests` false makes the twin that never rests. */
template <typename Unit>
struct Counted : Unit
{
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        ++blocksProcessed;
        Unit::processBlock_internal (buffer, midi);
    }
    double getSilentTailSeconds() const override { return rests ? Unit::getSilentTailSeconds() : -1.0; }

    bool rests = true;
    int blocksProcessed = 0;
};

/** Block k of a 0.4 s burst of two detuned tones, loud enough to drive every stage. */
juce::AudioBuffer<float> burstBlock (int k)
{
    juce::AudioBuffer<float> b (2, block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
        {
            const double t = (k * block + i) / rate;
            b.setSample (c, i, (float) (0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 3.0 * c) * t)
                                      + 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 1375.0 * t)));
        }
    return b;
}

juce::AudioBuffer<float> silentBlock()
{
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    return b;
}

struct Run
{
    int burstBlocks = 0;
    int restedAfter = -1;          ///< silent blocks before the first skipped one
    int processedAtRest = 0;       ///< blocks processed when it first rested
    int processedAfterLongRest = 0;
    int processedAfterSecondBurst = 0;
    float worstAtRest = 0.0f;      ///< the twin's loudest sample while the unit rested
    float worstAfterRest = 0.0f;   ///< largest difference from the twin once sound is back
    bool identicalBeforeRest = true;
    double tailSeconds = 0.0;
};

/** Burst, silence until the unit rests (or far past its tail), a long rest, a second burst. */
template <typename Unit>
Run runAgainstTwin (ModulationRig<Counted<Unit>>& rig, ModulationRig<Counted<Unit>>& twin, const std::function<void()>& atRest = {})
{
    twin.unit.rests = false;
    Run r;
    r.tailSeconds = rig.unit.getSilentTailSeconds();
    auto step = [&] (juce::AudioBuffer<float> in)
    {
        auto other = in;
        rig.process (in);
        twin.process (other);
        float diff = 0.0f, twinPeak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
            {
                diff = juce::jmax (diff, std::abs (in.getSample (c, i) - other.getSample (c, i)));
                twinPeak = juce::jmax (twinPeak, std::abs (other.getSample (c, i)));
            }
        return std::make_pair (diff, twinPeak);
    };

    r.burstBlocks = (int) (0.4 * rate / block);
    for (int k = 0; k < r.burstBlocks; ++k)
        r.identicalBeforeRest &= step (burstBlock (k)).first == 0.0f;

    const int limit = (int) std::ceil (r.tailSeconds * rate / block) + SilenceRest::settleBlocks + 400;
    for (int k = 0; k < limit && r.restedAfter < 0; ++k)
    {
        const auto [diff, twinPeak] = step (silentBlock());
        if (rig.unit.isRestingAtSilence())
        {
            r.restedAfter = k;
            r.processedAtRest = rig.unit.blocksProcessed;
            r.worstAtRest = twinPeak;
        }
        else
        {
            r.identicalBeforeRest &= diff == 0.0f;
        }
    }
    for (int k = 0; k < 500; ++k)
        r.worstAtRest = juce::jmax (r.worstAtRest, step (silentBlock()).second);
    r.processedAfterLongRest = rig.unit.blocksProcessed;
    if (atRest)
        atRest();

    for (int k = 0; k < r.burstBlocks; ++k)
        r.worstAfterRest = juce::jmax (r.worstAfterRest, step (burstBlock (k)).first);
    r.processedAfterSecondBurst = rig.unit.blocksProcessed;
    return r;
}

/** sameBeforeRest false: the twin's sound before the rest is not held to the unit's sample for
    sample (see Caverlume's case). */
void expectRestsOnlyAfterItsTail (const Run& r, const char* what, bool sameBeforeRest = true)
{
    ::testing::Test::RecordProperty ("tailSeconds", juce::String (r.tailSeconds, 3).toStdString());
    ::testing::Test::RecordProperty ("silentBlocksBeforeRest", r.restedAfter);
    ::testing::Test::RecordProperty ("largestDifferenceAfterRest", juce::String (r.worstAfterRest).toStdString());
    ASSERT_GE (r.restedAfter, 0) << what << " never rested (tail " << r.tailSeconds << " s)";
    if (sameBeforeRest)
    {
        EXPECT_TRUE (r.identicalBeforeRest) << what << ": its sound before the rest differs from the twin's";
    }
    // It heard every block of its tail and the settling after it.
    EXPECT_GE (r.restedAfter * block, (int) (r.tailSeconds * rate)) << what;
    EXPECT_GE (r.restedAfter, SilenceRest::settleBlocks) << what;
    EXPECT_EQ (r.processedAtRest, r.burstBlocks + r.restedAfter) << what;
    EXPECT_LE (r.worstAtRest, SilenceRest::threshold) << what << ": the twin still sounded while the unit rested";
    EXPECT_EQ (r.processedAfterLongRest, r.processedAtRest) << what << ": it went on processing silence";
    EXPECT_EQ (r.processedAfterSecondBurst, r.processedAtRest + r.burstBlocks) << what << ": the new sound's blocks were not all processed";
}
} // namespace

TEST (EffectRest, TheCompressorRestsAfterItsReleaseAndResumesAsTheTwin)
{
    ModulationRig<Counted<CompressorProcessor>> rig (block, rate), twin (block, rate);
    for (auto* unit : { &rig.unit, &twin.unit })
        unit->getControlParameter (CompressorProcessor::thresholdIndex)->setParamValue (-30.0f);
    const auto r = runAgainstTwin (rig, twin);
    expectRestsOnlyAfterItsTail (r, "the compressor");
    EXPECT_EQ (r.worstAfterRest, 0.0f);
    // Its history scrolled on at rest as the twin's did.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (rig.unit.gainHistory[c].getNumReady(), twin.unit.gainHistory[c].getNumReady()) << "channel " << c;
}

TEST (EffectRest, TheLimiterRestsAfterItsStagesAndResumesAsTheTwin)
{
    ModulationRig<Counted<LimiterProcessor>> rig (block, rate), twin (block, rate);
    const auto r = runAgainstTwin (rig, twin);
    expectRestsOnlyAfterItsTail (r, "the limiter");
    EXPECT_EQ (r.worstAfterRest, 0.0f);
}

TEST (EffectRest, OverdriveRestsAfterItsFiltersAndResumesAsTheTwin)
{
    ModulationRig<Counted<OverdriveProcessor>> rig (block, rate), twin (block, rate);
    for (auto* unit : { &rig.unit, &twin.unit })
    {
        unit->getControlParameter (OverdriveProcessor::enabledIndex)->setParamValue (1.0f);
        unit->getControlParameter (OverdriveProcessor::distBIndex)->setParamValue (1.0f);
    }
    const auto r = runAgainstTwin (rig, twin);
    expectRestsOnlyAfterItsTail (r, "Overdrive");
    EXPECT_LT (r.worstAfterRest, 1.0e-6f);
}

TEST (EffectRest, CaverlumeSoundsItsWholeResponseBeforeItRests)
{
    ModulationRig<Counted<CaverlumeProcessor>> rig (block, rate), twin (block, rate);
    ASSERT_TRUE (CaverlumeRig::factoryPresetLoaded (rig.unit));
    ASSERT_TRUE (CaverlumeRig::factoryPresetLoaded (twin.unit));
    ASSERT_GT (rig.unit.convolution.getResponseLength(), 0);
    EXPECT_GT (rig.unit.getSilentTailSeconds(), rig.unit.convolution.getResponseLength() / rate);
    // Its meters came down with the silence before it stopped.
    const auto r = runAgainstTwin (rig, twin, [&] { EXPECT_LT (rig.unit.outputLevels[0].load(), 1.0e-6f); });
    // Each instance's convolution takes up its response when its loader thread has built it, so
    // two instances need not start it on the same block: before the rest they are not compared
    // sample for sample. That the unit rests only once the twin is silent is still held.
    expectRestsOnlyAfterItsTail (r, "Caverlume", false);
    EXPECT_LT (r.worstAfterRest, 1.0e-6f);
}
