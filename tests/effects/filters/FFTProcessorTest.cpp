/*
 * Checks the spectrum analyser on four points: how its transform size is chosen, which samples
 * reach its queue, where a tone lands in the spectrum, and what a switched-off unit still does.
 * The tests call the unit directly and read its public members. Audio goes through feed into
 * processBlock, which fills the queue and updates the signal flag and the block time; those tests
 * set the play head and prepare the unit first.
 */
#include "effects/filters/FFTProcessor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void feed (FFTProcessor& analyser, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    analyser.processBlock (block, midi);
}
} // namespace

TEST (FFTProcessorTest, ResolutionRoundsUpToAPowerOfTwo)
{
    FFTProcessor analyser;
    EXPECT_EQ (analyser.fftSize, FFTProcessor::initialSize);
    EXPECT_EQ (analyser.getName(), "FFT Processor");

    struct Case { int asked, size; };
    for (auto c : { Case { 1, 1 }, Case { 2, 2 }, Case { 3, 4 }, Case { 5, 8 }, Case { 64, 64 }, Case { 4410, 8192 } })
    {
        // A size that is already a power of two stays, as 64 does, and others go up: 4410 becomes
        // 8192. The window, the work buffer and the queue must follow each call, the last two at
        // twice the size.
        analyser.setResolution (c.asked);
        EXPECT_EQ (analyser.fftSize, c.size) << c.asked;
        EXPECT_EQ ((int) analyser.window.size(), c.size);
        EXPECT_EQ ((int) analyser.fftWork.size(), 2 * c.size);
        EXPECT_EQ (analyser.sampleQueue.getTotalSize(), 2 * c.size);
    }

    // Periodic Hann: starts at 0, peaks at N / 2, the last coefficient is not 0.
    analyser.setResolution (64);
    EXPECT_FLOAT_EQ (analyser.window[0], 0.0f);
    EXPECT_FLOAT_EQ (analyser.window[32], 1.0f);
    EXPECT_GT (analyser.window[63], 0.0f);

    // Preparing sizes the analysis to a tenth of a second.
    analyser.setPlayHead (&analyser.sharedData->playHead);
    // A tenth of 96000 is 9600 samples, which rounds up to 16384.
    analyser.prepareToPlay (96000.0, 512);
    EXPECT_EQ (analyser.fftSize, 16384);
}

TEST (FFTProcessorTest, QueuesTheNewestLeftSamplesAndLeavesTheAudioAlone)
{
    FFTProcessor analyser;
    analyser.setPlayHead (&analyser.sharedData->playHead);
    analyser.prepareToPlay (44100.0, 10000);
    ASSERT_EQ (analyser.fftSize, 8192);

    juce::AudioBuffer<float> block (2, 10000);
    for (int i = 0; i < 10000; ++i)
    {
        // The left ramp gives each sample its own value, so the first one read back tells its
        // position: 10000 - 8191 = 1809, or 0.1809. The right channel holds a constant 0.25, which
        // would show up if it were mixed in.
        block.setSample (0, i, (float) i / 10000.0f);
        block.setSample (1, i, 0.25f);
    }
    const juce::AudioBuffer<float> before (block);
    feed (analyser, block);

    EXPECT_EQ (analyser.sampleQueue.getNumReady(), 8191);
    float first = 0.0f;
    analyser.sampleQueue.readFrom (&first, 1);
    EXPECT_FLOAT_EQ (first, (float) (10000 - 8191) / 10000.0f);
    EXPECT_TRUE (analyser.signalPresent.load());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 10000; i += 997)
            ASSERT_EQ (block.getSample (c, i), before.getSample (c, i));

    juce::AudioBuffer<float> silent (2, 512);
    silent.clear();
    feed (analyser, silent);
    EXPECT_FALSE (analyser.signalPresent.load());
}

TEST (FFTProcessorTest, TransformFindsATonesBin)
{
    FFTProcessor analyser;
    analyser.setResolution (64);
    std::vector<float> frame (64);
    // Eight whole cycles fit the 64 samples, so the energy belongs in bin 8.
    for (int i = 0; i < 64; ++i)
        frame[(size_t) i] = std::sin (juce::MathConstants<float>::twoPi * 8.0f * (float) i / 64.0f);

    juce::Array<std::complex<float>> out;
    out.resize (64);
    analyser.calculateFFT (frame.data(), out, true);

    int peak = 0;
    // Bins 0 to 32 cover DC to Nyquist; for a real input the ones above mirror them.
    for (int j = 0; j <= 32; ++j)
        if (std::abs (out[j]) > std::abs (out[peak]))
            peak = j;
    EXPECT_EQ (peak, 8);
}

TEST (FFTProcessorTest, DisabledAnalyserStopsStampingAndQueueing)
{
    FFTProcessor analyser;
    analyser.setPlayHead (&analyser.sharedData->playHead);
    analyser.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    feed (analyser, block);
    EXPECT_FALSE (analyser.signalPresent.load()); // silence still stamps the time
    const auto stamped = analyser.lastBlockTime.load();
    EXPECT_NE (stamped, 0u);
    EXPECT_EQ (analyser.sampleQueue.getNumReady(), 512);

    analyser.enabledParam.setParamValue (0.0f);
    // The pause lets the clock move on, so that a new stamp would differ from the old one.
    juce::Thread::sleep (5);
    block.setSample (0, 0, 1.0f);
    feed (analyser, block);
    EXPECT_EQ (analyser.lastBlockTime.load(), stamped);
    EXPECT_EQ (analyser.sampleQueue.getNumReady(), 512);
    EXPECT_EQ (block.getSample (0, 0), 1.0f); // the audio passes as it was
}
