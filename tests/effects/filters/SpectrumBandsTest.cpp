#include "effects/filters/FFTProcessor.h"
#include "effects/filters/SpectrumBands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void feedTone (FFTProcessor& analyser, double hz, double rate, int samples)
{
    juce::AudioBuffer<float> block (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto x = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        block.setSample (0, i, x);
        block.setSample (1, i, x);
    }
    juce::MidiBuffer midi;
    analyser.processBlock (block, midi);
}
} // namespace

TEST (SpectrumBandsTest, PointsFollowTheViewWidthAndSpanTheAudibleRange)
{
    struct Case { int width, points; };
    for (auto c : { Case { 300, 128 }, Case { 301, 256 }, Case { 640, 256 }, Case { 641, 512 }, Case { 0, 128 } })
        EXPECT_EQ (SpectrumBands::pointsForWidth (c.width), c.points) << c.width;
    EXPECT_NEAR (SpectrumBands::bandEdge (0, 256), 20.0, 0.01);
    EXPECT_NEAR (SpectrumBands::bandEdge (256, 256), 20000.0, 1.0);
}

TEST (SpectrumBandsTest, AnalysisFindsAToneAndRunsOnlyWhileSamplesWait)
{
    struct Case { double rate; int size; };
    for (auto c : { Case { 44100.0, 8192 }, Case { 96000.0, 16384 }, Case { 192000.0, 32768 } })
    {
        FFTProcessor analyser;
        analyser.setPlayHead (&analyser.sharedData->playHead);
        analyser.prepareToPlay (c.rate, 512);
        ASSERT_EQ (analyser.fftSize, c.size);

        constexpr int points = 256;
        EXPECT_FALSE (SpectrumBands::analyse (analyser, points)); // nothing waits yet

        feedTone (analyser, 1000.0, c.rate, c.size); // a block queues its last N - 1 samples
        feedTone (analyser, 1000.0, c.rate, c.size);
        ASSERT_TRUE (SpectrumBands::analyse (analyser, points));
        int peak = 0;
        for (int i = 0; i < points; ++i)
            if (analyser.magnitudes[(size_t) i] > analyser.magnitudes[(size_t) peak])
                peak = i;
        // The triangle is centred on each band's lower edge: the tone peaks where that edge meets it.
        EXPECT_NEAR (SpectrumBands::bandEdge (peak, points), 1000.0, 40.0) << c.rate;
        EXPECT_EQ (analyser.sampleQueue.getNumReady(), c.size - 2); // one whole frame was read

        // Fewer than a frame waiting: the previous frame is analysed again, the queue kept.
        const auto before = analyser.magnitudes;
        EXPECT_TRUE (SpectrumBands::analyse (analyser, points));
        EXPECT_EQ (analyser.magnitudes, before);
        EXPECT_EQ (analyser.sampleQueue.getNumReady(), c.size - 2);
    }
}

TEST (SpectrumBandsTest, BandsWithoutBinsKeepTheirValue)
{
    // At 64 points per frame the lowest bands fall between bins.
    juce::Array<std::complex<float>> spectrum;
    spectrum.resize (64);
    for (auto& bin : spectrum)
        bin = { 1.0f, 0.0f };
    std::vector<float> magnitudes (128, -1.0f);
    SpectrumBands::sumBands (spectrum, 64, 48000.0, 128, magnitudes);
    EXPECT_EQ (magnitudes[0], -1.0f);
    EXPECT_GT (magnitudes[127], 0.0f);
}
