#include "effects/modulation/Delay.h"

#include "effects/TimedEffectRig.h"

#include <gtest/gtest.h>

namespace
{
using rondivo::test::TimedEffectRig;
constexpr double hostRate = 44100.0;
constexpr double toneHz = 3000.0;
/** Level of an echo of a full-scale tone: line gain -10 dB times the centre pan's -3 dB. */
const float echoLevel = std::pow (10.0f, -13.0f / 20.0f);

/** A delay whose line 1 passes a 3 kHz tone unchanged (band-pass there, no sweep) and whose
    line 2 is all but silent; the dry signal is at -80 dB. */
struct DelayRig : TimedEffectRig
{
    explicit DelayRig (double sampleRate = hostRate, int block = 512) : TimedEffectRig (DelayProcessor::typeCode, sampleRate, block)
    {
        param (DelayProcessor::dryIndex).setParamValue (-80.0f);
        // The band-pass sits on the tone and the LFO amounts are zero, so the filter stays put and
        // echo levels can be compared with a fixed number.
        line (0, DelayProcessor::sweepParam).setParamValue ((float) toneHz);
        line (0, DelayProcessor::lfoAmtParam).setParamValue (0.0f);
        line (1, DelayProcessor::lfoAmtParam).setParamValue (0.0f);
        line (1, DelayProcessor::gainParam).setParamValue (-80.0f);
    }

    DelayProcessor& delay() { return as<DelayProcessor>(); }
    // Lines count from 0 here but from 1 in the parameter ids: line (0, gainParam) is "Gain1".
    MidiParam& line (int n, DelayProcessor::LineParam which) { return *delay().lineParam (n, which); }

    /** A tone burst on channel 0 through the delay. */
    std::vector<std::vector<float>> burst (int length, int total, int block = 0)
    {
        // The tone is made for 44.1 kHz whatever rate the rig runs at. In a 48 kHz rig it would
        // sound at about 3265 Hz, off the band-pass centre, so level checks need a rig at
        // hostRate.
        return run (total, toneBurst (toneHz, hostRate, length), block);
    }
};

/** Steady level (peak) of the tone in a window starting a settling time after `start`. */
float levelAt (const std::vector<float>& v, int start)
{
    // The 2000 skipped samples let the filter settle; the next 1000 hold about 68 periods of the
    // tone, enough to meet its peak. A burst must therefore last at least 3000 samples.
    return TimedEffectRig::peakOf (v, start + 2000, 1000);
}
} // namespace

TEST (DelayTest, ParametersAndTimesAtTheHostTempo)
{
    DelayRig rig;
    auto& unit = *rig.unit;
    EXPECT_EQ (unit.getName(), "Delay");
    // Three shared parameters plus nine for each of the two lines.
    ASSERT_EQ (unit.getNumParams(), 21);
    ASSERT_EQ (unit.getNumRegisteredParams(), 21);

    const char* ids[] { "intPlugEnabled", "Wet", "Dry", "Gain1", "Feedback1", "Time1", "Offset1", "Pan1", "Sweep1", "Res1", "LFOF1", "LFOAmt1",
                        "Gain2", "Feedback2", "Time2", "Offset2", "Pan2", "Sweep2", "Res2", "LFOF2", "LFOAmt2" };
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ (unit.getControlParameter (i)->learnerId.toString(), ids[i]) << i;
    EXPECT_EQ (rig.line (0, DelayProcessor::sweepParam).getName (100), "Freq 1");
    EXPECT_EQ (rig.line (1, DelayProcessor::lfoFreqParam).getName (100), "LFO F 2");

    // A fresh unit: -10 dB lines resetting to -6 dB, 0.5 % feedback, "Hz" on the sweeps.
    DelayRig fresh;
    // The rig's constructor sets none of the values read here, so they are the unit's own starting
    // values. The starting value and the reset value of the gain differ on purpose.
    auto& gain = fresh.line (0, DelayProcessor::gainParam);
    EXPECT_FLOAT_EQ (gain.getPlainValue(), -10.0f);
    EXPECT_NEAR (gain.pvo->getFullRange().convertFrom0to1 (gain.getDefaultValue()), -6.0f, 1.0e-3f);
    EXPECT_NEAR (gain.pvo->getFullRange().convertFrom0to1 (0.5f), -12.0f, 1.0e-3f);
    EXPECT_FLOAT_EQ (fresh.line (0, DelayProcessor::feedbackParam).getPlainValue(), 0.5f);
    EXPECT_EQ (fresh.line (1, DelayProcessor::sweepParam).pvo->units, "Hz");
    EXPECT_FLOAT_EQ (fresh.line (1, DelayProcessor::sweepParam).getPlainValue(), 18000.0f);

    // A measure lasts 88200 samples at the starting tempo, so the lines start at a half and a
    // quarter of a measure.
    EXPECT_DOUBLE_EQ (rig.delay().getLine (0).delayTime.load(), 44100.0);
    EXPECT_DOUBLE_EQ (rig.delay().getLine (1).delayTime.load(), 22050.0);

    DelayRig at48 (48000.0);
    EXPECT_DOUBLE_EQ (at48.delay().getLine (0).delayTime.load(), 48000.0);

    // A tempo change reaches the times at the next block; a "Hz" time is a period.
    rig.bpm = 60.0;
    rig.runSilence (512);
    EXPECT_DOUBLE_EQ (rig.delay().getLine (0).delayTime.load(), 88200.0);
    rig.line (1, DelayProcessor::timeParam).pvo->activeType = QuantizeType::unquantised;
    rig.line (1, DelayProcessor::timeParam).pvo->units = "Hz";
    // 0.5 Hz is a period of 2 s, which is 88200 samples at 44.1 kHz.
    rig.line (1, DelayProcessor::timeParam).setParamValue (0.5f);
    rig.runSilence (512);
    EXPECT_DOUBLE_EQ (rig.delay().getLine (1).delayTime.load(), 88200.0);
}

TEST (DelayTest, EchoComesOneDelayLaterPannedToTheCentre)
{
    DelayRig rig;
    const auto out = rig.burst (20000, 44100 + 20000);

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_LT (TimedEffectRig::peakOf (out[(size_t) c], 0, 44100), 0.001f) << c;
        EXPECT_NEAR (levelAt (out[(size_t) c], 44100), echoLevel, 0.01f) << c;
    }

    int onset = -1;
    for (int i = 0; i < (int) out[0].size() && onset < 0; ++i)
        if (std::abs (out[0][(size_t) i]) > 0.01f)
            onset = i;
    // The filter needs a few samples to build up past the threshold, so the onset may be slightly
    // late but not early.
    EXPECT_GE (onset, 44100);
    EXPECT_LT (onset, 44100 + 10);
}

TEST (DelayTest, LevelsFeedbackAndPanShapeTheEchoes)
{
    struct Case
    {
        const char* name;
        float wetDb, feedbackPercent, panPercent;
        float left, right, secondEchoRatio;
    };
    const float minus24 = std::pow (10.0f, -24.0f / 20.0f);
    // Full pan drops the centre's -3 dB, leaving the line gain of -10 dB on the near side; the far
    // side lies another 24 dB down.
    const float tenDown = std::pow (10.0f, -10.0f / 20.0f);
    const Case cases[] {
        { "centre", 0.0f, 0.0f, 0.0f, echoLevel, echoLevel, 0.0f },
        { "wet -6 dB takes 12 dB", -6.0f, 0.0f, 0.0f, echoLevel / 3.98f, echoLevel / 3.98f, 0.0f },
        { "half feedback halves each echo", 0.0f, 50.0f, 0.0f, echoLevel, echoLevel, 0.5f },
        { "full left", 0.0f, 0.0f, -100.0f, tenDown, tenDown * minus24, 0.0f },
    };

    constexpr int delay = 11025; // 1/8 measure
    for (const auto& k : cases)
    {
        DelayRig rig;
        rig.line (0, DelayProcessor::timeParam).setParamValue (0.125f);
        rig.param (DelayProcessor::wetIndex).setParamValue (k.wetDb);
        rig.line (0, DelayProcessor::feedbackParam).setParamValue (k.feedbackPercent);
        rig.line (0, DelayProcessor::panParam).setParamValue (k.panPercent);
        // The burst is shorter than the delay, so successive echoes do not overlap and each window
        // sees just one.
        const auto out = rig.burst (5000, 3 * delay + 5000);

        // The tolerance is mostly relative, so a quiet channel is held as tightly as a loud one:
        // 0.020 on the far side may miss by about 0.0005.
        EXPECT_NEAR (levelAt (out[0], delay), k.left, 0.02f * k.left + 1.0e-4f) << k.name;
        EXPECT_NEAR (levelAt (out[1], delay), k.right, 0.02f * k.right + 1.0e-4f) << k.name;
        EXPECT_NEAR (levelAt (out[0], 2 * delay) / levelAt (out[0], delay), k.secondEchoRatio, 0.02f) << k.name;
    }
}

TEST (DelayTest, TimeShorterThanABlockWaitsOneBlock)
{
    DelayRig rig (hostRate, 4096);
    rig.line (0, DelayProcessor::timeParam).setParamValue (1.0f / 64.0f); // 1378 samples
    const auto out = rig.burst (8000, 16384, 4096);
    EXPECT_LT (TimedEffectRig::peakOf (out[0], 0, 4096), 0.001f);
    EXPECT_GT (TimedEffectRig::peakOf (out[0], 4096, 50), 0.01f);
    // The stored time is the lengthened one: 1378 samples asked for, one block of 4096 used.
    EXPECT_DOUBLE_EQ (rig.delay().getLine (0).delayTime.load(), 4096.0);
}

TEST (DelayTest, QuietLineStandsStill)
{
    DelayRig rig;
    rig.param (DelayProcessor::wetIndex).setParamValue (-60.0f);
    rig.line (0, DelayProcessor::gainParam).setParamValue (-60.0f);
    rig.line (1, DelayProcessor::gainParam).setParamValue (-60.0f);
    const int before = rig.delay().getLine (0).writePosition;
    const auto out = rig.burst (44100, 44100 * 2);
    EXPECT_EQ (rig.delay().getLine (0).writePosition, before);
    EXPECT_EQ (rig.delay().getLine (1).writePosition, before);
    // The burst ends at 44100, so even the dry tone is gone from this window.
    EXPECT_LT (TimedEffectRig::peakOf (out[0], 44100, 44100), 1.0e-6f);
}

TEST (DelayTest, PauseLongerThanHalfASecondEmptiesTheRings)
{
    for (const juce::uint32 pause : { 400u, 600u })
    {
        DelayRig rig;
        rig.line (0, DelayProcessor::timeParam).setParamValue (0.125f);
        rig.burst (5000, 5120);
        // The rig's clock is moved by hand, so the pause costs no real time.
        rig.clock.advance (pause);
        const auto out = rig.runSilence (11025 + 5000);
        // The burst began 5120 samples before this run, so its echo is due at 11025 - 5120 = 5905.
        const float echo = levelAt (out[0], 11025 - 5120);
        if (pause > DelayProcessor::gapMs)
            EXPECT_LT (echo, 1.0e-6f) << pause;
        else
            EXPECT_NEAR (echo, echoLevel, 0.02f) << pause;
    }
}

TEST (DelayTest, ScenesKeepBothFiltersAndTakeTheOldMix)
{
    DelayRig rig;
    juce::ValueTree scene ("scene");
    rig.delay().saveScene (scene);
    for (const char* name : { "filter0", "filter1" })
        EXPECT_TRUE (scene.getChildWithName (name).getChildWithName ("AutoFilter").isValid()) << name;

    // The second filter's scene brings its own band-pass frequency back.
    auto freqOf = [&] (int n) { return rig.delay().getLine (n).filter.getControlParameter (AutoFilterProcessor::freqIndex)->getPlainValue(); };
    rig.line (1, DelayProcessor::sweepParam).setParamValue (500.0f);
    rig.delay().loadScene (scene);
    // Member units load on their own load/save worker.
    EXPECT_TRUE (rondivo::test::pumpUntil ([&] { return std::abs (freqOf (1) - 18000.0f) < 1.0f; }));
    EXPECT_NEAR (freqOf (0), (float) toneHz, 1.0f);

    juce::ValueTree old ("scene");
    juce::ValueTree mix ("Mix");
    mix.setProperty ("value", 50.0, nullptr);
    old.appendChild (mix, nullptr);
    rig.delay().loadScene (old);
    EXPECT_FLOAT_EQ (rig.param (DelayProcessor::wetIndex).getValue(), 0.5f);
    // Loading writes the converted value into the tree passed in, so the caller's scene is changed
    // too.
    EXPECT_FLOAT_EQ ((float) (double) old.getChildWithName ("wet").getProperty ("value"), rig.param (DelayProcessor::wetIndex).getPlainValue());
    EXPECT_FLOAT_EQ (rig.unit->mixParam.getValue(), 1.0f);
}

TEST (DelayTest, BadInputNeverReachesTheRingsOrTheOutput)
{
    DelayRig rig;
    rig.line (0, DelayProcessor::timeParam).setParamValue (0.125f);
    // With this much feedback, a NaN that got into a ring would keep coming round.
    rig.line (0, DelayProcessor::feedbackParam).setParamValue (90.0f);

    // A bad sample in either channel has to silence both.
    for (int channel : { 0, 1 })
    {
        const auto poisoned = rig.run (512, [channel] (int c, int i) { return c == channel && i == 100 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; });
        EXPECT_EQ (TimedEffectRig::peakOf (poisoned[0], 0, 512), 0.0f);
        EXPECT_EQ (TimedEffectRig::peakOf (poisoned[1], 0, 512), 0.0f);
        const auto next = rig.burst (512, 512);
        // The echo is not due for 11025 samples, so this is the faint dry tone: the unit plays
        // again in the very next block.
        EXPECT_GT (TimedEffectRig::peakOf (next[0], 0, 512), 0.0f);
    }

    // Empty blocks, odd channel counts, extreme tempi and a "Hz" time of 0 stay finite.
    juce::AudioBuffer<float> empty (2, 0);
    rig.process (empty);
    for (double bpm : { 0.0, 1.0, 999.0 })
    {
        rig.bpm = bpm;
        for (int channels : { 4, 1, 2 })
        {
            const auto out = rig.run (2048, TimedEffectRig::toneBurst (toneHz, hostRate, 2048, -1), 300, channels);
            for (const auto& ch : out)
                for (float x : ch)
                    ASSERT_TRUE (std::isfinite (x));
        }
    }
    auto& time = rig.line (0, DelayProcessor::timeParam);
    time.pvo->activeType = QuantizeType::unquantised;
    time.pvo->units = "Hz";
    time.setParamValue (time.pvo->getFullRange().start);
    rig.line (0, DelayProcessor::offsetParam).setParamValue (1.0f);
    // At 1 bpm a four-beat measure lasts 240 s, over ten million samples, so the time asked for is
    // extreme.
    rig.bpm = 1.0;
    const auto slow = rig.burst (4096, 44100);
    for (float x : slow[0])
        ASSERT_TRUE (std::isfinite (x));
}

TEST (DelayTest, BlownUpOutputClearsEverything)
{
    DelayRig rig;
    rig.param (DelayProcessor::dryIndex).setParamValue (0.0f);
    // The first block fades the dry signal in (RMS 46); the second is blown up.
    const auto out = rig.run (1024, [] (int, int) { return 80.0f; });
    // A linear fade up to 80 has an RMS of 80 / √3, about 46, and passes; the second block holds a
    // steady 80 and is silenced.
    EXPECT_EQ (TimedEffectRig::peakOf (out[0], 512, 512), 0.0f);
    EXPECT_EQ (rig.delay().getLine (0).ring.getMagnitude (0, rig.delay().getRingLength()), 0.0f);
}

TEST (DelayTest, RatesAndBlockSizesAllocateNothingAfterTheFirstBlock)
{
    for (double sampleRate : { 8000.0, 192000.0, 44100.0 })
    {
        DelayRig rig (sampleRate, 512);
        rig.line (0, DelayProcessor::lfoAmtParam).setParamValue (100.0f);
        // The first block may still allocate, so it runs before the counted ones.
        rig.runSilence (512);

        EXPECT_EQ (rig.runOddBlocks (std::numeric_limits<float>::quiet_NaN()), 0u) << sampleRate;
    }
}
