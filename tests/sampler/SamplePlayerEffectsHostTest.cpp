// The player chain's linked copies of the player's controls: what they mirror, MIDI through
// them, what they leave out of saved state, settings and host parameters, and their teardown.

#include "framework/globals.h"
#include "processor/ProcessorFixture.h"
#include "processor/TurntableManager.h"
#include "sampler/SamplePlayerEffectsHost.h"

#include <vector>

namespace
{
using namespace rondivo::test;

/** The controller every test here learns, and its two ends. */
constexpr int learntController = 21;

juce::MidiMessage controller (int value) { return juce::MidiMessage::controllerEvent (1, learntController, value); }

void learnController (MidiParam& p)
{
    MidiMessageParsed mapping (controller (127), {});
    p.mapMidiCommand (mapping);
}

class PlayerChainCopies : public ProcessorFixture
{
protected:
    SamplePlayer& player (int i = 0) { return *processor->player (i); }
    SamplePlayerEffectsHost& chain (int i = 0) { return dynamic_cast<SamplePlayerEffectsHost&> (*player (i).unitEffects); }
    MidiParam& copyOf (int index, int i = 0) { return *static_cast<ObjectWithParamArray&> (chain (i))[index]; }

    /** One processor block carrying the given controller values, the earliest first. */
    void blockWith (std::initializer_list<int> values)
    {
        midi.clear();
        int at = 0;
        for (int v : values)
            midi.addEvent (controller (v), at += 8);
        process (256);
        midi.clear();
    }
};

//==============================================================================
TEST_F (PlayerChainCopies, EveryPlayerControlHasACopyInOrderThatSharesItsValue)
{
    for (int n = 0; n < RondivoProcessor::numPlayers; ++n)
    {
        auto& p = player (n);
        ASSERT_EQ (chain (n).getNumParams(), p.getNumParams()) << n;
        for (int i = 0; i < p.getNumParams(); ++i)
        {
            auto& master = *p.param (i);
            auto& copy = copyOf (i, n);
            EXPECT_EQ (copy.pvo, master.pvo) << i;
            EXPECT_EQ (copy.learnerId, master.learnerId) << i;
            EXPECT_EQ (copy.getName (100), master.getName (100)) << i;
            EXPECT_EQ (copy.saveScope, master.saveScope) << i;
            EXPECT_EQ (copy.buttonMode, master.buttonMode) << i;
            EXPECT_FALSE (copy.isRegistered()) << "the copies are no host's parameters";
        }
    }

    // A change through either side shows on the other.
    auto& offset = *player().param (SamplePlayer::sliceOffsetIndex);
    offset.setParamValue (0.3f);
    EXPECT_FLOAT_EQ (copyOf (SamplePlayer::sliceOffsetIndex).getPlainValue(), 0.3f);
    copyOf (SamplePlayer::sliceOffsetIndex).setParamValue (0.7f);
    EXPECT_FLOAT_EQ (offset.getPlainValue(), 0.7f);
    EXPECT_FLOAT_EQ (offset.getValue(), copyOf (SamplePlayer::sliceOffsetIndex).getValue());
}

TEST_F (PlayerChainCopies, CopyNamesAreTheLearnIdentifiersReducedOrInvalid)
{
    struct Case { const char* id; const char* name; };
    const Case cases[] = { { "Cue1", "Cue1" }, { "syncedLength_Measures", "syncedLength_Measures" },
                           { "a-b:c#1", "abc1" }, { "#@$%", "invalid" } };
    for (const auto& c : cases)
    {
        MidiParam master ("x", { 0.0f, 1.0f });
        master.learnerId = juce::Identifier (c.id);
        EXPECT_EQ (SamplePlayerEffectsHost::linkedCopyName (master), c.name) << c.id;
    }
}

TEST_F (PlayerChainCopies, TheRackProxyFollowingAPlayerReachesItsControls)
{
    auto& focused = *manager().focusedItem;
    focused.setEffectsHost (&chain (2));
    for (int i = 0; i < player (2).getNumParams(); ++i)
    {
        auto* linked = focused[i];
        ASSERT_NE (linked, nullptr) << i;
        EXPECT_EQ (linked->pvo, player (2).param (i)->pvo) << i;
    }
}

//==============================================================================
TEST_F (PlayerChainCopies, MidiLearntOnACopyMovesThePlayersControl)
{
    auto& offset = *player().param (SamplePlayer::sliceOffsetIndex);
    learnController (copyOf (SamplePlayer::sliceOffsetIndex));
    blockWith ({ 64 });
    EXPECT_NEAR (offset.getValue(), 64.0f / 127.0f, 1.0e-5f);

    // A toggle stays a toggle through its copy: each press flips the player's switch once.
    auto& lock = *player().param (SamplePlayer::syncLockIndex);
    ASSERT_EQ (lock.getPlainValue(), 1.0f);
    learnController (copyOf (SamplePlayer::syncLockIndex));
    blockWith ({ 127, 0 });
    EXPECT_EQ (lock.getPlainValue(), 0.0f);
    blockWith ({ 127, 0 });
    EXPECT_EQ (lock.getPlainValue(), 1.0f);
}

TEST_F (PlayerChainCopies, AControlLearntOnThePlayerActsOnceAfterASettingsReload)
{
    // The copies carry the learn identifiers of the player's controls, which key the settings
    // file: a copy that took its master's stored map would apply every message twice, and a
    // toggle would never move.
    processor.reset();
    const auto settingsFile = mapsDir.getChildFile ("Rondivo");
    settingsFile.deleteFile();
    ProcessorFixture::SetUp();
    learnController (*player (1).param (SamplePlayer::syncLockIndex));
    processor.reset();
    ASSERT_TRUE (settingsFile.existsAsFile());

    ProcessorFixture::SetUp();
    auto& lock = *player (1).param (SamplePlayer::syncLockIndex);
    ASSERT_EQ (lock.getNumMappings(), 1);
    EXPECT_EQ (copyOf (SamplePlayer::syncLockIndex, 1).getNumMappings(), 0);
    ASSERT_EQ (lock.getPlainValue(), 1.0f);
    blockWith ({ 127, 0 });
    EXPECT_EQ (lock.getPlainValue(), 0.0f);
    settingsFile.deleteFile();
}

//==============================================================================
TEST_F (PlayerChainCopies, HostParametersAndSavedSongsStayAsTheyWere)
{
    // The players' host lists hold their own controls only, the processor's its seven.
    for (int n = 0; n < RondivoProcessor::numPlayers; ++n)
        EXPECT_EQ (player (n).getParameters().size(), player (n).getNumParams()) << n;
    EXPECT_EQ (processor->getParameters().size(), 7);

    // A value set through a copy is saved with the player, comes back in a new instance's
    // copy, and that instance saves the same bytes.
    copyOf (SamplePlayer::stackDecayIndex, 3).setParamValue (35.0f);
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    auto other = std::make_unique<RondivoProcessor>();
    other->setAsMasterProcessor();
    other->initParams();
    ASSERT_TRUE (other->waitForLoadSaveIdle (5000));
    other->setStateInformation (blob.getData(), (int) blob.getSize());
    auto& otherCopy = *(*other->player (3)->unitEffects)[SamplePlayer::stackDecayIndex];
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (otherCopy.getPlainValue() - 35.0f) < 1.0e-3f; }))
        << "came back as " << otherCopy.getPlainValue();
    for (auto* p : other->samplePlayers)
        ASSERT_TRUE (p->waitForLoadSaveIdle (5000));
    pumpMessages (100);
    ASSERT_TRUE (other->waitForLoadSaveIdle (5000));

    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_TRUE (again == blob);
}

//==============================================================================
TEST (PlayerChainTeardown, APlayerGoneLeavesNoCopyListeningToValuesOthersStillHold)
{
    std::vector<ParameterValueObject::Ptr> kept;
    {
        SamplePlayer doomed;
        auto& copies = *doomed.unitEffects;
        ASSERT_EQ (copies.getNumParams(), doomed.getNumParams());
        for (int i = 0; i < doomed.getNumParams(); ++i)
            kept.push_back (doomed.param (i)->pvo);
    }
    for (size_t i = 0; i < kept.size(); ++i)
    {
        EXPECT_TRUE (kept[i]->listeners.isEmpty()) << i;
        kept[i]->storeAndNotify (0.5f); // would reach a deleted listener
    }
}

TEST (PlayerChainTeardown, DeletingTheChainFirstLeavesThePlayersControlsWorking)
{
    SamplePlayer p;
    auto& lock = *p.param (SamplePlayer::syncLockIndex);
    const int listening = lock.pvo->listeners.size();
    auto* chain = p.unitEffects;
    p.unitEffects = nullptr;
    delete chain;
    EXPECT_EQ (lock.pvo->listeners.size(), listening - 1) << "the copy left";
    lock.setParamValue (0.0f);
    EXPECT_EQ (lock.getPlainValue(), 0.0f);
}
} // namespace
