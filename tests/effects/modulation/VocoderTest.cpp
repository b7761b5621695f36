/*
 * Checks a pitch-shifting vocoder that works in overlapping frames: where a sine's energy lands
 * after a shift, whether block sizes affect the output, whether the reported latency is the real
 * delay, how it takes bad input and odd blocks, and how the editor is laid out. The unit keeps
 * sound between calls, so the tests compare runs only between freshly built rigs with the pitch
 * set before any audio. Streams are cut up by giving the unit views into one buffer, which it
 * overwrites in place; a block size of 0 in the lists stands for a repeating row of mixed sizes.
 */
#include "effects/modulation/Vocoder.h"
#include "effects/modulation/VocoderUI.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
#include <vector>

using rondivo::test::ModulationRig;
using rondivo::test::signalOf;

namespace
{
// Width in Hz of one bin of a 512-point transform at 44100 Hz, about 86.13. A sine at a whole
// multiple of it falls on the middle of a bin, so its strongest bin is unambiguous.
constexpr double binWidth = 44100.0 / 512.0;

juce::AudioBuffer<float> sine (int n, double hz, int channels = 2)
{
    return signalOf (channels, n, [=] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0); });
}

/** The strongest bin of a Hann-windowed 512-point transform of channel 0 from `from`. */
int strongestBin (const juce::AudioBuffer<float>& b, int from)
{
    // The order is the power of two, so n is 512. The caller must supply at least that many
    // samples after `from`.
    constexpr int order = 9, n = 1 << order;
    juce::dsp::FFT fft (order);
    // The JUCE transform works in place and needs twice as many floats as there are points.
    std::vector<float> data (2 * n, 0.0f);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = b.getSample (0, from + i) * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * i / n));
    fft.performFrequencyOnlyForwardTransform (data.data());
    // For real input the upper half of the spectrum mirrors the lower one, so the search covers
    // the first 256 bins only.
    return (int) (std::max_element (data.begin(), data.begin() + n / 2) - data.begin());
}
} // namespace

TEST (VocoderTest, BinsMoveByTheShiftAndBothChannelsCarryIt)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (28));
    ASSERT_NE (dynamic_cast<Vocoder*> (made.get()), nullptr);
    EXPECT_EQ (made->getName(), "Vocoder");
    EXPECT_EQ (made->getControlParameter (Vocoder::pitchIndex)->getLabel(), "semis");

    // Each octave doubles or halves the frequency: from bin 16, +12 semitones gives 16 * 2 = 32,
    // -12 gives 8 and +24 gives 16 * 4 = 64.
    struct Case { float semitones; int bin; };
    for (auto c : { Case { 0.0f, 16 }, Case { 12.0f, 32 }, Case { -12.0f, 8 }, Case { 24.0f, 64 } })
    {
        ModulationRig<Vocoder> rig;
        EXPECT_EQ (rig.unit.getFrameSize(), 512);
        EXPECT_EQ (rig.unit.getHop(), 128);
        EXPECT_EQ (rig.unit.getLatencySamples(), 255);
        rig.set (Vocoder::pitchIndex, c.semitones);
        const auto out = rig.run (sine (16384, 16 * binWidth));
        // The reading starts at 8192, long after the 255 samples of latency and the first partly
        // filled frames, so only the settled tone is measured.
        EXPECT_EQ (strongestBin (out, 8192), c.bin) << c.semitones;
        // The strongest bin of near silence would mean little, so the level is checked as well.
        EXPECT_GT (out.getRMSLevel (0, 8192, 4096), 0.05f) << c.semitones;
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
    }
}

TEST (VocoderTest, TheOutputDoesNotDependOnHowTheHostCutsItsBlocks)
{
    // Whatever sizes the blocks have, the same input gives the same output, lagging by the
    // latency reported: prepared for 512 and run at 512, or at any other cut of the stream.
    const auto signal = sine (441 * 40, 1378.0);
    struct Prepared { int size, latency; };
    // 441 is not a power of two, yet it has to give the same frame of 512 and the same latency as
    // a block of 512.
    for (auto prepared : { Prepared { 512, 255 }, Prepared { 441, 255 } })
    {
        ModulationRig<Vocoder> reference (prepared.size);
        EXPECT_EQ (reference.unit.getFrameSize(), 512);
        EXPECT_EQ (reference.unit.getLatencySamples(), prepared.latency);
        reference.set (Vocoder::pitchIndex, 12.0f);
        const auto expected = reference.run (signal, prepared.size);
        // If the reference were silent, any silent result would match it, so the test stops here
        // in that case.
        ASSERT_GT (expected.getRMSLevel (0, 8192, 4096), 0.05f);

        // The row adds up to 2232 samples and repeats about eight times over the signal. Its
        // length is no multiple of the hop of 128, so block edges keep falling at new places
        // within a hop.
        const std::vector<int> mixed { 1, 300, 2, 511, 37, 128, 129, 7, 441, 64, 512, 100 };
        // 1000 and 4096 are longer than the prepared size, so the unit must also take blocks
        // larger than it was told to expect.
        for (int blockSize : { 1, 2, 37, 100, 441, 512, 1000, 4096, 0 })
        {
            ModulationRig<Vocoder> rig (prepared.size);
            rig.set (Vocoder::pitchIndex, 12.0f);
            EXPECT_EQ (rig.unit.getLatencySamples(), prepared.latency);
            juce::AudioBuffer<float> out (signal);
            for (int start = 0, k = 0; start < out.getNumSamples(); ++k)
            {
                const int wanted = blockSize > 0 ? blockSize : mixed[(size_t) k % mixed.size()];
                // The last block is cut to what is left: 17640 samples in blocks of 1000 end with
                // one of 640.
                const int n = juce::jmin (wanted, out.getNumSamples() - start);
                // This buffer only refers to the samples of `out` from `start` on and copies
                // nothing, so processing it changes `out` directly.
                juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
                rig.process (block);
                start += n;
            }
            // Only the largest difference and its place are kept, which gives one message per
            // block size instead of one per sample. `where` stays -1 if there is no difference at
            // all.
            float worst = 0.0f;
            int where = -1;
            for (int i = 0; i < out.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    if (const float d = std::abs (out.getSample (c, i) - expected.getSample (c, i)); d > worst)
                        worst = d, where = i;
            EXPECT_LE (worst, 1.0e-6f) << "prepared " << prepared.size << ", blocks " << blockSize << ", at " << where;
        }
    }

    // Silence in, silence out, once the last sound has left the frame.
    ModulationRig<Vocoder> odd (441);
    odd.run (signal, 441);
    // 4096 samples are eight frames of 512, enough to push the last of the sine out. The block
    // after that must be exactly zero, not just quiet.
    odd.runSilence (4096, 441);
    auto quiet = sine (441, 100.0);
    quiet.clear();
    odd.process (quiet);
    EXPECT_EQ (quiet.getMagnitude (0, 441), 0.0f);
}

TEST (VocoderTest, TheLatencyReportedIsTheDelayAnImpulseMeetsAtEveryBlockSize)
{
    // Unshifted, an impulse comes out at its loudest exactly the reported latency later, and a
    // steady noise lines up best with itself that far back: a host that makes up the reported
    // latency puts the unit's sound back in time with everything else.
    for (int prepared : { 128, 441, 512, 1024 })
    {
        int reported = -1;
        for (int blockSize : { prepared, 1, 37, 100, 1000, 0 })
        {
            ModulationRig<Vocoder> rig (prepared);
            rig.set (Vocoder::pitchIndex, 0.0f);
            const int hop = rig.unit.getHop();
            // The first rig of each prepared size sets the value that the rigs for the other block
            // sizes must repeat: latency may depend on the preparation but not on the blocks that
            // follow.
            if (reported < 0)
                reported = rig.unit.getLatencySamples();
            EXPECT_EQ (rig.unit.getLatencySamples(), reported) << prepared << " " << blockSize;
            // With a hop of 128 this is 2 * 128 - 1 = 255.
            EXPECT_EQ (reported, 2 * hop - 1) << prepared;

            // Impulses a few frames apart, each at another place within its hop.
            const int spacing = 4 * rig.unit.getFrameSize();
            // For a frame of 512 and a hop of 128 the spacing is 2048 and the impulses sit at
            // 2048, 4097, 6208 and 8319: at the start of a hop, one sample in, in the middle and
            // on its last sample. A delay that varied with the place in the hop would show up as
            // differing lags.
            const int offsets[] { 0, 1, hop / 2, hop - 1 };
            const int total = (int) std::size (offsets) * spacing + spacing;
            juce::AudioBuffer<float> signal (2, total);
            signal.clear();
            for (int k = 0; k < (int) std::size (offsets); ++k)
                for (int c = 0; c < 2; ++c)
                    signal.setSample (c, spacing * (k + 1) + offsets[k], 1.0f);

            const std::vector<int> mixed { 1, 300, 2, 511, 37, 128, 129, 7, 441, 64, 512, 100 };
            juce::AudioBuffer<float> out (signal);
            for (int start = 0, k = 0; start < total; ++k)
            {
                const int wanted = blockSize > 0 ? blockSize : mixed[(size_t) k % mixed.size()];
                const int n = juce::jmin (wanted, total - start);
                juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, n);
                rig.process (block);
                start += n;
            }
            for (int k = 0; k < (int) std::size (offsets); ++k)
            {
                const int at = spacing * (k + 1) + offsets[k];
                // The search starts at the impulse itself and moves on only for a strictly louder
                // sample, so the earliest of equal peaks wins.
                int loudest = at;
                for (int i = at; i < at + spacing; ++i)
                    if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, loudest)))
                        loudest = i;
                // In a silent output `loudest` would never move, so the peak must have a real
                // level before its lag means anything.
                EXPECT_GT (std::abs (out.getSample (0, loudest)), 0.1f) << prepared << " " << blockSize;
                EXPECT_EQ (loudest - at, reported) << "prepared " << prepared << ", blocks " << blockSize << ", offset " << offsets[k];
            }
        }

        // Noise against itself: the cross-correlation peaks at the reported delay.
        ModulationRig<Vocoder> rig (prepared);
        // Seeding with the prepared size makes the noise the same on each run, so a failure can be
        // repeated.
        juce::Random random (prepared);
        const int total = 48 * rig.unit.getFrameSize();
        // Only channel 0 draws random numbers; the loop below copies them to channel 1, so both
        // channels carry the same noise.
        auto noise = signalOf (2, total, [&] (int c, int) { return c == 0 ? random.nextFloat() - 0.5f : 0.0f; });
        for (int i = 0; i < total; ++i)
            noise.setSample (1, i, noise.getSample (0, i));
        const auto out = rig.run (noise, prepared);
        // Skipping the first four frames keeps the start of the stream out of the sum.
        const int from = 4 * rig.unit.getFrameSize();
        int best = -1;
        double bestSum = 0.0;
        // Each lag pairs input sample i with output sample i + lag. Noise resembles itself only
        // when aligned, so the sum peaks at the true delay; for a frame of 512 the lags tried are
        // 0 to 1023, well past the expected 255.
        for (int lag = 0; lag < 2 * rig.unit.getFrameSize(); ++lag)
        {
            double sum = 0.0;
            for (int i = from; i + lag < total; ++i)
                sum += (double) noise.getSample (0, i) * out.getSample (0, i + lag);
            if (sum > bestSum)
                bestSum = sum, best = lag;
        }
        EXPECT_EQ (best, reported) << prepared;
    }
}

TEST (VocoderTest, BadInputAndOddBlocksAllocateNothingAndStayFinite)
{
    ModulationRig<Vocoder> rig;
    rig.set (Vocoder::pitchIndex, 24.0f);
    rig.run (sine (4096, 1000.0));

    auto bad = sine (512, 1000.0);
    bad.setSample (0, 10, std::nanf (""));
    rig.process (bad);
    // The NaN is in channel 0 only, but both channels of the block have to come out silent.
    EXPECT_EQ (bad.getMagnitude (0, 512), 0.0f);

    rondivo::test::ScopedAllocationCounter allocations;
    // The pairs are channel count and length: an empty block, a single sample, an odd length, one
    // of eight frames, four channels and mono, all sent to the same rig without preparing it
    // again.
    for (auto [channels, n] : { std::pair { 2, 0 }, { 2, 1 }, { 2, 441 }, { 2, 4096 }, { 4, 512 }, { 1, 300 } })
    {
        // The storage has at least one sample so that its channel pointers are usable even for the
        // empty case; the view below then has the true length n.
        juce::AudioBuffer<float> block (channels, juce::jmax (1, n));
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (c, i, 0.3f * std::sin (0.05f * (float) i));
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, 0, n);
        rig.process (view);
        if (n > 0)
            EXPECT_TRUE (std::isfinite (view.getMagnitude (0, n))) << channels << " " << n;
    }
    EXPECT_EQ (allocations.count(), 0u);
    // A value below the range is held at its lower end, so -30 reads back as -24.
    rig.set (Vocoder::pitchIndex, -30.0f);
    EXPECT_FLOAT_EQ (rig.param (Vocoder::pitchIndex).getPlainValue(), -24.0f);
}

TEST (VocoderTest, TheEditorPlacesThePitchKnob)
{
    ModulationRig<Vocoder> rig;
    std::unique_ptr<juce::Component> editor (rig.unit.createNativeUI());
    auto* ui = dynamic_cast<VocoderUI*> (editor.get());
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (ui->getBounds(), juce::Rectangle<int> (0, 0, 400, 200));
    EXPECT_EQ (ui->sliders[Vocoder::pitchIndex]->getBounds(), juce::Rectangle<int> (10, 10, 80, 80));
    // The mix slider exists among the sliders but is given no area in this editor.
    EXPECT_TRUE (ui->sliders[Vocoder::mixIndex]->getBounds().isEmpty());
}
