// The master processor: its host face, the crossfader and cuts, and the block under odd input.

#include "processor/MixLaws.h"
#include "processor/ProcessorFixture.h"
#include "processor/VinylAdaptor.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using rondivo::test::ProcessorFixture;

namespace
{
class MasterTest : public ProcessorFixture
{
protected:
    MidiParam& fader() { return *manager().crossfade; }
    MidiParam& cut (int i) { return *manager().crossPoints[(size_t) i]; }

    /** A cut press or release at a sample of the next block, as a learnt MIDI key leaves it. */
    void setCut (int i, float value, double sampleTime = 0.0)
    {
        cut (i).updateValue (value, false, sampleTime);
    }

    float lastGain() { return deck().gainArray.back(); }
};
} // namespace

TEST_F (MasterTest, OffersExactlySevenHostParametersInOrder)
{
    const char* expected[] { "Crossfade", "Scratch", "Play 1", "Play 2", "Play 3", "Play 4", "Play 5" };
    auto check = [&]
    {
        const auto& params = processor->getParameters();
        ASSERT_EQ (params.size(), 7);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (params[i]->getName (32), expected[i]) << i;
    };
    check();
    processor->initParams(); // the wrapper registers once more
    check();

    auto* scratch = processor->getMidiParam (1);
    const auto& range = scratch->getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, -16.0f);
    EXPECT_FLOAT_EQ (range.end, 16.0f);
    EXPECT_FLOAT_EQ (range.skew, 0.33f);
    EXPECT_TRUE (range.symmetricSkew);
    EXPECT_TRUE (scratch->isMetaParameter());

    scratch->setValueNotifyingHost (range.convertTo0to1 (-3.0f));
    EXPECT_NEAR (deckParam (Turntable::scratchIndex).getPlainValue(), -3.0f, 1.0e-3f);

    processor->player (2)->param (SamplePlayer::launchIndex)->setParamValue (1.0f);
    EXPECT_FLOAT_EQ (processor->getMidiParam (4)->getPlainValue(), 1.0f);

    EXPECT_EQ (processor->getName(), "Rondivo");
    EXPECT_EQ (processor->pluginType, 21);
    EXPECT_EQ (deck().currentPlayer, processor->player (0));
    for (int i = 0; i < RondivoProcessor::numPlayers; ++i)
        EXPECT_EQ (processor->player (i)->linkedTurntable, static_cast<LinkedDeck*> (&deck()));
}

TEST_F (MasterTest, NamesItsChannelsAndTakesOnlyTwoToFourChannelBuses)
{
    struct Name { int index; const char* input; const char* output; };
    for (auto c : { Name { 0, "Vinyl L", "1" }, Name { 1, "Vinyl R", "2" }, Name { 2, "REC L", "3" },
                    Name { 3, "REC R", "4" }, Name { 4, "none", "5" } })
    {
        EXPECT_EQ (processor->getInputChannelName (c.index), c.input);
        EXPECT_EQ (processor->getOutputChannelName (c.index), c.output);
    }

    ASSERT_EQ (processor->getBusCount (true), 2);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Vinyl In");
    EXPECT_EQ (processor->getBus (true, 1)->getName(), "Live In");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Out");

    struct Layout { int in, out; bool accepted; };
    for (auto c : { Layout { 2, 2, true }, Layout { 1, 2, false }, Layout { 2, 1, false }, Layout { 4, 4, true },
                    Layout { 6, 2, false }, Layout { 0, 2, false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        if (c.in > 0)
            layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (c.in));
        layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (c.out));
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.accepted) << c.in << " in, " << c.out << " out";
    }
}

TEST (MixLaws, CrossfaderGainFollowsItsCurveAndDeadZone)
{
    struct Case { float x, offset, curve; int deckIndex; float gain; };
    const Case cases[] = {
        { 0.0f, 0.6f, 4.5f, 0, 1.0f },   { 0.6f, 0.6f, 4.5f, 0, 1.0f },   { 0.8f, 0.6f, 4.5f, 0, 0.6010f },
        { 1.0f, 0.6f, 4.5f, 0, 0.0f },   { 0.999f, 1.0f, 4.5f, 0, 1.0f }, { 1.0f, 1.0f, 4.5f, 0, 0.0f },
        { 0.2f, 0.6f, 4.5f, 1, 0.6010f }, { 0.0f, 0.6f, 4.5f, 1, 0.0f },  { 0.5f, 0.6f, 4.5f, 2, 1.0f },
        { 0.0005f, 0.0f, 1.0f, 1, 0.0f },
    };
    for (auto& c : cases)
        EXPECT_NEAR (MixLaws::crossfadeGain (c.x, c.offset, c.curve, c.deckIndex), c.gain, 1.0e-3f)
            << "x " << c.x << " offset " << c.offset << " deck " << c.deckIndex;
}

TEST (MixLaws, SoftClipBendsAndCeilsAtTheKnee)
{
    struct Case { float in, out; };
    const Case cases[] = { { 0.5f, 0.6882f }, { -0.5f, -0.6882f }, { -0.7f, -1.0f }, { 0.7f, 1.0f },
                           { 0.665f, 0.8513f }, { 0.667f, 1.0f }, { 0.001f, 0.0015015f }, { 0.0f, 0.0f } };
    for (auto& c : cases)
        EXPECT_NEAR (MixLaws::softClip (c.in), c.out, 1.0e-4f) << c.in;
}

TEST_F (MasterTest, CrossfaderJumpRampsTheDeckGainOverFiveMilliseconds)
{
    process (512);
    ASSERT_FLOAT_EQ (lastGain(), 1.0f); // 0.5 lies in the dead zone

    fader().updateValue (1.0f, false, 0.0);
    process (512);
    const auto& gains = deck().gainArray;
    const int ramp = (int) std::floor (0.005 * 44100.0);
    EXPECT_GT (gains[(size_t) ramp / 2], 0.2f);
    EXPECT_LT (gains[(size_t) ramp / 2], 0.9f);
    EXPECT_FLOAT_EQ (gains[(size_t) ramp + 40], 0.0f);
}

TEST_F (MasterTest, CutsMoveTheFaderWhileHeldAndRestoreIt)
{
    process (512);

    setCut (2, 1.0f);
    process (512);
    EXPECT_FLOAT_EQ (fader().getPlainValue(), 1.0f);
    process (512);
    EXPECT_FLOAT_EQ (lastGain(), 0.0f);

    setCut (2, 0.0f, 10.0);
    process (512);
    EXPECT_FLOAT_EQ (fader().getPlainValue(), 0.5f);
    EXPECT_DOUBLE_EQ (manager().savedCrossfade, -1.0);

    // Nested: cut 0, then cut 2; letting go of cut 2 goes back to cut 0's position.
    setCut (0, 1.0f);
    process (512);
    setCut (2, 1.0f);
    process (512);
    EXPECT_FLOAT_EQ (fader().getPlainValue(), 1.0f);
    setCut (2, 0.0f, 5.0);
    process (512);
    EXPECT_FLOAT_EQ (fader().getPlainValue(), 0.0f);
    setCut (0, 0.0f, 5.0);
    process (512);
    EXPECT_FLOAT_EQ (fader().getPlainValue(), 0.5f);

    // Pressed and released inside one block: the fader is back by the block's end.
    cut (1).pvo->addRealTimePoint (1.0f, 100.0f);
    cut (1).pvo->addRealTimePoint (0.0f, 300.0f);
    process (512);
    EXPECT_FLOAT_EQ (fader().getPlainValue(), 0.5f);
    EXPECT_DOUBLE_EQ (manager().savedCrossfade, -1.0);
}

namespace
{
double levelDb (const juce::AudioBuffer<float>& b, int n)
{
    const double rms = 0.5 * ((double) b.getRMSLevel (0, 0, n) + (double) b.getRMSLevel (1, 0, n));
    return juce::Decibels::gainToDecibels (rms, -200.0);
}
} // namespace

TEST_F (MasterTest, AQuickFlickOfTheCrossfaderOrTheDeckFaderSoundsWhereTheHandStopped)
{
    // Moves made between two blocks as a hand on the interface makes them (each a set at the
    // block's start): a few in blocks of 512, a flick of 50 in blocks of 4096.
    playLoop (0, 30000);
    auto& volume = *deck().mixerChannel.volumeParam;
    for (int block : { 512, 4096 })
    {
        SCOPED_TRACE (block);
        prepare (44100.0, block);
        for (int b = 0; b < 4; ++b)
            process (block);
        const double full = levelDb (process (block), block);
        ASSERT_GT (full, -30.0);

        const int steps = block == 4096 ? 50 : 4;
        auto along = [steps] (int k) { return (float) k / (float) steps; };
        // The crossfader from the centre to the far end, which cuts this deck off.
        for (int k = 1; k <= steps; ++k)
            fader().updateValue (0.5f + 0.5f * along (k), true, 0.0);
        process (block);
        EXPECT_LT (levelDb (process (block), block), -120.0) << "the crossfader at its far end";

        // Back to the centre, then the deck's fader pulled down to -30 dB.
        for (int k = steps; k >= 0; --k)
            fader().updateValue (0.5f + 0.5f * along (k), true, 0.0);
        for (int k = 1; k <= steps; ++k)
            volume.updateValue (volume.convertTo0to1 (-30.0f * along (k)), true, 0.0);
        process (block);
        // Within a dB: the output is soft-clipped, which bends a loud signal a little more.
        EXPECT_NEAR (levelDb (process (block), block) - full, volume.getPlainValue(), 1.0);
        EXPECT_NEAR (volume.getPlainValue(), -30.0f, 1.0f);

        volume.updateValue (volume.convertTo0to1 (0.0f), true, 0.0);
        process (block);
    }
}

TEST_F (MasterTest, EveryControlTheAudioReadsSampleBySampleEndsTheBlockAtItsLastSet)
{
    playLoop (0, 30000);
    // A one-shot player with a clip, not playing.
    auto* shot = processor->player (1);
    {
        juce::AudioBuffer<float> b (2, 30000);
        for (int s = 0; s < b.getNumSamples(); ++s)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, s, 0.25f * std::sin (0.03f * (float) s));
        const juce::ScopedLock sl (shot->clip->clipLock);
        shot->clip->buffer.makeCopyOf (b);
    }
    shot->setLooping (false);
    shot->refreshMode();

    auto& volume = *deck().mixerChannel.volumeParam;
    auto db = [&volume] (float plain) { return volume.convertTo0to1 (plain); };
    auto gain = [this] { return lastGain(); };
    auto faderAt = [this] { return fader().getPlainValue(); };
    auto shotPlays = [shot] { return shot->playing.load() ? 1.0f : 0.0f; };

    struct Case
    {
        const char* what;
        MidiParam* control;
        std::vector<float> moves;     // normalised, in the order the hand made them
        std::function<float()> reading;
        float expected;
        std::vector<float> after;     // what puts things back for the next case
    };
    const Case cases[] = {
        { "the crossfader to this deck's far end", &fader(), { 0.2f, 0.6f, 1.0f }, gain, 0.0f, { 0.5f } },
        { "the crossfader out and back to the centre", &fader(), { 1.0f, 0.75f, 0.5f }, gain, 1.0f, {} },
        { "the deck's volume pulled down", &volume, { db (-6.0f), db (-20.0f), db (-40.0f) }, gain,
          juce::Decibels::decibelsToGain (-40.0f), { db (0.0f) } },
        { "cut 0 pressed and let go", &cut (0), { 1.0f, 0.0f }, faderAt, 0.5f, {} },
        { "cut 2 pressed, let go and pressed again", &cut (2), { 1.0f, 0.0f, 1.0f }, faderAt, 1.0f, { 0.0f } },
        { "a one-shot player's Launch pressed and let go", shot->param (SamplePlayer::launchIndex), { 1.0f, 0.0f },
          shotPlays, 1.0f, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (int b = 0; b < 3; ++b)
            process (512);
        for (float m : c.moves)
            c.control->updateValue (m, true, 0.0);
        process (512);
        process (512);
        EXPECT_NEAR (c.reading(), c.expected, 1.0e-3f);
        for (float m : c.after)
            c.control->updateValue (m, true, 0.0);
    }
}

TEST_F (MasterTest, OddBlocksAndHostPositionsGiveBoundedOutput)
{
    playLoop (0, 30000);
    playLoop (1, 7000);
    struct Case { double rate; int numerator; double bpm; bool signature; };
    const Case cases[] = { { 44100.0, 4, 120.0, true }, { 48000.0, 1, 0.0, true }, { 96000.0, 32, 300.0, true },
                           { 44100.0, 4, 120.0, false }, { 192000.0, 3, 60.0, true } };
    for (auto& c : cases)
    {
        prepare (c.rate, 512);
        setHost (c.bpm, c.numerator, 3.0, c.signature);
        for (int n : { 0, 1, 64, 512, 4096, 37, 1000 })
        {
            auto& out = process (n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const float v = out.getSample (ch, i);
                    ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= 1.0f) << c.rate << " n " << n;
                }
        }
    }

    prepare (0.0, 512); // no sample rate: the block leaves the buffer alone
    auto& out = process (64);
    EXPECT_TRUE (std::isfinite (out.getSample (0, 10)));
}

TEST_F (MasterTest, LiveInputReachesThePlayersUnlessItIsTheTimecodePair)
{
    auto run = [&] (int channel)
    {
        buffer.setSize (4, 512, false, false, true);
        buffer.clear();
        for (int i = 0; i < 512; ++i)
            buffer.setSample (channel, i, 0.5f);
        processor->processBlock (buffer, midi);
        return processor->liveMix.getMagnitude (channel % 2, 0, 512);
    };
    auto& reader = *deck().vinylAdaptor->timecodeReader;
    reader.setTimecodeType (0);
    EXPECT_FLOAT_EQ (run (0), 0.5f);
    reader.setTimecodeType (1);
    EXPECT_FLOAT_EQ (run (0), 0.0f);
    EXPECT_FLOAT_EQ (run (3), 0.5f);
    EXPECT_NEAR (processor->inputLevels[3].load(), 0.5f, 1.0e-6f);
    // The timecode type is a setting the processor saves for the next one: later tests of the
    // same program start without timecode.
    reader.setTimecodeType (0);
}

TEST_F (MasterTest, OnceReleasedItsMetersAndCpuFigureShowNothing)
{
    // The app's device went away and was closed: the figures of the last block must not stay up.
    playLoop (0, 4096);
    for (int b = 0; b < 20; ++b)
    {
        buffer.setSize (4, 512, false, false, true);
        for (int c = 0; c < 4; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 512);
        processor->processBlock (buffer, midi);
    }
    auto loudest = [&]
    {
        float most = juce::jmax (processor->cpuLoad.load(), processor->inputLevels[0].load(), processor->inputLevels[2].load());
        for (auto* node : { &processor->masterNode, &processor->outputNode, &deck().mixerChannel, &processor->player (0)->outputNode })
            for (int c = 0; c < 2; ++c)
                for (auto* levels : { &node->outputRms, &node->outputPeak, &node->inputRms, &node->inputPeak })
                    most = juce::jmax (most, (*levels)[c]);
        return most;
    };
    ASSERT_GT (loudest(), 0.0f) << "the blocks showed nothing to begin with";
    processor->releaseResources();
    EXPECT_EQ (loudest(), 0.0f);
}

TEST_F (MasterTest, NoBlockAfterAPreparationPutsTheVinylInputOnOut)
{
    // A loud tone on Vinyl In and nothing playing: "Out" is silent from the first block after
    // every preparation on (the first of the master's life among them), with the timecode off,
    // when the pair goes to the players, and on.
    auto& reader = *deck().vinylAdaptor->timecodeReader;
    struct Step { double rate; int block; int timecodeType; };
    const Step steps[] { { 44100.0, 512, 0 }, { 44100.0, 512, 0 }, { 48000.0, 64, 0 }, { 96000.0, 4096, 1 }, { 44100.0, 1, 0 }, { 44100.0, 512, 0 } };
    bool prepared = true; // by the fixture
    for (const auto& step : steps)
    {
        if (! prepared)
        {
            processor->releaseResources();
            prepare (step.rate, step.block);
        }
        prepared = false;
        reader.setTimecodeType (step.timecodeType);
        for (int b = 0; b < 3; ++b)
        {
            buffer.setSize (4, step.block, false, false, true);
            buffer.clear();
            for (int i = 0; i < step.block; ++i)
            {
                buffer.setSample (0, i, 0.9f * std::sin (0.07f * (float) (i + 1)));
                buffer.setSample (1, i, 0.9f * std::cos (0.07f * (float) (i + 1)));
            }
            processor->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (buffer.getMagnitude (ch, 0, step.block), 0.0f)
                    << step.rate << " Hz in blocks of " << step.block << ": block " << b << " after the preparation, channel " << ch;
        }
    }
    reader.setTimecodeType (0);
}

TEST_F (MasterTest, BlockAllocatesNothingOnceRunning)
{
    playLoop (0, 30000);
    for (int b = 0; b < 4; ++b)
        process (512);
    auto& volume = *deck().mixerChannel.volumeParam;
    auto& launch = *processor->player (1)->param (SamplePlayer::launchIndex);
    rondivo::test::ScopedAllocationCounter counter;
    for (int b = 0; b < 16; ++b)
    {
        // Sample-accurate points on several parameters, latest first, as host automation and
        // learnt MIDI leave them between blocks; a cut is pressed and released in some blocks.
        for (int k = 4; k > 0; --k)
        {
            fader().updateValue (0.1f * (float) k, false, 100.0 * k + b);
            volume.updateValue (0.2f * (float) k, false, 90.0 * k + b);
        }
        launch.updateValue ((float) (b % 2), false, 7.0 * b);
        if (b % 4 == 0)
        {
            setCut (1, 1.0f, 200.0);
            setCut (1, 0.0f, 300.0);
        }
        processor->processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}

TEST_F (MasterTest, DestructionSavesOnlySettingsThatWereLoadedWhole)
{
    EXPECT_TRUE (processor->settingsIntact.load()) << "the first settings load has run";
    EXPECT_TRUE (processor->saveSettingsUnlessLoading());
    processor->settingsIntact = false;
    EXPECT_FALSE (processor->saveSettingsUnlessLoading());
    processor->settingsIntact = true;
}

TEST_F (MasterTest, BypassedOrUnpreparedOutCarriesTheLiveMixWithoutTheTimecodeOrNonFiniteSamples)
{
    // Vinyl In holds a loud timecode-like tone, Live In a quiet signal; one sample of each
    // pair is broken.
    auto fill = [this] (int n)
    {
        buffer.setSize (4, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            buffer.setSample (0, i, 0.9f);
            buffer.setSample (1, i, -0.9f);
            buffer.setSample (2, i, 0.1f);
            buffer.setSample (3, i, -0.2f);
        }
        buffer.setSample (1, 3, std::numeric_limits<float>::infinity());
        buffer.setSample (2, 5, std::numeric_limits<float>::quiet_NaN());
    };

    auto& reader = *deck().vinylAdaptor->timecodeReader;
    struct Case { const char* what; int timecodeType; float left, right; };
    const Case cases[] = { { "timecode on", 1, 0.1f, -0.2f }, { "timecode off", 0, 1.0f, -1.1f } };
    for (const auto& c : cases)
    {
        reader.setTimecodeType (c.timecodeType);
        for (int n : { 1, 17, 512 })
        {
            fill (n);
            rondivo::test::ScopedAllocationCounter counter;
            processor->processBlockBypassed (buffer, midi);
            EXPECT_EQ (counter.count(), 0u) << c.what;
            for (int i = 0; i < n; ++i)
            {
                // A broken input sample counts as silence, the rest of its pair as it came.
                const float left = i == 5 ? c.left - 0.1f : c.left;
                const float right = i == 3 && c.timecodeType == 0 ? -0.2f : c.right;
                ASSERT_NEAR (buffer.getSample (0, i), left, 1.0e-6f) << c.what << " n " << n << " i " << i;
                ASSERT_NEAR (buffer.getSample (1, i), right, 1.0e-6f) << c.what << " n " << n << " i " << i;
            }
            for (int ch : { 2, 3 })
                EXPECT_EQ (buffer.getMagnitude (ch, 0, n), 0.0f) << c.what;
        }
    }

    // A host that never prepares the plug-in gets the same.
    RondivoProcessor unprepared;
    unprepared.setAsMasterProcessor();
    ASSERT_TRUE (unprepared.waitForLoadSaveIdle (5000));
    unprepared.firstDeck()->vinylAdaptor->timecodeReader->setTimecodeType (1);
    fill (64);
    unprepared.processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.1f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 0), -0.2f, 1.0e-6f);
    EXPECT_EQ (buffer.getSample (0, 5), 0.0f);
    // The timecode type is a setting every instance keeps for the next ones, whichever closes
    // last: later tests of the same program start without timecode.
    unprepared.firstDeck()->vinylAdaptor->timecodeReader->setTimecodeType (0);
}
