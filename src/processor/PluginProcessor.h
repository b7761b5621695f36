#pragma once

#include "framework/AudioNode.h"
#include "framework/InternalPlugin.h"
#include "processor/TurntableManager.h"

#include <array>
#include <atomic>
#include <limits>
#include <thread>
#include <memory>

class SamplePlayer;
class Turntable;
class VinylInputPair;

/**
    The plug-in's top processor: owns the deck manager (one deck and the crossfader) and the five
    sample players, and turns each host block into the deck's mix.

    Buses: "Vinyl In" (timecode pair, input channels 0-1), "Out", "Live In" (channels 2-3).
    Host parameters, in order: "Crossfade", "Scratch", "Play 1" .. "Play 5".

    The block (`processBlock_internal`) runs on the host's audio thread; it allocates nothing once
    the block length has been seen and never waits on the message thread.
*/
class RondivoProcessor : public InternalPlugin
{
public:
    RondivoProcessor();
    ~RondivoProcessor() override;

    static constexpr int typeCode = 21;
    static constexpr int numPlayers = 5;

    //==============================================================================
    const juce::String getName() const override { return "Rondivo"; }
    /** Nothing plays through the processor any more (its device stopped, or the host let it
        go): its meters, the decks' and players', the input levels and the CPU figure fall to
        nothing rather than keep showing the last block. */
    void releaseResources() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Bypassed, and before any preparation: "Out" carries the live mix the players would
        receive (without the timecode pair while timecode is on), with non-finite samples
        cleared. Allocates nothing. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Every deck and player still, no cut, automation point, automator or modulation under
        way, nothing armed to record, the host's transport neither started nor stopped since
        the last block, and the last block worked on silent. */
    bool masterIsStill() noexcept override;
    /** How long after the decks and players fell still the effect chains can still sound: a
        player's chain feeds its deck's, so the longest deck chain after the longest player
        chain, then the master's own chain. Negative when a unit in any of them may sound at
        any time or cannot be asked right now: the master then keeps working. Audio thread. */
    double getSilentTailSeconds() const override;
    /** What the host is told of how long the plug-in may sound once its input falls silent: the
        longest path through the effect chains as getSilentTailSeconds reckons it, infinity when a
        unit in one of them may sound at any time (never ending, hosted, unknown), when a player
        plays on its own, or beyond what a host can count. Any thread; on the thread that runs
        the blocks it answers with what the last block saw, without locks. */
    double getTailLengthSeconds() const override;
    /** The longest finite tail a host is told (longer ones are told as endless). */
    static constexpr double longestTailSeconds = 3600.0;
    /** False keeps the master working through silence, as a reference a rest is compared
        with. Any thread. */
    std::atomic<bool> restAllowed { true };
    /** A resting block: the decks' speed engines go on (a platter keeps turning, its position
        and bar phase with it); nothing else has anything to do. */
    void processSilentBlock (int numSamples) override;
    /** The one program a host lists: named after the preset a fresh instance stands on, since
        hosts list a program by its name (an LV2 bundle declares it as a preset). */
    const juce::String getProgramName (int index) override { return index == 0 ? defaultPresetName : juce::String(); }
    /** The staff's view of the first deck (null without a deck); the caller owns it. */
    juce::Component* getDebugView() override;
    /** The deck screen (`RondivoEditor`); the caller owns it. */
    juce::Component* createNativeUI() override;
    /** The frame around the deck screen, with the screen's header controls in the frame's header
        (without "Automation" and "Use Auto" in the standalone application); sends the usage
        report once per process without waiting for it. */
    juce::AudioProcessorEditor* createEditor() override;
    /** Loads the file into the first player holding no audio and focuses it; with every player
        loaded, says so and loads nothing. Any thread. */
    void loadAudio (juce::File file) override;
    /** Besides the base's messages: after a player's clip was bought, buys the preset this
        processor stands on (when it has an id) off the message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The seed of the deck screen's skin: sea green at this brightness, full saturation, no contrast. */
    static constexpr float skinSeedBrightness = 0.12f, skinSat = 1.0f, skinContrast = 0.0f;

    //==============================================================================
    /** What the destructor does once the load/save worker has ended: settings never read whole,
        or a load the end cut short, are not saved (they would overwrite good ones); otherwise
        the settings are written. Returns true when it saved. */
    bool saveSettingsUnlessLoading();

    //==============================================================================
    // Global settings and song scene (ProcessorScene.cpp)

    /** Reads the global settings (crossfader, timecode and platter set-ups, MIDI maps, the
        players' settings) and applies them; the crossfader always comes back centred.
        Load/save worker, once after the processor became the master. */
    void loadSettings() override;
    /** Writes the processor's keys into the settings tree, then the base keys and the file. */
    void saveSettings() override;
    /** Restores the players from "Sampler0".."Sampler4" and the decks from
        "turntableManager". The players take their trees on the message thread (posted when
        called elsewhere) and then load on their own workers. */
    void loadScene (juce::ValueTree tree) override;
    /** Writes "rondivo", each player's unit tree under "Sampler" + index and the decks'
        scenes under "turntableManager". */
    void saveScene (juce::ValueTree tree) override;

    /** The input gain of the timecode pair after a settings load, in dB. */
    static constexpr float timecodeGainLowest = 0.0f, timecodeGainHighest = 40.0f;
    /** The timecode smoothing cutoff ("Freq") after a settings load, in Hz. */
    static constexpr float timecodeFreqLowest = 10.0f, timecodeFreqHighest = 40.0f;

    Turntable* firstDeck() const noexcept;
    SamplePlayer* player (int index) const noexcept { return samplePlayers[index]; }
    /** The vinyl input pair chosen on the Standalone app's device; null in a plug-in, whose
        timecode pair is always its first two input channels. */
    VinylInputPair* vinylInputPair() const noexcept { return inputPair.get(); }

    //==============================================================================
    AudioNode masterNode;
    std::unique_ptr<TurntableManager> turntableManager;
    bool liveScratch = false;
    std::atomic<bool> scratchPlayback { false };
    std::array<std::atomic<float>, 4> inputLevels {};
    juce::AudioBuffer<float> liveMix;
    juce::OwnedArray<SamplePlayer> samplePlayers;

private:
    std::unique_ptr<VinylInputPair> inputPair;

public:

    /** "Scratch" of a fresh deck: the record's own speed forwards. */
    static constexpr float scratchRestingSpeed = 1.0f;

    /** Most sample-accurate cut points read per cut and block. */
    static constexpr int maxCutPoints = 32;

private:
    static BusesProperties processorBuses();
    void buildDecks();
    void buildPlayers();
    void buildHostParameters();
    void meterInputs (const juce::AudioBuffer<float>& buffer, int n, int timecodeChannel);
    void buildLiveMix (const juce::AudioBuffer<float>& buffer, int n, int timecodeChannel, bool timecodeOn);
    void applyCuts();
    void releaseCut (double time);
    void renderDecks (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int n);
    void loadPlayerScenes (const juce::Array<juce::ValueTree>& playerTrees);
    bool timecodeEnabled() const;
    int timecodeChannel (int channels) const;

    /** Counts the songs whose players' trees were handed over; a posted hand-over that a
        newer song has overtaken is dropped. */
    std::atomic<int> playerSceneGeneration { 0 };

    juce::MidiBuffer midiCopy, scratchMidi;
    juce::AudioBuffer<float> unlinkedOutput;
    bool unlinkedPending = false;
    bool transportWasRolling = false;
    /** The last block the master worked on gave sound: the wait for a rest starts after it. */
    bool outputSounded = false;
    /** Set by each block: a player plays (or may sound) without any input. */
    std::atomic<bool> playersSound { false };
    /** The thread that last ran a block, and the host tail as it saw it then. */
    std::atomic<std::thread::id> blockThread {};
    mutable std::atomic<double> lastHostTail { std::numeric_limits<double>::infinity() };
    /** The host tail from the chains (off the audio thread). */
    double chainsHostTail() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RondivoProcessor)
};
