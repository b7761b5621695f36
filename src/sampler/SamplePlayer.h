#pragma once

#include "framework/EffectHost.h"
#include "framework/InternalPlugin.h"
#include "sampler/BPMShifter.h"
#include "sampler/AudioClip.h"
#include "sampler/ClipUploader.h"

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>

class SamplePlayerMidiAdaptor;
class LoopRecordHelper;
class SamplePlayer;

/**
    What a player reads of the deck it is linked to. The deck implements it; the player follows its
    per-sample speed (so scratching the deck scratches the player) and reads its touch, friction and
    play-speed controls.
*/
class LinkedDeck
{
public:
    virtual ~LinkedDeck() = default;
    /** The deck's per-sample speed for the current block (at least as long as the block). */
    virtual const float* getSpeedArray() const noexcept = 0;
    /** True while a hand holds the platter ("Touch" not 0). */
    virtual bool isTouched() const noexcept = 0;
    /** "Friction" in its normalised 0..1 form: how fast the player's rate follows its target. */
    virtual float getFriction() const noexcept = 0;
    /** "Play Speed" in semitones. */
    virtual float getPlaySpeedSemitones() const noexcept = 0;
    /** Makes player the one the deck's MIDI and screens follow, telling the deck's listeners
        when that changes. Message thread. */
    virtual void makeCurrentPlayer (SamplePlayer*) {}
};

/**
    One of the five loop and sample players.

    Holds one clip (loaded, downloaded or recorded from the live input), renders it through its tempo
    stretcher at its own rate times the linked deck's per-sample speed, shapes it with an envelope, and
    records and overdubs ("stacks") the live input in time with the host.

    Threads: processBlock_internal runs on the audio thread and try-locks the stretcher's renderLock for
    the whole block (a block that finds it held by another thread is silent). Transport operations may be
    called from the message thread; they take renderLock where they move positions or swap buffers.
    The transport flags are atomics, read by the views without a lock.
*/
class SamplePlayer : public InternalPlugin
{
public:
    SamplePlayer();
    ~SamplePlayer() override;

    /** Indices in the unit's parameter list; other units and the views address parameters by these. */
    enum ParamIndex
    {
        launchIndex = 0, recordIndex, playIndex, stopIndex, stackIndex, clearIndex,
        cue1Index = 6, clearCue1Index = 14,
        volumeIndex = 22, panIndex, muteIndex, soloIndex,
        stackDecayIndex = 26, attackIndex, decayIndex, sustainIndex, releaseIndex,
        tempoIndex = 31, pitchSemisIndex, speedIndex, freqIndex, syncedLengthIndex,
        sliceTriggerIndex = 36, sliceLengthIndex, sliceOffsetIndex, resyncIndex, syncPositionIndex, syncLockIndex,
        numPlayerParams = 42
    };
    static constexpr int numCues = 8;

    /** The summary of the player its views show. */
    enum PlayerState
    {
        emptyState = 0, loadedState, oneShotState, loopState, trackState, recordingState, stackingState,
        changingState, waitingToStopState
    };

    enum PlayMode { loopMode = 0, oneShotMode = 1, gatedMode = 2, trackMode = 3 };

    //==============================================================================
    const juce::String getName() const override { return "Sample Player"; }
    bool hasEditor() const override { return true; }
    void releaseResources() override {}
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& liveMix, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override;
    bool isLoading() const override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    //==============================================================================
    // Transport

    /** True while the clip sounds; also ends a finished one-shot (clears the flags, stops the envelope). */
    bool isPlaying();
    /** Starts playback at position (-1: the first cue). */
    void play (int position = -1, float level = 1.0f, bool unused = false);
    /** Derives the play mode and the envelope setup from the clip and "looping". */
    void refreshMode();
    void setLooping (bool on);
    /** The envelope time ranges a scene load gives (attack and decay from 0.1 ms, release from
        1 ms, all up to 6 s); values are brought inside. */
    void applySceneEnvelopeRanges();
    /** One-shot players take attack and release from 0.1 ms to 6 s, unquantised. */
    void applyOneShotEnvelopeRanges();
    float resetSlipPosToMaster();
    /** The "Tempo" that makes the clip fit the host. */
    double calculateSyncTempo();
    /** Realigns tempo and position with the host. */
    void resync();
    void syncPosition();
    /** The clip's implied tempo: one four-beat measure folded into 80..200 bpm; 120 when unknown. */
    double getBPM();
    void refreshState();
    /** What emptying does to "Launch": a user's clear releases it; a song handed over to the
        player keeps it, since the host's "Play n" already shows the song's value and must not
        read 0 in between. */
    enum class LaunchOnClear { release, keep };
    /** Empties the player. */
    void clear (LaunchOnClear launch = LaunchOnClear::release);
    void recordNewClip();
    void stopRecording();
    void triggerStopRecording();
    void setStacking (bool on);
    void setSyncedLength (float measures);
    juce::Colour getStateColour();

    /** Makes this player the one its deck, the "focused item" effect rack and the player screens
        follow. Any thread: elsewhere than on the message thread it only asks for it, and the
        request lapses when the player goes first. */
    void focus();

    /** The live mix is read, never altered: the processor hands the same buffer to every player. */
    static constexpr bool altersLiveInput = false;

    //==============================================================================
    // Queries

    bool isLooping() const;
    /** Present, not loading and holding samples. */
    bool isClipUsable() const;
    /** Longer than 60 s at the shared sample rate. */
    bool isTrackLength() const;
    bool isLoaded() const;
    /** True when the player does nothing by itself: not playing, launched, recording, stacking,
        armed or waiting (a jump, a held Launch, a bar to stop at, a loop being folded, a clip
        loading), its envelope idle. Audio thread. */
    bool isStill() const noexcept;
    int getClipLength() const;
    double getMeasureLength() const;
    double getMeasurePhase() const;

    /** Output gain for a playing rate: 0 dB from |rate| 0.1 up, falling linearly in dB to -40 dB at a standstill. */
    static float nearStopGain (float rate) noexcept;

    MidiParam* param (int index) const noexcept;
    float valueOf (int index) const noexcept;

    //==============================================================================
    BPMShifter shifter;
    /** The deck whose speed drives the player, or none. Set on the message thread, read by every
        block: a block loads it once and uses that copy throughout. */
    std::atomic<LinkedDeck*> linkedTurntable { nullptr };
    void* manager = nullptr;  ///< the processor's deck manager; not read by the player
    std::unique_ptr<SamplePlayerMidiAdaptor> midiAdaptor;
    std::unique_ptr<AudioClip> clip;
    std::unique_ptr<LoopRecordHelper> loopRecorder;

    float previousRate = 1.0f;
    float currentRate = 1.0f;
    std::atomic<bool> scrubbing { false };
    float stackFade = 0.0f;
    int recordStart = 0;
    float launchGain = 1.0f;
    juce::uint32 lastLaunchTime = 0;
    int playerIndex = 0;
    std::atomic<bool> recording { false }, stacking { false }, stackPending { false };
    float trackTempo = 120.0f;
    float sliceStart = -1.0f;
    std::unique_ptr<juce::FileChooser> fileChooser;
    std::atomic<bool> playing { false }, launched { false };
    juce::OwnedArray<MidiParam> loopPoints;
    juce::ChangeBroadcaster purchaseNotifier;
    /** The deck manager's "focused item" proxy; set by the processor. */
    EffectsReferencer::Ptr focusedItem;
    std::atomic<bool> stopPending { false };
    juce::Array<float> cuePoints;
    bool playOnLoad = false;
    int entranceType = 1;
    bool soloEntranceType = false;
    int tempoEntranceType = 1;
    std::atomic<int> playerState { emptyState };
    std::atomic<int> playMode { oneShotMode };
    juce::Array<float> rateArray;

    //==============================================================================
    // Scene (SamplePlayerScene.cpp): the player's child "samplePlayer" of its unit tree.

    /** Writes the clip (a fresh recording first goes to disk), cue and loop points, play mode,
        entry settings, effect chain and envelope into `tree`'s child "samplePlayer". Never waits
        for the network: an upload of the clip runs on the shared upload thread. */
    void saveScene (juce::ValueTree tree) override;
    /** Restores the player from `tree`'s child "samplePlayer" and starts the clip's load.
        Runs on the unit's load/save worker. */
    void loadScene (juce::ValueTree tree) override;

    /** Where a recording without a file is written: mediaDirectory / user id / pack / title.wav,
        with pack and title reduced to plain file names and a number added when that file exists. */
    juce::File makeRecordingFile() const;
    /** 1 + the linked deck's position in its manager's list (1 without a manager), 0 when unlinked. */
    int getLinkedDeckNumber() const;
    /** The file a stored scene path names: cleaned of back-slashes and the drive prefix, used only
        when it is absolute ("/" or "~") and has no ".." step; otherwise an empty file. */
    static juce::File fileFromScenePath (const juce::String& storedPath);

    /** The market stage of a scene load: looks the clip up by its file name when it has no market
        record, then loads the record's local file into an empty player or asks for its download. */
    void loadMarketClip (const juce::ValueTree& sceneChild);

    /** Gives the library row of the clip file at `path` (by "path", else by "audioFile") a copy of
        every property of a saved scene child. Applied on the message thread. */
    static void copySceneToLibraryRow (const juce::ValueTree& scene, const juce::String& path);

    juce::SharedResourcePointer<ClipUploader> clipUploads;

    //==============================================================================
    // Clip loading (SamplePlayerLoading.cpp)

    /** Loads a file into the clip: a preview ("name_p.mp3") gives way to a full-quality file beside
        it; a file of another name than the clip's metadata replaces the player's clip and track
        data. The clip-loaded reaction (changeListenerCallback) finishes the job. Message thread. */
    void loadAudio (juce::File file) override;
    /** The clip-loaded reaction, the finished-loop reaction, the effect chain's messages and the
        replies of the library's web client (clip details and purchases of the player's clip). */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Clip details from "audioclip/get_audio_info/" are merged into the metadata's "asset". */
    void API_InfoFinished (API_Adaptor::Response response) override;
    /** A finished download inside the download folders: ".fx" presets load as presets, the rest as audio. */
    void API_DownloadFinished (API_Adaptor::Response response) override;
    /** Asks the web service for the clip's record, by asset id, else by the clip's file name
        (queued; the answer reaches API_InfoFinished). */
    void refreshAssetMeta (bool synchronous);
    /** Offers the clip's file to the web service when it has no market record yet (no asset id),
        filed under the asset's pack, else the metadata's, else "User". The upload runs on the
        shared upload thread: the calling thread (a host saving its state) never waits for it. */
    void uploadAssets (bool unused) override;
    void uploadAssetsTelling (bool unused, AssetUploadOutcome outcome) override;
    /** The metadata's "title"; the unit's name without metadata. */
    juce::String getTrackTitle();
    /** The library's samples and tracks by artist, then "Open File", "Scan for Audio", "Browse Online".
        Rows without a UID are given the library's next one. */
    juce::PopupMenu getLoadMenu();
    /** Fetches a web file into its local download place and loads it once it has arrived, even
        into a loaded player. Nothing for an address without a local place. */
    void fetchAndLoad (const juce::URL& url);
    /** Acts on an item id of the load menu: a row's id (100000 + UID) loads the library's row
        (getClip), "Scan for Audio" opens the library's scan window. */
    void loadMenuCallback (int id);
    /** The asynchronous "Load Audio" file chooser; its choice goes to loadAudio. */
    void triggerLoadDialog();
    /** Host rate changes: the clip takes the new rate and a clip from a file is decoded again. */
    void reloadClipAtRate (double sampleRate);

    /** Load menu ids: library rows are offset by this from their UID; fixed items below it. */
    static constexpr int libraryItemOffset = 100000;
    enum LoadMenuItem { openFileItem = 217, scanForAudioItem = 219, browseOnlineItem = 220 };

    /** Files fetched for a player only ever come from below these folders. */
    static bool isInsideDownloadFolders (const juce::File& file);

    /** Hands the next block's processing an injectable millisecond clock (tests). */
    static juce::uint32 nowMs();

    /** A press this soon after the last Launch or Play event counts as a double press. */
    static constexpr juce::uint32 doublePressMs = 299;
    /** Holding Launch this long (and releasing the hold window after) clears a looping player. */
    static constexpr juce::uint32 holdToClearFromMs = 2001, holdToClearToMs = 2499;
    /** Clips longer than this many seconds play as tracks. */
    static constexpr double trackSeconds = 60.0;
    /** A one-shot player's attack and release run over this range, in ms. */
    static constexpr float oneShotShortestMs = 0.1f, oneShotLongestMs = 6000.0f;
    /** Cue presses further back than this before the block are ignored. */
    static constexpr int oldestCuePress = -10000;
    /** Below this rate the output fades, reaching -40 dB at a standstill. */
    static constexpr float nearStopRate = 0.1f;
    static constexpr float standstillDb = -40.0f;
    /** Per-sample step of the overdub fade (1000 written samples each way). */
    static constexpr float stackFadeStep = 0.001f;
    /** Samples the recording buffer keeps ahead of the write position. */
    static constexpr int recordHeadroom = 100;
    /** Rates beyond this many source samples per output sample ("Freq" 64 x deck 16) are limited. */
    static constexpr float maxRate = 1024.0f;

private:
    struct Event
    {
        float value = 0.0f;
        double time = 0.0;
    };

    void makeParameters();
    void takeChangePoints (int index, juce::Array<Event>& into);
    void stopAndRelease();
    void releaseEnvelope();
    void readLaunchAndPlay (int n, bool& gateRelease);
    void readCues (int n);
    void applyVelocity();
    void runSlicer (int n);
    void handleMeasureEvents (int n, double m, double q);
    void buildRates (int n);
    void recordAndStack (const juce::AudioBuffer<float>& liveMix, int n, double m);
    void applyNearStopFade (int n);
    void followTempo();
    void updatePlayerState();
    void setParam (int index, float plainValue, bool notify);
    /** What setParam last asked of each parameter and what the parameter stored. */
    struct SetMemo
    {
        float asked = std::numeric_limits<float>::quiet_NaN(), stored = std::numeric_limits<float>::quiet_NaN();
    };
    std::array<SetMemo, numPlayerParams> lastSet {};
    /** The locks that guard the clip's buffer, in their fixed order: renderLock, then the clip's lock. */
    struct BufferLocks
    {
        explicit BufferLocks (SamplePlayer& p) : render (p.shifter.renderLock), clipGuard (p.clip->clipLock) {}
        juce::ScopedLock render, clipGuard;
    };
    juce::AudioPlayHead::PositionInfo hostPosition() const;
    double hostTempoOr120() const;
    int sharedBlockSize() const;
    double sharedSampleRate() const;

    juce::Array<Event> events;
    juce::MidiBuffer midiCopy, midiOut;

    /** Hands the reset of the track data to the message thread when clear() runs elsewhere. */
    struct TrackDataReset final : juce::AsyncUpdater
    {
        explicit TrackDataReset (SamplePlayer& p) : player (p) {}
        void handleAsyncUpdate() override { player.clearMetaAndState(); }
        SamplePlayer& player;
    };
    TrackDataReset trackDataReset { *this };

    /** Carries a focus request from another thread (the audio thread too: no allocation) to the
        message thread; destroyed with the player, so a late request never reaches a dead one. */
    struct FocusRequest final : juce::AsyncUpdater
    {
        explicit FocusRequest (SamplePlayer& p) : player (p) {}
        void handleAsyncUpdate() override { player.focus(); }
        SamplePlayer& player;
    };
    FocusRequest focusRequest { *this };

    // Clip loading (SamplePlayerLoading.cpp)
    void handleClipChange();
    void handleLibraryReplies();
    void handleLoopFinished();
    juce::File fileForLibraryRow (const juce::ValueTree& row);
    /** Set by loadAudio when it asks for another clip than the current one: only such a load
        starts with fresh loop points and a fresh synced length; reloads keep them. */
    bool clipIsNew = false;
    /** The clip's content version the clip-loaded reaction last ran for. */
    juce::uint32 handledClipVersion = 0;
    /** The download the load menu asked for; it loads when it arrives even into a loaded player. */
    juce::File requestedDownload;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SamplePlayer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayer)
};
