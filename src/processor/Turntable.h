#pragma once

#include "framework/AudioNode.h"
#include "framework/EffectHost.h"
#include "framework/InternalPlugin.h"
#include "processor/DeckLink.h"
#include "realtime/SnapshotArray.h"
#include "processor/LockedBiquad.h"
#include "sampler/SamplePlayer.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class TurntableManager;
class DeckLibrary;
class VinylAdaptor;
class TurntableMidiAdaptor;

/**
    The deck. It holds no audio of its own: every block it computes a per-sample speed that the
    linked sample players multiply into their own rate, so that scratching the deck scratches what
    they hold. The players add their output into the deck's mixer channel, which the master
    processor then sends through the crossfader.

    The speed engine (`computeSpeed`) runs on the audio thread inside the master block. The deck
    also owns its timecode input (`VinylAdaptor`) and its MIDI platter (`TurntableMidiAdaptor`).
*/
class Turntable : public InternalPlugin, public LinkedDeck
{
public:
    /** Indices of the deck's parameter list. */
    enum ParamIndex
    {
        playIndex = 0, stopIndex, syncIndex, slipModeIndex, ffIndex, rewIndex, playSpeedIndex, touchIndex,
        scratchIndex, useTicksIndex, tickForwardIndex, tickBackIndex, tempoShiftIndex, pitchShiftIndex,
        cue1Index = 14, clearCue1Index = 22,
        sliceTriggerIndex = 30, sliceLengthIndex, sliceOffsetIndex, slice1Index,
        sensitivityIndex = 41, frictionIndex,
        numDeckParams = 43
    };
    static constexpr int numCues = 8;
    static constexpr int numSlices = 8;
    /** Speed history length the views draw. */
    static constexpr size_t maxHistory = 400;
    using History = std::array<float, maxHistory>;

    explicit Turntable (TurntableManager* manager);
    ~Turntable() override;

    //==============================================================================
    const juce::String getName() const override { return "Turntable"; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    juce::Component* createNativeUI() override { return nullptr; }
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    /** Runs the deck's chain over its mixer channel, applies its mute or balance and adds the
        channel into buffer. The master applies the channel's "Volume" with the crossfader. */
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    //==============================================================================
    // Reactions and sync (message thread)

    /** Reacts to a change of one of the deck's own controls (stop, sync, play speed, loop roll,
        cues, slices) and tells the screens. */
    void parameterValueChanged (int parameterIndex, float newValue) override;
    /** The deck's reactions move players and screens: they run on the message thread. */
    bool reactsOnMessageThread() const override { return true; }
    /** The reaction for a list index (parameterValueChanged maps host indices to these). */
    void reactTo (int index, float newValue);
    /** What a resync puts back: everything, or the bar only (the deck's play speed, tempo
        and pitch keep their settings). */
    enum class Realign { everything, barOnly };
    /** Realigns the deck and its looping players with the host's bar; everything also takes
        the deck's speed, tempo and pitch back to the host's. */
    void resync (Realign what = Realign::everything);
    /** True when the deck plays in sync with the host's bar; then also latches "Sync" on. */
    bool isSynced();
    /** The vinyl adaptor's change messages reach the screens through the deck's own. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Samples per bar of the stored host position (44100 without rate or time signature). */
    double samplesPerBar() const;
    /** Where the host stands in its bar, 0..1. */
    float hostBarPhase() const;
    /** "Pitch Shift" as a ratio, whether its ratio range or its semitone quantisation is in force. */
    double pitchShiftRatio() const noexcept;

    //==============================================================================
    /** The speed engine: leaves exactly numSamples speeds in speedArray and moves the deck's
        speed state, history, slip mode, loop roll and bar phase on by one block. Audio thread. */
    void computeSpeed (int numSamples);

    /** The speed history as the last block left it, oldest first, copied into out; returns its
        length. Any thread: it never waits for the audio thread, which never waits for it. */
    int historyCopy (History& out) const noexcept;
    /** The same as a new vector (allocates; not for the audio thread). */
    std::vector<float> historyCopy() const;

    /** The play speed the motor heads for: 2^(Play Speed / 12) while "Play" is on, else 0. */
    double playTarget() const noexcept;
    /** True when nothing but its motor moves the deck: no hand, mouse, platter controller,
        wind, slice, roll or automated scratch on it, its platter controller and crossfade
        settled. Its speed engine runs on through a resting master's blocks (computeSpeed), so a
        platter turning or spinning down goes on as it would. Audio thread. */
    bool isStill() const noexcept;

    //==============================================================================
    // LinkedDeck
    const float* getSpeedArray() const noexcept override { return speedArray.data(); }
    bool isTouched() const noexcept override;
    float getFriction() const noexcept override;
    float getPlaySpeedSemitones() const noexcept override;
    void makeCurrentPlayer (SamplePlayer* player) override;

    //==============================================================================
    // Song scene, overview and dropped files (TurntableScene.cpp)

    /** Writes the deck's child of a song's "turntableManager" tree: its mixer channel, its
        effect chain, "Sync Lock" and "Enabled". */
    void saveScene (juce::ValueTree tree) override;
    /** Restores the mixer channel and the effect chain from the deck's child (made when
        missing), then leaves the deck enabled, synced, with no loop roll, no pitch offset and
        no hand on the platter, whatever the scene held. Load/save worker. */
    void loadScene (juce::ValueTree tree) override;
    /** The deck's position in its manager's list: 0 without a manager, -1 when not listed. */
    int deckNumber() const;

    /** Rebuilds overviewArray: points display levels 0..1 over a window of bars measures
        (sixteen seconds for 0) centred on each playing linked player's position. Message
        thread, while a deck view paints; reads the players and their clip overviews without
        locks. A clip whose overview is coarser than a point asks for a finer one, built in the
        background: until it is installed the array shows the coarser one (or nothing, for a
        clip without any) and the result is false. */
    bool updateArray (int points, float bars);

    /** Gives the transport controls their icons and colours. Message thread. */
    void loadTriggerIcons();

    /** Loads a dropped audio file into the first linked player that holds nothing and starts
        it once loaded; folders, unreadable files and a deck without a free player ignore the
        drop. Message thread. */
    void addAudio (juce::File& file, bool unused = false);

    MidiParam* param (int index) const noexcept { return index >= 0 && index < numDeckParams ? deckParams[(size_t) index] : nullptr; }
    float valueOf (int index) const noexcept;

    //==============================================================================
    TurntableManager* manager = nullptr;
    LockedBiquad deckSpeedFilter;
    float deckSampleRate = 0.0f;
    double startSpeed = 0.0, lastSpeed = 0.0, targetSpeed = 0.0;
    std::vector<float> speedArray;
    std::atomic<bool> platterActive { false };
    std::atomic<bool> mouseHold { false };
    float lastBeatPosition = 0.0f;
    float normalRunSamples = 0.0f;
    std::vector<float> gainArray;
    AudioNode mixerChannel;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> crossfadeGain { 1.0f };
    /** The most recent speeds, one per 32 samples, oldest first; at most maxHistory. The audio
        thread's own working copy: views read historyCopy() instead. */
    std::vector<float> speedHistory;
    MidiParam FreqShift;
    ParameterValueObject currentSpeed;
    std::atomic<bool> scratchPlayback { false };
    std::atomic<float> barPhase { 0.0f };
    EffectsReferencer::Ptr focusedItem;
    /** The focused player, whose output stage the deck's MIDI reaches. Set on the message thread,
        loaded once per block by the audio thread. */
    std::atomic<SamplePlayer*> currentPlayer { nullptr };
    juce::Array<SamplePlayer*> linkedPlayers;
    std::unique_ptr<EffectsHost> effectsHost;
    std::unique_ptr<VinylAdaptor> vinylAdaptor;
    DeckLink deckLink;
    std::unique_ptr<TurntableMidiAdaptor> midiAdaptor;
    /** Loop roll: its length (0 = none) and the distance travelled in it, in samples. The
        reactions set them on the message thread; the speed engine moves the position on and
        never overwrites a position set while its block ran. */
    std::atomic<double> rollLength { 0.0 }, rollPosition { 0.0 };
    std::vector<float> overviewArray;
    float overviewBars = 0.0f;
    /** Where dropped folders and web addresses go: the process-wide library. */
    DeckLibrary* library = nullptr;

    /** One history value per this many samples. */
    static constexpr int historyStride = 32;
    /** Corner of the speed smoothing; low enough to hide the block-wise ramp steps. */
    static constexpr double speedFilterHz = 25.0;
    static constexpr double speedFilterQ = 0.35355339059327373; // 1 / (2 sqrt 2)
    /** Motor steps smaller than this stop the motor's approach (it has arrived). */
    static constexpr double motorSettle = 0.001;
    /** Ramp values this close to the play speed are taken as the play speed. */
    static constexpr double playSnap = 0.025;
    /** Fast wind speed of "FF" and "Rew". */
    static constexpr double windSpeed = 4.0;
    /** A block starting outside this band around normal speed restarts slip mode's count. */
    static constexpr float normalLow = 0.95f, normalHigh = 1.05f;
    /** Slip mode's threshold without a sample rate or time signature: an eighth of 44100. */
    static constexpr double fallbackSlipThreshold = 5512.5;
    /** "Pan" at either end lowers the other side by this much. */
    static constexpr float maxBalanceCutDb = 12.0f;
    /** Levels at or below this are silence. */
    static constexpr float silenceDb = -100.0f;
    /** Room for the block's MIDI, kept between blocks. */
    static constexpr int midiBytesReserved = 2048;

    /** The gain of the channel that "Pan" turns away from, for share 0 (centre) .. 1 (end). */
    static float balanceGain (float share) noexcept;

private:
    static BusesProperties deckBuses();
    void makeParameters();
    void setParamValueFromAudio (int index, float plain);
    double rawTarget (double play);
    void applyTimecodeAndPlatter (int n);
    void updateHistory (int n);
    /** speedHistory as the audio thread last published it, for the views. */
    SnapshotArray<(int) maxHistory> publishedHistory;
    void followSlipMode (int n);
    double runLoopRoll (int n);
    void advanceBarPhase (double distance);
    juce::AudioPlayHead::PositionInfo hostPosition() const;

    void applyBalance();
    void stopLinkedPlayers();
    void followSliceTrigger (int index);
    void jumpToSlice (int slice, float newValue);
    /** Sets a control's plain value with notification, unless it already holds it. */
    void setNotifying (int index, float plain);
    /** True when player is linked to this deck both ways. */
    bool drives (const SamplePlayer* player) const noexcept;

    juce::MidiBuffer workingMidi;

    std::array<MidiParam*, numDeckParams> deckParams {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Turntable)
};
