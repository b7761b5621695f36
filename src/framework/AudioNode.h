#pragma once

#include "framework/ChannelLevels.h"
#include "framework/MySharedData.h"
#include "realtime/LinearRamp.h"
#include "params/MidiParam.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>

/** The output stage of a unit or an effect slot: "Volume", "Pan", "Mute" and "Solo", two linear
    gain ramps (left and right) and per-channel level meters.

    The stage holds no reference to its owner; the owner calls it at fixed points of its block:
    `processMidi`, then `calculateCurrentVolume`, then one of the apply operations, then one of the
    level measurements. Everything but the scene and settings loaders runs on the audio thread and
    allocates nothing once `nodeBuffer` has reached the shared block size.
*/
class AudioNode : public juce::Value::Listener
{
public:
    AudioNode();
    ~AudioNode() override;

    void valueChanged (juce::Value&) override {}

    /** Sets new gain targets from Volume, Pan, Mute, the mute flag and `gainFactor`. */
    void calculateCurrentVolume();

    /** Applies the gain ramps to channels 0 and 1 of `nodeBuffer` over `blockLength` samples. */
    void applyCurrentVolume();

    /** Applies the gain ramps to a buffer over its own length. Channel pairs beyond the first
        follow the same left/right gains (even channels left, odd channels right). */
    void applyCurrentVolumeTo (juce::AudioBuffer<float>& buffer);

    /** Measures `nodeBuffer` into `outputRms` / `outputPeak` (RMS falls 4 %, peak 20 % per block). */
    void calculateOutputLevels();

    /** Measures a buffer into `outputRms` / `outputPeak` with the 5 % per block fall the unit's
        input meters use too; does not touch `nodeBuffer`. */
    void calculateOutputLevelsFrom (const juce::AudioBuffer<float>* buffer);

    /** MIDI learn of Volume, Pan, Mute and Solo for one block. */
    void processMidi (juce::MidiBuffer& incoming, juce::MidiBuffer& outgoing);

    /** Loads the MIDI maps of the four parameters from a unit's settings tree. */
    void loadSettings (juce::ValueTree settings);
    /** Writes the maps of the four parameters into `settings`, where loadSettings reads them. */
    void saveSettings (juce::ValueTree settings);

    /** Restores or writes the scene records "Volume", "Pan", "Mute" and "Solo" in a scene tree. */
    void loadScene (juce::ValueTree scene);
    void saveScene (juce::ValueTree scene);

    /** Grows `nodeBuffer` ahead of the audio thread (owners call it from their prepare step). */
    void prepare (int maximumBlockSize);

    /** Rise-at-once, 5 %-per-block fall metering of a buffer's first numSamples samples, the
        rule shared by the output measurement and the unit's input meters. */
    static void measureLevels (const juce::AudioBuffer<float>& buffer, int numSamples,
                               ChannelLevels& rms, ChannelLevels& peak) noexcept;

    /** Sets a gain's target with the stage's ramp rules (equal targets leave a ramp alone,
        a ramp length of 0 jumps). Owners with their own balance law use it. */
    static void setGainTarget (LinearRamp& gain, float newTarget) noexcept;

    /** Moves a gain by n samples along its ramp. */
    static void advanceGain (LinearRamp& gain, int numSamples) noexcept;

    /** The gain ramp length for a sample rate: 10 ms, rounded down (441 at 44.1 kHz). */
    static int rampLengthFor (double sampleRate) noexcept;

    juce::SharedResourcePointer<MySharedData> sharedData;

    /** The stage's own work buffer: owners render into it, the stage gains and meters it. */
    juce::AudioBuffer<float> nodeBuffer;

    /** Linear factor multiplied into both gain targets; owners may write it. */
    float gainFactor = 1.0f;

    /** Silences the stage like "Mute" while set; owners may write it. */
    bool muted = false;

    /** Whether an owner reads "Solo"; the mixing row shows its solo button only then. */
    bool offersSolo = false;

    /** Gains of channel 0 and channel 1; both start at 0, so a new stage fades in. */
    LinearRamp leftGain, rightGain;

    /** Levels per channel (linear 0..1): input filled by the unit's frame, output by the stage. */
    ChannelLevels inputRms, inputPeak, outputRms, outputPeak;

    /** Length of `nodeBuffer`, refreshed by every block preparation. */
    int blockLength = 0;

    std::unique_ptr<MidiParam> volumeParam, panParam, soloParam, muteParam;

private:
    void prepareBlock();
    void applyGains (juce::AudioBuffer<float>& buffer, int numSamples);
    double sharedSampleRate() const noexcept;
    int sharedBlockSize() const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioNode)
};
