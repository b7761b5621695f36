// The deck's rendering of its mixer channel, its reactions to its own controls and its
// realignment with the host's bar. Reactions arrive through the parameters' change
// notifications on the message thread, as they do in the plug-in.

#include "processor/ProcessorFixture.h"
#include "processor/VinylAdaptor.h"

#include <cmath>

using rondivo::test::ProcessorFixture;
using rondivo::test::pumpMessages;
using rondivo::test::pumpUntil;

namespace
{
class ReactionTest : public ProcessorFixture
{
protected:
    void set (int index, float plain) { deckParam (index).setParamValue (plain); }
    float value (int index) { return deckParam (index).getPlainValue(); }

    /** A looping player that keeps its own tempo (its "Sync Lock" off), playing from its start. */
    SamplePlayer* playFree (int i, int length)
    {
        auto* p = processor->player (i);
        p->param (SamplePlayer::syncLockIndex)->setParamValue (0.0f);
        playLoop (i, length);
        return p;
    }

    /** Lets the chained reactions run to their end. */
    void settle() { pumpMessages (60); }

    /** Renders the mixer channel, filled with level on both sides, into a buffer that
        already holds `existing` (0: a buffer flagged clear). */
    juce::AudioBuffer<float> render (float level, float existing = 0.0f, int n = 512)
    {
        auto& channel = deck().mixerChannel.nodeBuffer;
        channel.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (channel.getWritePointer (c), level, n);

        juce::AudioBuffer<float> out (2, n);
        out.clear();
        if (existing != 0.0f)
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (out.getWritePointer (c), existing, n);
        juce::MidiBuffer none;
        deck().processBlock (out, none);
        return out;
    }

    /** Counts the change messages a broadcaster delivers. */
    struct ChangeCounter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    };
};

float gainToDb (float g) { return juce::Decibels::gainToDecibels (g, -200.0f); }
} // namespace

TEST_F (ReactionTest, PanAndMuteRampTheMixerChannelSides)
{
    struct Case
    {
        const char* what;
        float pan, mute;
        float leftDb, rightDb; // -200: silent
    };
    const Case cases[] = {
        { "centre", 0.0f, 0.0f, 0.0f, 0.0f },
        { "pan -100 %", -100.0f, 0.0f, -12.0f, 0.0f },
        { "pan +100 %", 100.0f, 0.0f, 0.0f, -12.0f },
        { "pan -50 %: a cubic curve", -50.0f, 0.0f, -1.5f, 0.0f },
        { "muted, panned", -100.0f, 1.0f, -200.0f, -200.0f },
    };
    auto& node = deck().mixerChannel;
    for (const auto& c : cases)
    {
        node.panParam->setParamValue (c.pan);
        node.muteParam->setParamValue (c.mute);
        render (0.5f);                      // the 10 ms ramp ends inside this block
        const auto out = render (0.5f);     // a whole block at the new gains
        EXPECT_NEAR (gainToDb (out.getSample (0, 511) / 0.5f), c.leftDb, 1.0e-3f) << c.what;
        EXPECT_NEAR (gainToDb (out.getSample (1, 511) / 0.5f), c.rightDb, 1.0e-3f) << c.what;
    }

    // Unmuting ramps over the block instead of jumping, and the deck adds to what the buffer holds.
    node.muteParam->setParamValue (0.0f);
    node.panParam->setParamValue (0.0f);
    const auto out = render (0.5f, 0.25f);
    EXPECT_NEAR (out.getSample (0, 0), 0.25f, 0.01f);
    EXPECT_NEAR (out.getSample (0, 256), 0.25f + 0.5f * 0.5f, 0.01f);
    EXPECT_NEAR (out.getSample (1, 511), 0.75f, 0.002f);
}

TEST_F (ReactionTest, StopReleasesEveryPlayingLinkedPlayer)
{
    playFree (0, 50000);
    playFree (3, 50000);
    auto* elsewhere = playFree (4, 50000);
    elsewhere->linkedTurntable = nullptr; // listed, but driven by no deck: left alone
    for (int b = 0; b < 10; ++b)
        process (512); // the envelopes open

    set (Turntable::stopIndex, 1.0f);
    ASSERT_TRUE (pumpUntil ([&] { return value (Turntable::stopIndex) == 0.0f; }, 2000));

    for (int i : { 0, 3 })
    {
        auto* p = processor->player (i);
        EXPECT_FALSE (p->playing.load()) << i;
        EXPECT_FALSE (p->launched.load()) << i;
        EXPECT_FALSE (p->stacking.load()) << i;
        EXPECT_EQ (p->shifter.envelope.state.load(), (int) ADSR_Generator::release) << i;
    }
    EXPECT_TRUE (elsewhere->playing.load());
}

TEST_F (ReactionTest, PlaySpeedAwayFromZeroTurnsSyncOff)
{
    set (Turntable::syncIndex, 1.0f);
    settle();
    ASSERT_EQ (value (Turntable::syncIndex), 1.0f);

    set (Turntable::playSpeedIndex, 1.0f);
    settle();
    EXPECT_EQ (value (Turntable::syncIndex), 0.0f);
    EXPECT_EQ (value (Turntable::playSpeedIndex), 1.0f);
}

TEST_F (ReactionTest, SyncResetsTheDeckAndAlignsItsBarWithTheHost)
{
    // Out of sync in every way the sync test looks at.
    setHost (120.0, 4, 5.0); // a quarter into the second bar
    set (Turntable::playSpeedIndex, 2.0f);
    set (Turntable::tempoShiftIndex, 1.5f);
    set (Turntable::pitchShiftIndex, 0.8f);
    deck().mixerChannel.muteParam->setParamValue (1.0f);
    deck().barPhase = 0.6f;
    settle();

    set (Turntable::syncIndex, 1.0f);
    settle();

    EXPECT_EQ (value (Turntable::playSpeedIndex), 0.0f);
    EXPECT_EQ (value (Turntable::tempoShiftIndex), 1.0f);
    EXPECT_EQ (value (Turntable::pitchShiftIndex), 1.0f);
    EXPECT_EQ (deck().mixerChannel.muteParam->getPlainValue(), 0.0f);
    EXPECT_FLOAT_EQ (deck().barPhase.load(), 0.25f);
    EXPECT_FLOAT_EQ (deck().currentSpeed.value, 1.0f);
    EXPECT_EQ (value (Turntable::syncIndex), 1.0f);
    EXPECT_TRUE (deck().isSynced());

    // Already in sync: resync leaves the deck alone.
    deck().mixerChannel.muteParam->setParamValue (1.0f);
    deck().resync();
    EXPECT_EQ (deck().mixerChannel.muteParam->getPlainValue(), 1.0f);
}

TEST_F (ReactionTest, NormalPlayKeepsTheDeckInSync)
{
    // Playing at normal speed must leave FreqShift at exactly 1, or the deck could never be in sync.
    for (double rate : { 48000.0, 96000.0, 192000.0, 44100.0 })
    {
        prepare (rate, 512);
        for (int b = 0; b < (int) (2.0 * rate / 512); ++b)
            process (512);
        EXPECT_EQ (deck().FreqShift.getPlainValue(), 1.0f) << rate;
    }

    deck().barPhase = deck().hostBarPhase();
    EXPECT_TRUE (deck().isSynced());
}

TEST_F (ReactionTest, PitchShiftReadsAsARatioOrInSemitones)
{
    auto& pitch = deckParam (Turntable::pitchShiftIndex);
    struct Case { bool semitones; float value; double ratio; };
    const Case cases[] = {
        { false, 1.0f, 1.0 }, { false, 2.0f, 2.0 }, { false, 0.5f, 0.5 },
        { true, 0.0f, 1.0 }, { true, 12.0f, 2.0 }, { true, -24.0f, 0.25 },
    };
    for (const auto& c : cases)
    {
        pitch.pvo->setPitchQuant (c.semitones ? MusicalScales::chromatic : MusicalScales::off);
        pitch.setParamValue (c.value);
        EXPECT_NEAR (deck().pitchShiftRatio(), c.ratio, 1.0e-9) << c.semitones << " " << c.value;
    }

    // In semitones, "no shift" is 0, and resync puts it there.
    pitch.setParamValue (7.0f);
    deck().resync();
    EXPECT_EQ (pitch.getPlainValue(), 0.0f);
    EXPECT_DOUBLE_EQ (deck().pitchShiftRatio(), 1.0);
}

TEST_F (ReactionTest, SliceJumpsPlayersAndLoopsFromThere)
{
    // 120 bpm, 4/4, 44.1 kHz: 88200 samples per bar.
    auto* player = playFree (0, 200000);
    set (Turntable::sliceLengthIndex, 0.25f);
    set (Turntable::syncIndex, 1.0f);
    settle();
    ASSERT_FLOAT_EQ (value (Turntable::sliceLengthIndex), 0.25f);
    player->shifter.playPosition = 100000.0f;

    set (Turntable::slice1Index + 2, 1.0f); // "Slice 3"
    settle();

    EXPECT_FLOAT_EQ (player->shifter.playPosition, 110250.0f);
    EXPECT_FLOAT_EQ (player->shifter.slipPos, 110250.0f);
    EXPECT_FLOAT_EQ (deck().barPhase.load(), 0.25f);
    EXPECT_FLOAT_EQ (value (Turntable::sliceOffsetIndex), 0.25f);
    EXPECT_EQ (value (Turntable::sliceTriggerIndex), 1.0f);
    EXPECT_DOUBLE_EQ (deck().rollLength.load(), 22050.0);
    EXPECT_DOUBLE_EQ (deck().rollPosition.load(), 0.0); // (0.25 + 0.25) bar is a whole number of rolls
    EXPECT_EQ (value (Turntable::syncIndex), 0.0f);

    set (Turntable::slice1Index + 2, 0.0f);
    settle();
    EXPECT_EQ (value (Turntable::sliceTriggerIndex), 0.0f);
    EXPECT_DOUBLE_EQ (deck().rollLength.load(), 0.0);
}

TEST_F (ReactionTest, LoopRollStartsWhereTheDeckStandsInItsBar)
{
    set (Turntable::sliceLengthIndex, 0.25f);
    set (Turntable::sliceOffsetIndex, 0.125f);
    settle();
    deck().barPhase = 0.3f;

    set (Turntable::sliceTriggerIndex, 1.0f);
    settle();
    // (0.3 + 0.125) x 88200 = 37485, modulo the 22050 of the roll.
    EXPECT_DOUBLE_EQ (deck().rollPosition.load(), 15435.0);
    EXPECT_DOUBLE_EQ (deck().rollLength.load(), 22050.0);

    // A longer roll while rolling keeps the position.
    set (Turntable::sliceLengthIndex, 0.5f);
    settle();
    EXPECT_DOUBLE_EQ (deck().rollLength.load(), 44100.0);
    EXPECT_DOUBLE_EQ (deck().rollPosition.load(), 15435.0);

    // The engine wraps the roll and never loses a position set between its blocks.
    deck().rollPosition = 44100.0 - 10.5;
    deck().computeSpeed (512);
    EXPECT_GE (deck().rollPosition.load(), 0.0);
    EXPECT_LT (deck().rollPosition.load(), 44100.0);
}

TEST_F (ReactionTest, LoopRollReleaseRealignsTheBarAtThePitchItFound)
{
    // Slip mode (on by default) puts the deck back on the host's bar when a roll ends; the
    // play speed, tempo and pitch the performer set stay as the roll found them.
    ASSERT_EQ (value (Turntable::slipModeIndex), 1.0f);
    setHost (120.0, 4, 5.0); // a quarter into the second bar
    set (Turntable::playSpeedIndex, 3.0f);
    set (Turntable::tempoShiftIndex, 1.25f);
    set (Turntable::pitchShiftIndex, 0.8f);
    set (Turntable::sliceLengthIndex, 0.25f);
    settle();
    deck().barPhase = 0.6f;

    set (Turntable::sliceTriggerIndex, 1.0f);
    settle();
    ASSERT_DOUBLE_EQ (deck().rollLength.load(), 22050.0);
    set (Turntable::sliceTriggerIndex, 0.0f);
    settle();

    EXPECT_DOUBLE_EQ (deck().rollLength.load(), 0.0);
    EXPECT_FLOAT_EQ (deck().barPhase.load(), 0.25f);
    EXPECT_EQ (value (Turntable::playSpeedIndex), 3.0f);
    EXPECT_FLOAT_EQ (value (Turntable::tempoShiftIndex), 1.25f);
    EXPECT_FLOAT_EQ (value (Turntable::pitchShiftIndex), 0.8f);

    // "Sync" itself still takes everything back to the host's.
    set (Turntable::syncIndex, 1.0f);
    settle();
    EXPECT_EQ (value (Turntable::playSpeedIndex), 0.0f);
    EXPECT_EQ (value (Turntable::tempoShiftIndex), 1.0f);
}

TEST_F (ReactionTest, CuesReachTheCurrentPlayer)
{
    ChangeCounter deckChanges, playerChanges;
    deck().addChangeListener (&deckChanges);
    auto* player = processor->player (1);
    player->addChangeListener (&playerChanges);
    player->cuePoints.set (2, 0.5f);

    deck().currentPlayer = nullptr;
    set (Turntable::clearCue1Index + 2, 1.0f);
    settle();
    EXPECT_FLOAT_EQ (player->cuePoints[2], 0.5f);
    EXPECT_EQ (deckChanges.count, 1); // nothing to clear, the screens still hear of it

    deck().currentPlayer = player;
    set (Turntable::clearCue1Index + 2, 0.0f);
    settle();
    EXPECT_FLOAT_EQ (player->cuePoints[2], -1.0f);
    EXPECT_GE (playerChanges.count, 1);

    set (Turntable::cue1Index + 4, 1.0f);
    settle();
    EXPECT_EQ (player->valueOf (SamplePlayer::cue1Index + 4), 1.0f);

    deck().removeChangeListener (&deckChanges);
    player->removeChangeListener (&playerChanges);
}

TEST_F (ReactionTest, OnlyTheVinylAdaptorsChangesAreRelayed)
{
    ChangeCounter changes;
    deck().addChangeListener (&changes);

    deck().changeListenerCallback (deck().effectsHost.get());
    settle();
    EXPECT_EQ (changes.count, 0);

    deck().changeListenerCallback (deck().vinylAdaptor.get());
    settle();
    EXPECT_EQ (changes.count, 1);

    deck().removeChangeListener (&changes);
}

//==============================================================================
// The deck's speed inputs, wired to the deck itself.

#include "processor/MouseScratcher.h"
#include "processor/TurntableMidiAdaptor.h"
#include "support/PilotSignal.h"

TEST_F (ReactionTest, InputsAreBuiltOnTheDeck)
{
    EXPECT_EQ (deck().vinylAdaptor->deck, &deck());
    EXPECT_EQ (deck().midiAdaptor->turntable, &deck());
    EXPECT_EQ (deck().midiAdaptor->deck.touch, deck().param (Turntable::touchIndex));
    // The timecode panel's analyser is prepared with the deck at its coarse resolution.
    EXPECT_EQ (deck().vinylAdaptor->analyser.fftSize, 64);
    EXPECT_EQ (deck().vinylAdaptor->analyser.getSampleRate(), 44100.0);
}

TEST_F (ReactionTest, MouseScratchesTheDeck)
{
    for (int b = 0; b < 200; ++b)
        deck().computeSpeed (512);

    MouseScratcher scratcher (&deck());
    scratcher.press (0.0);
    EXPECT_TRUE (deck().mouseHold.load());
    EXPECT_EQ (value (Turntable::touchIndex), 1.0f);
    // Both effect-rack proxies follow the grabbed deck.
    EXPECT_EQ (manager().focusedTurntable->getEffectsHost(), deck().effectsHost.get());
    EXPECT_EQ (manager().focusedItem->getEffectsHost(), deck().effectsHost.get());

    scratcher.drag (80.0); // four times a normal step
    scratcher.timerCallback();
    EXPECT_EQ (value (Turntable::scratchIndex), 4.0f);
    deck().computeSpeed (512);
    EXPECT_DOUBLE_EQ (deck().targetSpeed, 100.0 / 200.0 * 4.0); // "Sensitivity" 100 %

    scratcher.release();
    EXPECT_FALSE (deck().mouseHold.load());
    EXPECT_EQ (value (Turntable::touchIndex), 0.0f);
}

TEST_F (ReactionTest, TimecodeSpeedMultipliesTheDeckSpeed)
{
    struct Case { int type; double pilotHz, recordSpeed, expected; };
    const Case cases[] = {
        { 5, -1000.0, 1.5, 1.5 },  // "serato"
        { 7, 3000.0, 0.75, 0.75 }, // "mixvibes CDJ"
        { 0, 1200.0, 1.5, 1.0 },   // "none": the vinyl is ignored
    };
    for (const auto& c : cases)
    {
        deck().vinylAdaptor->setTimecodeType (c.type);
        rondivo::test::PilotSignal pilot (44100.0, c.pilotHz, 0.5);
        for (int b = 0; b < 200; ++b)
        {
            std::vector<float> l, r;
            pilot.render (l, r, 512, c.recordSpeed);
            buffer.setSize (4, 512, false, false, true);
            buffer.clear();
            buffer.copyFrom (0, 0, l.data(), 512);
            buffer.copyFrom (1, 0, r.data(), 512);
            processor->processBlock (buffer, midi);
        }
        EXPECT_NEAR (deck().speedArray.back(), c.expected, 2.0e-3) << c.type;
        EXPECT_NEAR (deck().currentSpeed.value, 1.0f, 1.0e-4f) << c.type; // the motor's own speed
    }
}

TEST_F (ReactionTest, PlatterTicksSteerTheDeck)
{
    auto& adaptor = *deck().midiAdaptor;
    adaptor.useControl = false;
    const auto touchNote = juce::MidiMessage::noteOn (1, 0x36, (juce::uint8) 127);
    const auto tick = juce::MidiMessage::controllerEvent (1, 0x21, 65);
    for (auto [index, message] : { std::pair { Turntable::touchIndex, touchNote }, std::pair { Turntable::tickForwardIndex, tick } })
    {
        MidiMessageParsed mapping (message, {});
        deckParam (index).mapMidiCommand (mapping);
    }

    for (int b = 0; b < 100; ++b)
        process (512);

    midi.addEvent (touchNote, 0);
    process (512);
    for (int b = 0; b < 20; ++b)
    {
        midi.clear();
        for (int at = 0; at < 512; at += 100) // ticks about twice as close as at normal speed
            midi.addEvent (tick, at);
        process (512);
    }
    EXPECT_TRUE (deck().platterActive.load());
    const float platter = adaptor.platterSpeed.getCurrentValue();
    EXPECT_GT (platter, 1.5f); // the ticks ask for a speed of their own
    EXPECT_NEAR (deck().speedArray.back(), platter, 2.0e-3f);
}

TEST_F (ReactionTest, SliceJumpsSurviveOddHosts)
{
    struct Case { const char* what; double bpm; bool signature; float target; };
    const Case cases[] = {
        { "no time signature: a bar of 44100 samples", 120.0, false, 88200.0f + 11025.0f },
        { "no usable tempo: 120 bpm", 0.0, true, 88200.0f + 22050.0f },
        { "a tempo too fast for a whole sample per bar: no jump", 1.0e12, true, 100000.0f },
    };
    auto* player = playFree (0, 200000);
    for (const auto& c : cases)
    {
        setHost (c.bpm, 4, 0.0, c.signature);
        player->shifter.playPosition = 100000.0f;
        deck().reactTo (Turntable::slice1Index + 2, 1.0f);
        EXPECT_FLOAT_EQ (player->shifter.playPosition, c.target) << c.what;
        deck().reactTo (Turntable::slice1Index + 2, 0.0f);
        settle();
    }
}
