#pragma once

#include "framework/AudioNode.h"
#include "framework/InternalPlugin.h"
#include "processor/TurntableManager.h"

#include <array>
#include <atomic>
#include <memory>

class SamplePlayer;
class Turntable;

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
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override;
    void setPlayHead (juce::AudioPlayHead* newPlayHead) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    juce::Component* createNativeUI() override { return nullptr; }

    //==============================================================================
    /** What the destructor does before anything is torn down: while the load/save worker loads
        settings or a state, nothing is saved (half-loaded settings would overwrite good ones);
        otherwise the settings are saved and the call returns once they are written.
        Returns true when it saved. */
    bool saveSettingsUnlessLoading();

    Turntable* firstDeck() const noexcept;
    SamplePlayer* player (int index) const noexcept { return samplePlayers[index]; }

    //==============================================================================
    AudioNode masterNode;
    std::unique_ptr<TurntableManager> turntableManager;
    bool liveScratch = false;
    std::atomic<bool> scratchPlayback { false };
    std::array<std::atomic<float>, 4> inputLevels {};
    juce::AudioBuffer<float> liveMix;
    juce::OwnedArray<SamplePlayer> samplePlayers;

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
    bool timecodeEnabled() const;
    int timecodeChannel() const;

    juce::MidiBuffer midiCopy, scratchMidi;
    juce::AudioBuffer<float> unlinkedOutput;
    bool unlinkedPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RondivoProcessor)
};
