/*
 * Checks a three-band compressor through its parameters, its buffers and the sound it puts out.
 * Most audio tests drive a Started unit through stream, whose first callback fills each block and
 * whose optional second one reads the processed result. Ratio 0 is the no-compression setting,
 * which gives the flatness test its neutral unit and the compression test its reference level. The
 * parameter and state tests look at the member bands directly, to show that the outer parameters
 * really reach them. The last test calls processBlock itself, so that it can choose block sizes
 * and channel counts freely.
 */
#include "effects/dynamics/MBandCompressorProcessor.h"

#include "effects/dynamics/DynamicsTestHelpers.h"
#include "support/TestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using rondivo::test::fillSine;
using rondivo::test::LevelMeter;
using rondivo::test::toDb;
using Started = rondivo::test::StartedUnit<MBandCompressorProcessor>;
using P = CompressorProcessor;
using MB = MBandCompressorProcessor;

namespace
{
// Reaches the same slot in each band by stepping one whole group at a time from the low threshold,
// so it relies on the three groups having equal length and order.
void setAllRatios (MBandCompressorProcessor& unit, float ratio)
{
    for (int band = 0; band < 3; ++band)
        unit.getControlParameter (MB::loThresholdIndex + band * MB::bandGroupSize + MB::ratioOffset)->setParamValue (ratio);
}

/** Runs silence long enough for every band's gain ramps to settle. */
void settle (Started& s)
{
    s.stream (0.6, 2, [] (auto& b, auto) { b.clear(); });
}

/** Magnitude response (dB) of the unit from an impulse, at each FFT bin of 2^order points. */
std::vector<float> impulseResponseDb (Started& s, int order)
{
    // Order 16 gives 65536 points. The array holds twice that because JUCE's frequency-only
    // transform works in place and needs 2 * size floats.
    const int size = 1 << order;
    std::vector<float> fft ((size_t) (2 * size), 0.0f);
    bool first = true;
    int written = 0;
    s.stream ((double) size / s.rate, 2,
              [&] (auto& b, auto) {
                  // Clearing each block and setting sample 0 of the first one alone makes a single
                  // unit impulse; everything after it is the unit's own tail.
                  b.clear();
                  if (first)
                      for (int c = 0; c < 2; ++c)
                          b.setSample (c, 0, 1.0f);
                  first = false;
              },
              [&] (const auto& b, auto) {
                  // The bound keeps the capture to the size points the transform takes as input,
                  // even if the last block runs past them.
                  for (int i = 0; i < b.getNumSamples() && written < size; ++i)
                      fft[(size_t) written++] = b.getSample (0, i);
              });
    juce::dsp::FFT transform (order);
    transform.performFrequencyOnlyForwardTransform (fft.data());
    std::vector<float> db ((size_t) size / 2);
    // A unit impulse has magnitude 1 in every bin, so the transform needs no scaling: 0 dB means
    // the unit left that frequency's level alone. Bin k lies at k * rate / size Hz, and a delay
    // would change only the phase, which is dropped here.
    for (size_t k = 0; k < db.size(); ++k)
        db[k] = toDb (fft[k]);
    return db;
}
} // namespace

TEST (MBandCompressorProcessor, ExposesTwentySevenLinkedParametersWithIdsOfTheirOwn)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (3));
    auto* unit = dynamic_cast<MBandCompressorProcessor*> (made.get());
    // A failed cast has to end the test here, since everything below dereferences unit. The
    // pointer is borrowed; made keeps ownership.
    ASSERT_NE (unit, nullptr);
    EXPECT_EQ (unit->getName(), "Multiband Compressor");
    EXPECT_EQ (unit->pluginType, 3);

    // Three mixes plus three bands of eight make 27. The loops below index up to 26, so a wrong
    // count stops the test first.
    ASSERT_EQ (unit->getNumParams(), 27);
    ASSERT_EQ (unit->getParameters().size(), 27);
    const char* names[] { "Lo Mix", "Mid Mix", "Hi Mix" };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (unit->getControlParameter (i)->getName (100), names[i]);
        // Comparing the addresses behind pvo, not the values, shows that all three mixes stand on
        // the crossover's one parameter; equal values could be a coincidence of defaults.
        EXPECT_EQ (unit->getControlParameter (i)->pvo.get(), unit->crossover.getControlParameter (0)->pvo.get());
    }

    const char* group[] { "Threshold", "Ratio", "Attack", "Release", "Lookahead", "Window", "Gain", "Knee" };
    // Entry k must name the member compressor's index for group[k], as the two arrays are walked
    // together.
    const int sources[] { P::thresholdIndex, P::ratioIndex, P::attackIndex, P::releaseIndex,
                          P::lookaheadIndex, P::windowIndex, P::postGainIndex, P::kneeIndex };
    const std::pair<const char*, CompressorProcessor*> bands[] { { "Lo", &unit->loBand }, { "Mid", &unit->midBand }, { "Hi", &unit->hiBand } };
    juce::StringArray ids;
    for (int b = 0; b < 3; ++b)
        for (int k = 0; k < 8; ++k)
        {
            // The mixes take 0 to 2, so the high band's knee (b = 2, k = 7) is 3 + 16 + 7 = 26,
            // the last parameter.
            auto* p = unit->getControlParameter (3 + 8 * b + k);
            const auto name = juce::String (bands[b].first) + " " + group[k];
            EXPECT_EQ (p->getName (100), name);
            EXPECT_EQ (p->getParameterID(), name);
            EXPECT_EQ (p->pvo.get(), bands[b].second->getControlParameter (sources[k])->pvo.get()) << name;
            ids.add (p->getParameterID());
        }
    ids.removeDuplicates (false);
    EXPECT_EQ (ids.size(), 24) << "every band parameter keeps a record of its own";

    // One mix value behind three views.
    unit->getControlParameter (MB::hiMixIndex)->setParamValue (40.0f);
    EXPECT_FLOAT_EQ (unit->getControlParameter (MB::loMixIndex)->getPlainValue(), 40.0f);
    EXPECT_FLOAT_EQ (unit->getControlParameter (MB::midMixIndex)->getPlainValue(), 40.0f);

    // Members keep their own defaults and never load a default preset.
    for (auto* band : { &unit->loBand, &unit->midBand, &unit->hiBand })
    {
        EXPECT_FALSE (band->loadDefaultPresetOnStart);
        EXPECT_EQ (band->compressorMode.load(), 0);
        EXPECT_FLOAT_EQ (band->getControlParameter (P::thresholdIndex)->getPlainValue(), -15.0f);
    }
    EXPECT_FALSE (unit->crossover.loadDefaultPresetOnStart);
}

TEST (MBandCompressorProcessor, PreparingAgainAtTheSameBlockSizeKeepsTheWorkBuffers)
{
    // The channel addresses are kept across the second prepare: if the buffers had been allocated
    // anew, they would be likely to differ. After the change to 512 samples a and b may dangle, so
    // only sizes are compared from there on.
    MBandCompressorProcessor unit;
    unit.prepareToPlay (48000.0, 256);
    const float* a = unit.workBufferA.getReadPointer (0);
    const float* b = unit.workBufferB.getReadPointer (1);
    unit.prepareToPlay (48000.0, 256);
    EXPECT_EQ (unit.workBufferA.getReadPointer (0), a);
    EXPECT_EQ (unit.workBufferB.getReadPointer (1), b);
    EXPECT_EQ (unit.workBufferA.getNumChannels(), 2);

    unit.prepareToPlay (48000.0, 512);
    EXPECT_EQ (unit.workBufferA.getNumSamples(), 512);
    EXPECT_EQ (unit.workBufferB.getNumSamples(), 512);
}

TEST (MBandCompressorProcessor, BandsAddBackToTheInputsMagnitudeWhenNothingCompresses)
{
    for (double rate : { 44100.0, 48000.0, 192000.0 })
    {
        Started s (rate, 128);
        // With no band compressing, what remains is the crossover's split and the sum of its
        // bands, which must be level across the audible range. The ramps have to settle before the
        // impulse, or their movement would colour the response.
        setAllRatios (s.unit, 0.0f);
        settle (s);

        // The longer transform at 192 kHz keeps the bins narrow: 192000 / 131072 is about 1.46 Hz,
        // against 2.93 Hz with order 16.
        const int order = rate > 100000.0 ? 17 : 16;
        const auto db = impulseResponseDb (s, order);
        const double binHz = rate / (double) (1 << order);
        float worst = 0.0f;
        // Rounding up at the bottom and down at the top keeps to bins inside 20 Hz to 20 kHz. At
        // 48 kHz a bin is about 0.732 Hz wide, so k runs from 28 to 27306, below the 32768 entries
        // of db.
        for (size_t k = (size_t) std::ceil (20.0 / binHz); k <= (size_t) (20000.0 / binHz); ++k)
            worst = std::max (worst, std::abs (db[k]));
        EXPECT_LT (worst, 0.05f) << rate << " Hz";
    }
}

TEST (MBandCompressorProcessor, ALowToneStaysInTheLowBand)
{
    Started s;
    s.stream (0.5, 2, [&] (auto& b, auto first) { fillSine (b, first, 100.0, 0.5f, s.rate); });
    const float lo = s.unit.loBand.outputLevel.load(), mid = s.unit.midBand.outputLevel.load(), hi = s.unit.hiBand.outputLevel.load();
    EXPECT_GT (lo, 0.05f);
    // A gap of 30 dB means the other bands carry at most about a thirtieth of the low band's
    // level.
    EXPECT_LE (toDb (mid), toDb (lo) - 30.0f) << "mid " << toDb (mid) << " dB, low " << toDb (lo) << " dB";
    EXPECT_LE (toDb (hi), toDb (lo) - 30.0f);
}

TEST (MBandCompressorProcessor, EachBandCompressesOnlyItsOwnRangeAndMixWeighsAgainstTheUncompressedSum)
{
    struct Case { int ratioParam; float mix; bool expectQuieter; };
    // The tone is at 100 Hz, so only the low band's ratio can lower it. The high band's ratio has
    // nothing to act on, and at mix 0 the low band's compression is not heard.
    const Case cases[] {
        { MB::loThresholdIndex + MB::ratioOffset, 100.0f, true },
        { MB::hiThresholdIndex + MB::ratioOffset, 100.0f, false },
        { MB::loThresholdIndex + MB::ratioOffset, 0.0f, false },
    };

    auto levelOf = [] (Started& s) {
        LevelMeter meter;
        // Only blocks starting after the first half second are metered, which leaves the attack
        // and the gain ramps out of the reading.
        s.stream (1.0, 2, [&] (auto& b, auto first) { fillSine (b, first, 100.0, 0.9f, s.rate); },
                  [&] (const auto& b, auto first) { if (first > (juce::int64) (0.5 * s.rate)) meter.add (b, 0); });
        return meter.rms();
    };

    Started reference;
    setAllRatios (reference.unit, 0.0f);
    const double plain = levelOf (reference);
    // A sine of amplitude 0.9 has an RMS of about 0.636, so this confirms that the reference
    // really passes at full level.
    ASSERT_GT (plain, 0.5);

    for (const auto& c : cases)
    {
        Started s;
        setAllRatios (s.unit, 0.0f);
        s.unit.getControlParameter (c.ratioParam)->setParamValue (1.0f);
        // The three mixes share one value, so setting the middle one sets them all.
        s.unit.getControlParameter (MB::midMixIndex)->setParamValue (c.mix);
        const double level = levelOf (s);
        if (c.expectQuieter)
            EXPECT_LT (toDb (level), toDb (plain) - 6.0f) << c.ratioParam;
        else
            EXPECT_NEAR (toDb (level), toDb (plain), 0.1f) << c.ratioParam << " mix " << c.mix;
    }
}

TEST (MBandCompressorProcessor, SaveAndReloadKeepEachBandsOwnThreshold)
{
    MBandCompressorProcessor source;
    // Each threshold differs from the others and from the default of -15, so a swapped or unsaved
    // band would show. The knee is changed in the high band alone, and the low band's must stay at
    // 0.5.
    source.getControlParameter (MB::loThresholdIndex)->setParamValue (-10.0f);
    source.getControlParameter (MB::midThresholdIndex)->setParamValue (-20.0f);
    source.getControlParameter (MB::hiThresholdIndex)->setParamValue (-30.0f);
    source.getControlParameter (MB::hiThresholdIndex + MB::kneeOffset)->setParamValue (0.9f);
    juce::MemoryBlock state;
    source.getStateInformation (state);

    MBandCompressorProcessor target;
    target.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FLOAT_EQ (target.loBand.getControlParameter (P::thresholdIndex)->getPlainValue(), -10.0f);
    EXPECT_FLOAT_EQ (target.midBand.getControlParameter (P::thresholdIndex)->getPlainValue(), -20.0f);
    EXPECT_FLOAT_EQ (target.hiBand.getControlParameter (P::thresholdIndex)->getPlainValue(), -30.0f);
    EXPECT_NEAR (target.hiBand.getControlParameter (P::kneeIndex)->getPlainValue(), 0.9f, 1.0e-5f);
    EXPECT_NEAR (target.loBand.getControlParameter (P::kneeIndex)->getPlainValue(), 0.5f, 1.0e-5f);

    juce::MemoryBlock again;
    target.getStateInformation (again);
    // Saving the reloaded unit must give the same bytes, which also covers parameters not compared
    // one by one.
    EXPECT_EQ (again, state);
}

TEST (MBandCompressorProcessor, OddBlocksAndBadInputNeverAllocateOrLeakNonFiniteSamples)
{
    Started s (48000.0, 128);
    // The unit is prepared for 128 samples, so 4096 is 32 times its block size, while the other
    // two buffers hold a single sample.
    juce::AudioBuffer<float> stereo (2, 4096), mono (1, 1), one (2, 1);
    juce::MidiBuffer midi;
    auto fill = [] (juce::AudioBuffer<float>& b, float v) { for (int c = 0; c < b.getNumChannels(); ++c) juce::FloatVectorOperations::fill (b.getWritePointer (c), v, b.getNumSamples()); };

    fill (stereo, 0.3f);
    // These two calls come before the counter, so that first-use allocations are not counted.
    s.unit.processBlock (stereo, midi);
    fill (mono, 0.3f);
    s.unit.processBlock (mono, midi);

    rondivo::test::ScopedAllocationCounter allocations;
    for (int round = 0; round < 4; ++round)
    {
        // Processing overwrites the buffers, so each round refills them. Round 1 is NaN
        // throughout, round 2 has one infinity in the right channel, and rounds 0 and 3 are
        // finite.
        fill (stereo, round == 1 ? std::numeric_limits<float>::quiet_NaN() : 0.3f);
        if (round == 2)
            stereo.setSample (1, 17, std::numeric_limits<float>::infinity());
        s.unit.processBlock (stereo, midi);
        fill (mono, 0.3f);
        s.unit.processBlock (mono, midi);
        fill (one, 0.3f);
        s.unit.processBlock (one, midi);
    }
    EXPECT_EQ (allocations.count(), 0u);

    // After the bad blocks the unit runs on with finite, non-silent output.
    fill (stereo, 0.0f);
    for (int i = 0; i < 4096; i += 64)
        stereo.setSample (0, i, 0.5f), stereo.setSample (1, i, 0.5f);
    s.unit.processBlock (stereo, midi);
    bool finite = true;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            finite = finite && std::isfinite (stereo.getSample (c, i));
    EXPECT_TRUE (finite);
    // Reading only the second half gives the unit 2048 samples to recover from the earlier blocks.
    EXPECT_GT (stereo.getMagnitude (0, 2048, 2048), 0.01f);
}
