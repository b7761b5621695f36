#include "processor/PluginProcessor.h"

#include "params/RangeView.h"
#include "processor/Turntable.h"
#include "processor/TurntableMidiAdaptor.h"
#include "processor/VinylAdaptor.h"
#include "sampler/SamplePlayer.h"
#include "realtime/MessageThreadCheck.h"

#include <array>

/*  The processor's two persistent trees.

    Global settings (the unit's settings file, shared by every instance on the machine):
        ttManager/               crossfader settings, cut maps
            turntable<n>/        platter ("TT_MIDIAdaptor", "Freq", "BW"), timecode
                                 ("VinylAdaptor"), deck chain map, mixer maps, the
                                 deck's controls' settings (maps, "Sensitivity", "Friction")
        liveScratch
        samplePlayer<i>/         chain map, parameter settings and output maps of player i
        FXHost/                  the master chain's map record
        outputNode/              the master output stage's maps
    A chain's map record keeps, per slot, its switch, its output stage and, per effect it has
    held, the maps of that effect's controls (see PluginEffect).

    Song scene (host state and the master's presets):
        rondivo                  kept empty
        Sampler0 .. Sampler4     each player's complete unit tree
        turntableManager/        the decks' own children ("Turntable0") */

namespace
{
const juce::String userPack { "User" };

/** Stored timecode types the reader does not know (a newer or damaged file) switch it off:
    left on without a pilot it would take the vinyl input and decode nothing. */
int knownTimecodeType (const juce::var& stored)
{
    const int type = stored;
    if (type >= 0 && type < TimecodeReader::numTypes)
        return type;
    juce::Logger::writeToLog ("Unknown timecode type " + stored.toString() + " in the settings; timecode off");
    return 0;
}

/** Gives a parameter's unquantised set a new full and current range; the value is brought
    inside. */
void giveRange (MidiParam& p, float low, float high)
{
    // The audio thread and the host may be converting through the ranges meanwhile.
    auto& props = p.pvo->unquantisedProps;
    RangeView::rerange (*p.pvo, [&] {
        props.fullRange.start = low;
        props.fullRange.end = high;
    });
    p.setRange (low, high);
}

/** The vinyl input gain runs over 0..40 dB, 1:1, reset to 0 dB. */
void giveInputGainRange (MidiParam& gain)
{
    auto& props = gain.pvo->unquantisedProps;
    RangeView::rerange (*gain.pvo, [&] {
        props.fullRange.skew = props.currentRange.skew = 1.0f;
        props.defaultValue = 0.0f;
    });
    giveRange (gain, RondivoProcessor::timecodeGainLowest, RondivoProcessor::timecodeGainHighest);
}

void giveSmoothingRange (MidiParam& freq)
{
    giveRange (freq, RondivoProcessor::timecodeFreqLowest, RondivoProcessor::timecodeFreqHighest);
}

std::array<MidiParam*, 6> timecodeDetectionParams (VinylAdaptor& vinyl)
{
    return { vinyl.cutoff.get(), vinyl.sharpness.get(), vinyl.bend.get(), vinyl.avgSize.get(), vinyl.rmsSize.get(),
             vinyl.threshold.get() };
}

void saveTimecodeSettings (VinylAdaptor& vinyl, juce::ValueTree tree)
{
    tree.setProperty ("enabled", vinyl.enabled.load(), nullptr);
    tree.setProperty ("Vtype", vinyl.timecodeReader->getTimecodeType(), nullptr);
    for (auto* p : timecodeDetectionParams (vinyl))
        p->saveSettings (tree);
    vinyl.inputNode.volumeParam->saveSettings (tree);
    tree.setProperty ("useNoiseF", vinyl.useNoiseF.load(), nullptr);
    tree.setProperty ("useControlFilter", vinyl.useControlFilter.load(), nullptr);
    vinyl.freq->saveSettings (tree);
    vinyl.bw->saveSettings (tree);
}

void loadTimecodeSettings (VinylAdaptor& vinyl, juce::ValueTree tree)
{
    vinyl.setTimecodeType (knownTimecodeType (tree.getProperty ("Vtype", 0)));
    // A timecode input switched off in an old session would leave the deck deaf to its record.
    vinyl.enabled = true;

    for (auto* p : timecodeDetectionParams (vinyl))
        p->loadSettings (tree);

    // The ranges come first: a stored value is read into the range it was saved under today
    // (30 dB survives), while one from an older, wider range is brought inside.
    auto& gain = *vinyl.inputNode.volumeParam;
    giveInputGainRange (gain);
    gain.loadSettings (tree);

    vinyl.useNoiseF = (bool) tree.getProperty ("useNoiseF", true);
    vinyl.useControlFilter = (bool) tree.getProperty ("useControlFilter", true);

    giveSmoothingRange (*vinyl.freq);
    vinyl.freq->loadSettings (tree);
    vinyl.bw->loadSettings (tree);
}

void savePlatterSettings (TurntableMidiAdaptor& platter, juce::ValueTree deckTree)
{
    auto tree = deckTree.getOrCreateChildWithName ("TT_MIDIAdaptor", nullptr);
    tree.setProperty ("preferredDevice", platter.preferredDevice, nullptr);
    tree.setProperty ("midiTouchMode", platter.midiTouchMode.load(), nullptr);
    tree.setProperty ("useControl", platter.useControl.load(), nullptr);
    platter.freqParam->saveSettings (deckTree);
    platter.bwParam->saveSettings (deckTree);
}

void loadPlatterSettings (TurntableMidiAdaptor& platter, juce::ValueTree deckTree)
{
    auto tree = deckTree.getOrCreateChildWithName ("TT_MIDIAdaptor", nullptr);
    platter.listenToDevice (tree.getProperty ("preferredDevice", "all").toString());
    platter.midiTouchMode = (int) tree.getProperty ("midiTouchMode", 0);
    platter.useControl = (bool) tree.getProperty ("useControl", true);
    platter.freqParam->loadSettings (deckTree);
    platter.bwParam->loadSettings (deckTree);
}

/** The player's metadata is watched by views: it changes on the message thread. A save running
    elsewhere (a host's thread, the load/save worker) never waits for that thread, which may be
    waiting for the save itself: there the change is posted, and the saved tree carries it. */
void movePlayerIntoPack (SamplePlayer& player, const juce::String& pack)
{
    // Under the player's trees lock: its load worker may be adding a clip's record meanwhile.
    auto move = [pack] (InternalPlugin& p)
    {
        const juce::ScopedLock sl (p.getTreesLock());
        if (p.meta.isValid())
            p.meta.setProperty ("pack", pack, nullptr);
    };
    if (isMessageThread())
    {
        move (player);
        return;
    }

    juce::WeakReference<InternalPlugin> weakPlayer (&player);
    juce::MessageManager::callAsync ([weakPlayer, move]
    {
        if (auto* p = weakPlayer.get())
            move (*p);
    });
}

/** The deck's own controls keep their maps, inversion and settings-scope values ("Sensitivity",
    "Friction") here; their session values belong to the host state, which this never undoes. */
void saveDeckControls (Turntable& deck, juce::ValueTree deckTree)
{
    for (int i = 0; i < deck.getNumParams(); ++i)
        if (auto* p = deck.getControlParameter (i))
            p->saveSettings (deckTree);
}

void loadDeckControls (Turntable& deck, juce::ValueTree deckTree)
{
    for (int i = 0; i < deck.getNumParams(); ++i)
        if (auto* p = deck.getControlParameter (i))
            p->loadSettings (deckTree, false);
}

/** The master chain's map record and the master output stage's maps. */
const juce::Identifier masterChainKey { "FXHost" }, masterOutputKey { "outputNode" };

juce::String deckKey (const Turntable& deck) { return "turntable" + juce::String (deck.deckNumber()); }
juce::String playerKey (const SamplePlayer& player) { return "samplePlayer" + juce::String (player.playerIndex); }
juce::String playerSceneKey (int index) { return "Sampler" + juce::String (index); }
} // namespace

//==============================================================================
void RondivoProcessor::saveSettings()
{
    if (! settings.isValid())
        settings = juce::ValueTree ("settings");

    auto& manager = *turntableManager;
    auto managerTree = settings.getOrCreateChildWithName ("ttManager", nullptr);
    for (auto* p : { manager.crossfadeCurve.get(), manager.crossfadeOffset.get(), manager.crossfade.get() })
        p->saveSettings (managerTree);

    for (auto* deck : manager.turntables)
    {
        auto deckTree = managerTree.getOrCreateChildWithName (deckKey (*deck), nullptr);
        savePlatterSettings (*deck->midiAdaptor, deckTree);
        saveTimecodeSettings (*deck->vinylAdaptor, deckTree.getOrCreateChildWithName ("VinylAdaptor", nullptr));
        deck->effectsHost->saveMap (deckTree);
        deck->mixerChannel.saveSettings (deckTree);
        saveDeckControls (*deck, deckTree);
    }

    settings.setProperty ("liveScratch", liveScratch, nullptr);

    for (auto* player : samplePlayers)
    {
        auto playerTree = settings.getOrCreateChildWithName (playerKey (*player), nullptr);
        if (player->unitEffects != nullptr)
            player->unitEffects->saveMap (playerTree);
        for (int i = 0; i < player->getNumParams(); ++i)
            if (auto* p = player->getControlParameter (i))
                p->saveSettings (playerTree);
        player->outputNode.saveSettings (playerTree);
    }

    if (unitEffects != nullptr)
        unitEffects->saveMap (settings.getOrCreateChildWithName (masterChainKey, nullptr));
    outputNode.saveSettings (settings.getOrCreateChildWithName (masterOutputKey, nullptr));

    InternalPlugin::saveSettings();
}

void RondivoProcessor::loadSettings()
{
    // The settings file never decides where the crossfader stands (its controls take only their
    // map and inversion from it): a new instance starts at the centre, and a position a host sets
    // while this runs on the worker is kept.
    auto& manager = *turntableManager;

    InternalPlugin::loadSettings();
    if (loadShouldStop())
        return;

    auto managerTree = settings.getOrCreateChildWithName ("ttManager", nullptr);
    manager.crossfade->loadSettings (managerTree);
    for (auto& cut : manager.crossPoints)
        cut->loadMap (managerTree);

    for (auto* deck : manager.turntables)
    {
        auto deckTree = managerTree.getOrCreateChildWithName (deckKey (*deck), nullptr);
        loadTimecodeSettings (*deck->vinylAdaptor, deckTree.getOrCreateChildWithName ("VinylAdaptor", nullptr));
        loadPlatterSettings (*deck->midiAdaptor, deckTree);
        deck->effectsHost->loadMap (deckTree);
        deck->mixerChannel.loadSettings (deckTree);
        loadDeckControls (*deck, deckTree);

        // Icons are drawn by the views: they change on the message thread.
        juce::WeakReference<InternalPlugin> weakDeck (deck);
        juce::MessageManager::callAsync ([weakDeck]
        {
            if (auto* d = dynamic_cast<Turntable*> (weakDeck.get()))
                d->loadTriggerIcons();
        });
    }

    manager.crossfadeCurve->loadSettings (managerTree);
    manager.crossfadeOffset->loadSettings (managerTree);

    liveScratch = (bool) settings.getProperty ("liveScratch", false);

    for (auto* player : samplePlayers)
        player->linkedTurntable = firstDeck();

    for (auto* player : samplePlayers)
    {
        auto playerTree = settings.getOrCreateChildWithName (playerKey (*player), nullptr);
        player->outputNode.loadSettings (playerTree);
        if (player->unitEffects != nullptr)
            player->unitEffects->loadMap (playerTree);
        for (int i = 0; i < player->getNumParams(); ++i)
            if (auto* p = player->getControlParameter (i))
                p->loadSettings (playerTree);
    }

    if (unitEffects != nullptr)
        unitEffects->loadMap (settings.getOrCreateChildWithName (masterChainKey, nullptr));
    outputNode.loadSettings (settings.getOrCreateChildWithName (masterOutputKey, nullptr));

    sendChangeMessage();
}

//==============================================================================
void RondivoProcessor::saveScene (juce::ValueTree tree)
{
    tree.getOrCreateChildWithName ("rondivo", nullptr);

    const bool staff = sharedData->isUserAdmin();
    const auto ownPack = getPack();

    for (int i = 0; i < samplePlayers.size(); ++i)
    {
        auto* player = samplePlayers[i];
        auto child = tree.getOrCreateChildWithName (playerSceneKey (i), nullptr);

        // Staff saving a pack's song file the players' clips under that pack too.
        const bool intoSongPack = staff && ownPack != userPack && player->getPack() == userPack;
        if (intoSongPack)
            movePlayerIntoPack (*player, ownPack);

        player->saveToTree (child);

        // A player still loading saves the tree it was handed, but its trigger took the song's
        // value at once and the host may have moved it since ("Play n" shares it): the live
        // value is the one to save, as it is once the player has loaded.
        if (auto saved = child.getChildWithName (player->getPlugID()); saved.isValid())
            player->param (SamplePlayer::launchIndex)->saveScene (saved);

        if (intoSongPack)
            if (auto saved = child.getChildWithName (player->getPlugID()); saved.isValid())
                saved.setProperty ("pack", ownPack, nullptr);
    }

    auto decks = tree.getOrCreateChildWithName ("turntableManager", nullptr);
    for (auto* deck : turntableManager->turntables)
        deck->saveScene (decks);
}

void RondivoProcessor::loadScene (juce::ValueTree tree)
{
    // The song is read, never filled in: it is this unit's own tree, and a part it lacks (a player
    // or the decks) loads as an empty one.
    // Each player gets a copy of its tree: its own state must not stay part of ours.
    juce::Array<juce::ValueTree> playerTrees;
    for (int i = 0; i < samplePlayers.size(); ++i)
    {
        auto playerTree = tree.getChildWithName (playerSceneKey (i)).createCopy();
        playerTrees.add (playerTree.isValid() ? playerTree : juce::ValueTree (playerSceneKey (i)));

        // Until the player has loaded it, a save of this song returns the player's new tree.
        auto* player = samplePlayers[i];
        const auto child = playerTrees.getLast().getChildWithName (player->getPlugID());
        if (child.getNumChildren() > 0)
            player->expectState (child);

        // The trigger is host-visible ("Play n" shares it), so it takes the song's value here and
        // now rather than with the hand-over below: that may run after the host has been handed
        // back control and moved it again. A restored trigger presses nothing; a song that does
        // not say leaves it released.
        auto* launch = player->param (SamplePlayer::launchIndex);
        if (! launch->loadSceneValue (child))
            launch->setParamValue (0.0f);
    }

    // A player empties itself and swaps its trees on the message thread only; from the load
    // worker the hand-over is posted there, and the players then load on their own workers.
    // Of several songs posted in a row only the newest is handed over.
    const int generation = ++playerSceneGeneration;
    if (isMessageThread())
    {
        loadPlayerScenes (playerTrees);
    }
    else
    {
        juce::WeakReference<InternalPlugin> self (this);
        juce::MessageManager::callAsync ([self, playerTrees, generation]
        {
            if (auto* processor = dynamic_cast<RondivoProcessor*> (self.get()))
                if (processor->playerSceneGeneration.load() == generation)
                    processor->loadPlayerScenes (playerTrees);
        });
    }

    const auto decks = tree.getChildWithName ("turntableManager");
    for (auto* deck : turntableManager->turntables)
        deck->loadScene (decks);
}

void RondivoProcessor::loadPlayerScenes (const juce::Array<juce::ValueTree>& playerTrees)
{
    for (int i = 0; i < juce::jmin (playerTrees.size(), samplePlayers.size()); ++i)
    {
        auto* player = samplePlayers[i];
        auto child = playerTrees[i];

        // The song's trigger value was taken when the song was; releasing it here would undo
        // that, or a host's move made since.
        player->clear (SamplePlayer::LaunchOnClear::keep);
        // Not a member loaded with its parent's load: a player brings its clip on its own worker.
        player->clearMetaAndState();
        if (auto own = child.getChildWithName (player->getPlugID()); own.isValid())
            player->LoadVar (own, false);
        if (player->linkedTurntable == nullptr)
            player->linkedTurntable = firstDeck();
    }
}
