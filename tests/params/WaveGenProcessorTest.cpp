/*
 * Runs a WaveGenProcessor against the sample rate and play head position held in MySharedData, and
 * checks its rate, its output and its scene record. The fixture changes that shared state, so it
 * notes the rate and position first and puts them back afterwards. Rates are checked through
 * calculateAngleDelta and getRateHz, sound through processBlock_internal and processInternal, and
 * the record by loading it into a second processor.
 */
#include "params/WaveGenProcessor.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct StubPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return PositionInfo {}; }
};

struct WaveGenFixture : ::testing::Test
{
    // The order of members matters: the saved rate and position are read from shared, so it comes
    // first, and playHead outlives lfo, which is handed its address.
    juce::SharedResourcePointer<MySharedData> shared;
    StubPlayHead playHead;
    WaveGenProcessor lfo;
    const double savedRate = shared->getSampleRate();
    const CustomPlayHead::PositionInfo savedPosition = shared->playHead.getStoredPosition();

    ~WaveGenFixture() override
    {
        shared->setSampleRateAndBlockSize (savedRate, 512);
        shared->playHead.setPosition (savedPosition);
    }

    void at (double bpm, int numerator)
    {
        auto p = CustomPlayHead::defaultPosition();
        p.setBpm (bpm);
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, 4 });
        shared->playHead.setPosition (p);
    }

    MidiParam& freq() { return *lfo.getControlParameter (WaveGenProcessor::freqIndex); }
};
} // namespace

TEST_F (WaveGenFixture, ParametersAndRates)
{
    EXPECT_EQ (lfo.getName(), "LFO");
    const char* shown[] { "Freq", "Amp", "Skew", "Phase", "Tone", "Tone Depth", "Pitch Offset" };
    ASSERT_EQ (lfo.getNumParams(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (lfo.getControlParameter (i)->getName (100), shown[i]);

    shared->setSampleRateAndBlockSize (44100.0, 512);
    const float before = lfo.generator.angleDelta;
    lfo.calculateAngleDelta(); // no play head yet: nothing happens
    EXPECT_EQ (lfo.generator.angleDelta, before);

    lfo.setPlayHead (&playHead);
    lfo.calculateAngleDelta();
    // One turn per second at 44100 Hz is 2 pi / 44100, about 1.42476e-4 radians per sample.
    EXPECT_NEAR (lfo.generator.angleDelta, 1.4247585e-4f, 1e-9f); // 1 Hz

    // Rates in measures follow the host tempo and time signature.
    freq().getSharedValue()->setBeatQuant (BeatQuantizations::Beat (1));
    // At 120 bpm a beat lasts 0.5 s. A 4/4 measure takes 2 s, giving 0.5 Hz, half of one gives 1
    // Hz, and three beats take 1.5 s, giving 2/3 Hz.
    struct Case { double bpm; int numerator; float measures; double hz; };
    for (auto c : { Case { 120.0, 4, 1.0f, 0.5 }, Case { 120.0, 4, 0.5f, 1.0 }, Case { 120.0, 3, 1.0f, 2.0 / 3.0 } })
    {
        at (c.bpm, c.numerator);
        freq().getSharedValue()->value = c.measures;
        EXPECT_NEAR (lfo.getRateHz(), c.hz, 1e-9) << c.bpm << " " << c.numerator << " " << c.measures;
    }
}

TEST_F (WaveGenFixture, RendersTheWaveAndSilenceAboveNyquist)
{
    shared->setSampleRateAndBlockSize (48000.0, 256);
    lfo.setPlayHead (&playHead);
    lfo.prepareToPlay (48000.0, 256);
    freq().setParamValue (10.0f);
    rondivo::test::pumpMessages (30);

    juce::AudioBuffer<float> block (2, 1000); // longer than prepared: rendered in pieces
    juce::MidiBuffer midi;
    lfo.processBlock_internal (block, midi);
    EXPECT_GT (block.getMagnitude (0, 200, 800), 0.3f);
    EXPECT_TRUE (std::isfinite (block.getMagnitude (0, 1000)));

    // A rate above half the sample rate renders nothing.
    lfo.generator.toneRatio = 10000.0f; // 100 kHz
    // The tone ratio multiplies the 10 Hz set above, and half the sample rate is 24 kHz.
    lfo.processInternal (256);
    EXPECT_EQ (lfo.outputBuffer.getMagnitude (0, 256), 0.0f);
}

TEST_F (WaveGenFixture, SceneKeepsTheGenerator)
{
    lfo.generator.setWaveType (WaveGenerator::triangle);
    juce::ValueTree scene ("scene");
    lfo.saveScene (scene);
    // The record goes by the name WaveGenProcessor, not by the LFO that getName returns.
    ASSERT_TRUE (scene.getChildWithName ("WaveGenProcessor").isValid());
    WaveGenProcessor other;
    other.loadScene (scene);
    EXPECT_EQ (other.generator.waveType, (int) WaveGenerator::triangle);
}
