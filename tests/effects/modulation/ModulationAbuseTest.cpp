// The chorus, the flanger, the vibrato, and the tremolo under what hosts and users may throw at them: odd block
// sizes and channel counts, rate and tempo changes, non-finite input, controls at their ends,
// stepped LFO shapes. Each unit must stay finite, bounded and allocation-free after its first block.

#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/Tremolo.h"
#include "effects/modulation/Vibrato.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using rondivo::test::ModulationRig;
using rondivo::test::signalOf;

namespace
{
/** Runs f once with a rig type for each of the three units. */
template <typename F>
void forEachUnit (F&& f)
{
    f (static_cast<ModulationRig<ChorusProcessor>*> (nullptr));
    f (static_cast<ModulationRig<FlangerProcessor>*> (nullptr));
    f (static_cast<ModulationRig<VibratoProcessor>*> (nullptr));
    f (static_cast<ModulationRig<TremoloProcessor>*> (nullptr));
}

/** The feedback ring length of a unit that has one, -1 for the others. */
int feedbackLength (ChorusProcessor&) { return -1; }
int feedbackLength (TremoloProcessor&) { return -1; }
template <typename Unit>
int feedbackLength (Unit& u) { return u.delay.feedbackRing.getLength(); }

/** Every sample finite and below a bound. */
::testing::AssertionResult sane (const juce::AudioBuffer<float>& b, float bound = 8.0f)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)) || std::abs (b.getSample (c, i)) > bound)
                return ::testing::AssertionFailure() << "channel " << c << " sample " << i << ": " << b.getSample (c, i);
    return ::testing::AssertionSuccess();
}

juce::AudioBuffer<float> noise (int channels, int n, int seed = 1)
{
    juce::Random random (seed);
    return signalOf (channels, n, [&random] (int, int) { return random.nextFloat() - 0.5f; });
}

template <typename Unit>
void useSteppedLfo (ModulationRig<Unit>& rig, int waveType)
{
    auto& lfo = rig.unit.lfo;
    lfo.generator.setWaveType (waveType);
    auto* freq = lfo.getControlParameter (WaveGenProcessor::freqIndex);
    freq->getSharedValue()->setBeatQuant (BeatQuantizations::none);
    lfo.prepareToPlay (rig.rate, 512); // the units are read again
    freq->setParamValue (10.0f);
}
} // namespace

TEST (ModulationAbuseTest, NoBlockAllocatesAfterTheFirst)
{
    forEachUnit ([] (auto* type)
    {
        using Rig = std::remove_pointer_t<decltype (type)>;
        Rig rig;
        useSteppedLfo (rig, WaveGenerator::square);
        rig.runSilence (512);
        const auto name = rig.unit.getName();

        rondivo::test::ScopedAllocationCounter allocations;
        for (int n : { 1, 2, 3, 64, 511, 512, 513, 1000, 4096 })
        {
            auto block = noise (2, n, n);
            rig.process (block);
            EXPECT_TRUE (sane (block)) << name << " block of " << n;
        }

        // 120 -> 60 bpm: the rings grow off this thread; this one only copies into them.
        rig.setTempo (60.0, 4);
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        const int expected = feedbackLength (rig.unit) < 0 ? -1 : 11025;
        while (feedbackLength (rig.unit) != expected && juce::Time::getMillisecondCounter() < end)
        {
            auto block = noise (2, 512);
            rig.process (block);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        EXPECT_EQ (feedbackLength (rig.unit), expected) << name;

        auto bad = noise (2, 512);
        bad.setSample (1, 7, std::numeric_limits<float>::infinity());
        rig.process (bad);
        EXPECT_EQ (allocations.count(), 0u) << name;
    });
}

TEST (ModulationAbuseTest, NonFiniteInputSilencesItsBlockAndNeverReachesTheRings)
{
    forEachUnit ([] (auto* type)
    {
        using Rig = std::remove_pointer_t<decltype (type)>;
        for (int channel : { 0, 1 })
            for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity() })
            {
                Rig rig;
                rig.set (2, rig.param (2).getNormalisableRange().end); // feedback (flanger, vibrato) or longest delay
                rig.run (noise (2, 4096));

                auto block = noise (2, 512);
                block.setSample (channel, 300, bad);
                rig.process (block);
                EXPECT_EQ (block.getMagnitude (0, 512), 0.0f) << rig.unit.getName();

                const auto after = rig.run (noise (2, 44100, 7));
                EXPECT_TRUE (sane (after)) << rig.unit.getName() << " channel " << channel << " " << bad;
                EXPECT_GT (after.getMagnitude (0, 0, 44100), 0.01f);
            }
    });
}

TEST (ModulationAbuseTest, HostChangesAndControlsAtTheirEndsStayFiniteAndBounded)
{
    forEachUnit ([] (auto* type)
    {
        using Rig = std::remove_pointer_t<decltype (type)>;
        Rig rig;
        const auto name = rig.unit.getName();
        auto check = [&] (const juce::AudioBuffer<float>& b, const char* what) { EXPECT_TRUE (sane (b)) << name << ": " << what; };

        // Blocks of 0 and 4096 samples, and 2 -> 4 -> 1 channels.
        juce::AudioBuffer<float> empty (2, 0);
        rig.process (empty);
        check (rig.run (noise (2, 4096), 4096), "4096-sample blocks");
        check (rig.run (noise (4, 4096)), "four channels");
        check (rig.run (noise (1, 4096)), "one channel");

        // Rates 44.1 -> 8 -> 192 kHz.
        for (double r : { 8000.0, 192000.0, 44100.0 })
        {
            rig.reprepare (r, 512);
            check (rig.run (noise (2, 8192)), "a new rate");
        }

        // Tempi 0, 1 and 999 bpm, numerators 0 and 64, 300 bpm in 2/4 with 2048-sample blocks.
        for (auto [bpm, numerator] : { std::pair { 0.0, 4 }, { 1.0, 4 }, { 999.0, 4 }, { 120.0, 0 }, { 120.0, 64 } })
        {
            rig.setTempo (bpm, numerator);
            check (rig.run (noise (2, 8192)), "a tempo");
        }
        rig.setTempo (300.0, 2);
        rig.reprepare (44100.0, 2048);
        check (rig.run (noise (2, 16384), 2048), "300 bpm 2/4");

        // Every control at each end, then a stepped LFO at 10 Hz.
        for (bool top : { false, true })
        {
            for (int i = 1; i < rig.unit.getNumRegisteredParams(); ++i)
            {
                const auto& range = rig.param (i).getNormalisableRange();
                rig.set (i, top ? range.end : range.start);
            }
            check (rig.run (noise (2, 8192)), top ? "controls at the top" : "controls at the bottom");
        }
        for (int wave : { (int) WaveGenerator::square, (int) WaveGenerator::risingSaw })
        {
            useSteppedLfo (rig, wave);
            check (rig.run (noise (2, 22050)), "a stepped LFO");
        }
    });
}

TEST (ModulationAbuseTest, TheChorusTakesADelayJumpingEveryBlock)
{
    ModulationRig<ChorusProcessor> rig;
    for (int k = 0; k < 64; ++k)
    {
        rig.set (ChorusProcessor::delayIndex, k % 2 == 0 ? 10.0f : 40.0f);
        auto block = noise (2, 512, k);
        rig.process (block);
        ASSERT_TRUE (sane (block)) << k;
    }
}
