#include "effects/modulation/Vocoder.h"
#include "effects/modulation/VocoderUI.h"

#include "effects/modulation/ModulationRig.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>

using rondivo::test::ModulationRig;
using rondivo::test::signalOf;

namespace
{
constexpr double binWidth = 44100.0 / 512.0;

juce::AudioBuffer<float> sine (int n, double hz, int channels = 2)
{
    return signalOf (channels, n, [=] (int, int i) { return 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / 44100.0); });
}

/** The strongest bin of a Hann-windowed 512-point transform of channel 0 from `from`. */
int strongestBin (const juce::AudioBuffer<float>& b, int from)
{
    constexpr int order = 9, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * n, 0.0f);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = b.getSample (0, from + i) * 0.5f * (1.0f - std::cos (juce::MathConstants<float>::twoPi * i / n));
    fft.performFrequencyOnlyForwardTransform (data.data());
    return (int) (std::max_element (data.begin(), data.begin() + n / 2) - data.begin());
}
} // namespace

TEST (VocoderTest, BinsMoveByTheShiftAndBothChannelsCarryIt)
{
    std::unique_ptr<InternalPlugin> made (InternalPlugin::CreatePluginInstance (28));
    ASSERT_NE (dynamic_cast<Vocoder*> (made.get()), nullptr);
    EXPECT_EQ (made->getName(), "Vocoder");
    EXPECT_EQ (made->getControlParameter (Vocoder::pitchIndex)->getLabel(), "semis");

    struct Case { float semitones; int bin; };
    for (auto c : { Case { 0.0f, 16 }, Case { 12.0f, 32 }, Case { -12.0f, 8 }, Case { 24.0f, 64 } })
    {
        ModulationRig<Vocoder> rig;
        EXPECT_EQ (rig.unit.getFrameSize(), 512);
        EXPECT_EQ (rig.unit.getHop(), 128);
        EXPECT_EQ (rig.unit.getLatencySamples(), 0);
        rig.set (Vocoder::pitchIndex, c.semitones);
        const auto out = rig.run (sine (16384, 16 * binWidth));
        EXPECT_EQ (strongestBin (out, 8192), c.bin) << c.semitones;
        EXPECT_GT (out.getRMSLevel (0, 8192, 4096), 0.05f) << c.semitones;
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
    }
}

TEST (VocoderTest, BlocksShortOfAHopCarryOverAndTheOutputStaysWhole)
{
    // Prepared for 441: the output lags one hop, and is otherwise the same stream a
    // 512-sample host gets, sample for sample.
    ModulationRig<Vocoder> whole;
    ModulationRig<Vocoder> odd (441);
    EXPECT_EQ (odd.unit.getFrameSize(), 512);
    EXPECT_EQ (odd.unit.getLatencySamples(), 128);
    for (auto* rig : { &whole, &odd })
        rig->set (Vocoder::pitchIndex, 12.0f);

    const auto signal = sine (441 * 40, 16 * binWidth);
    const auto a = whole.run (signal, 512);
    const auto b = odd.run (signal, 441);
    for (int i = 128; i < signal.getNumSamples(); ++i)
        ASSERT_EQ (b.getSample (0, i), a.getSample (0, i - 128)) << i;
    EXPECT_GT (b.getRMSLevel (0, 8192, 4096), 0.05f);

    // Silence in, silence out, once the last sound has left the frame.
    odd.runSilence (4096, 441);
    auto quiet = sine (441, 100.0);
    quiet.clear();
    odd.process (quiet);
    EXPECT_EQ (quiet.getMagnitude (0, 441), 0.0f);
}

TEST (VocoderTest, BadInputAndOddBlocksAllocateNothingAndStayFinite)
{
    ModulationRig<Vocoder> rig;
    rig.set (Vocoder::pitchIndex, 24.0f);
    rig.run (sine (4096, 1000.0));

    auto bad = sine (512, 1000.0);
    bad.setSample (0, 10, std::nanf (""));
    rig.process (bad);
    EXPECT_EQ (bad.getMagnitude (0, 512), 0.0f);

    rondivo::test::ScopedAllocationCounter allocations;
    for (auto [channels, n] : { std::pair { 2, 0 }, { 2, 1 }, { 2, 441 }, { 2, 4096 }, { 4, 512 }, { 1, 300 } })
    {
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
    EXPECT_TRUE (ui->sliders[Vocoder::mixIndex]->getBounds().isEmpty());
}
