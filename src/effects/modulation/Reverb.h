#pragma once

#include "effects/filters/AutoFilter.h"
#include "effects/modulation/PreDelayRing.h"
#include "framework/InternalPlugin.h"

#include <atomic>

/** The "Reverb" effect (type 10): the input passes an embedded auto filter, a Freeverb-style
    room (`juce::Reverb`, run fully wet) and a pre-delay of up to 200 ms, and leaves as
    0.66 x input + 0.33 x delayed room. The unit is created bypassed.

    Threads: the room's settings are stored as atomics by whichever thread moves "Size",
    "Damping", "Width" or "Freeze" and handed to the room at the start of the next block (and in
    prepare), because the room's own setter is not safe against a running block. Blocks longer
    than prepared run in pieces of the prepared length, so nothing grows on the audio thread. A
    block with a non-finite sample anywhere (in or out) comes out silent and empties the room, the
    ring and the filter, so the next block is clean. */
class ReverbProcessor : public InternalPlugin
{
public:
    static constexpr INTERNAL_PLUGIN_TYPE typeCode = 10;
    /** Longest pre-delay (ms) and the ring's own length in seconds. */
    static constexpr float maxPreDelayMs = 200.0f;
    static constexpr double ringSeconds = 0.5;
    /** The fixed balance of input and room on the output. */
    static constexpr float dryShare = 0.66f, wetShare = 0.33f;

    enum ParamIndex { mixIndex = 0, preDelayIndex, sizeIndex, dampingIndex, widthIndex, freezeIndex, numParams };

    ReverbProcessor();
    ~ReverbProcessor() override;

    const juce::String getName() const override { return "Reverb"; }
    void releaseResources() override {}
    bool hasEditor() const override { return true; }
    void* getPlatformSpecificData() override { return nullptr; }
    /** A null head is ignored; another one is kept here and in the input filter (and its members). */
    void setPlayHead (juce::AudioPlayHead* head) override;
    void prepareToPlay_internal (double sampleRate, int blockSize) override;
    void processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** "Size", "Damping", "Width" and "Freeze" reach the room's settings; anything else is ignored.
        Any thread: atomic stores only. */
    void parameterValueChanged (int index, float value) override;
    juce::Component* createNativeUI() override;

    /** The room's settings as they will reach it at the next block (wet 1, dry 0). */
    juce::Reverb::Parameters pendingSettings() const noexcept;
    /** Pre-delay ring length in samples (0 before the first prepare). */
    int getRingLength() const noexcept { return ring.length(); }

    AutoFilterProcessor inputFilter;

private:
    void storeSetting (int index) noexcept;
    /** Runs one piece of at most the prepared length; false when its output is not all finite. */
    bool processPiece (juce::AudioBuffer<float>& buffer, int start, int n, juce::MidiBuffer& midi) noexcept;
    /** Silences the room, the ring, the work area and the input filter. */
    void resetState() noexcept;

    juce::Reverb reverb;
    std::atomic<float> roomSize { 0.5f }, damping { 0.5f }, width { 1.0f }, freezeMode { 0.0f };
    std::atomic<bool> settingsMoved { true };
    juce::AudioBuffer<float> work;
    PreDelayRing ring;
    int pieceCapacity = 0;
    double rate = 44100.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbProcessor)
};
