#pragma once

#include "framework/SkipFader.h"
#include "sampler/JumpEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <soundtouch/SoundTouch.h>

#include "params/MidiParam.h"
#include "realtime/Resampler.h"
#include "params/ADSR_Generator.h"
#include "framework/MySharedData.h"

#include <memory>

/**
    The clip renderer of a sample player.

    Reads the source (the clip's buffer) at a per-sample rate array through the variable-speed resampler,
    with a 20 ms fade-in after each jump, the 50 ms tails of the positions left by jumps and the player's
    envelope. Tempo is not time-stretched: within a block the source is read contiguously at the rates, and
    between blocks the read position moves by the tempo times the rates read, so a tempo other than 1 skips
    or repeats material at block boundaries. SoundTouch is kept only for its rate and tempo arithmetic
    (effective tempo = virtual tempo / virtual pitch, effective rate = virtual pitch x virtual rate); no
    audio passes through it.

    Threads: the audio thread renders holding renderLock (it try-locks it for the whole block, see
    SamplePlayer); position changes from other threads take renderLock. Positions are guarded by it.
*/
class BPMShifter : public soundtouch::SoundTouch,
                   public ParameterValueObject::Listener
{
public:
    BPMShifter();
    ~BPMShifter() override;

    /** Sizes every buffer for the sample rate and block size; the audio path allocates nothing after this. */
    void prepare (double sampleRate, int blockSize);

    /** Makes source the buffer to play; resets "Freq", "Tempo", "PitchSemis" and the position. */
    void setInputBuffer (juce::AudioBuffer<float>* source);
    juce::AudioBuffer<float>* getInputBuffer() const noexcept { return inputBuffer; }

    /** Moves playback to position (source samples) with a click-free transition.
        @param offset  sample index within the current block at which the jump takes effect
        @param speed   reading speed of the tail left behind */
    void resetToPosition (double position, double offset, float speed);

    /** Renders rates.size() samples into output from startSample on, adding to what is there, reading the
        source contiguously from playPosition. Does not move playPosition. The caller holds renderLock. */
    void getBlock (const juce::Array<float>& rates, juce::AudioBuffer<float>& output, int startSample);
    void getBlock (const float* rates, int numRates, juce::AudioBuffer<float>& output, int startSample);

    /** Queues a jump for the current block; false when the queue is full (the jump is dropped). */
    bool queueJump (const JumpEvent& jump) noexcept;
    bool hasQueuedJumps() const noexcept { return ! jumpQueue.isEmpty(); }
    int getNumQueuedJumps() const noexcept { return jumpQueue.size(); }
    const juce::Array<JumpEvent>& getJumpQueue() const noexcept { return jumpQueue; }

    /** Renders one block: the queued jumps split it into segments at their offsets, each jump is applied
        there, then playPosition advances by tempo x rate x the rates read since the last jump (wrapped into
        the source when looping). Empties the queue. The caller holds renderLock. */
    void renderBlock (const juce::Array<float>& rates, juce::AudioBuffer<float>& output, float tailSpeed);

    void PVO_Changed (ParameterValueObject& changed) override;

    double getEffectiveTempo() const noexcept { return tempo; }
    double getEffectiveRate() const noexcept { return rate; }
    int getRenderWindowCapacity() const noexcept { return windowCapacity; }

    //==============================================================================
    juce::SharedResourcePointer<MySharedData> shared;
    juce::AudioBuffer<float> renderWindow;
    SkipFader jumpFader;
    /** Source gain 0 -> 1 after each jump, stepped per copied source sample. */
    juce::LinearSmoothedValue<float> fadeInRamp;
    ADSR_Generator envelope;
    LiveResampler resampler;

    float playPosition = 0.0f;  ///< next source sample to read; -1 after a new source
    float writePosition = 0.0f; ///< recording and stacking position
    float slipPos = 0.0f;       ///< nominal position, advancing with the nominal tempo

    juce::CriticalSection renderLock;

    std::unique_ptr<MidiParam> looping, freq, syncedLength, tempoParam, pitchSemis, key, speed, syncLock;

    /** Fade-in after a jump. */
    static constexpr double fadeInSeconds = 0.02;
    /** The window holds this many blocks of source; a block reads at most that much at high rates. */
    static constexpr int windowBlocks = 16;
    /** Window floor: the largest single-sample step ("Freq" 64 x deck 16) plus interpolation neighbours. */
    static constexpr int minWindow = 4096;

private:
    void renderSpan (double position, double lo, double hi, const float* rates, int numRates,
                     juce::AudioBuffer<float>& view);
    void copyIntoWindow (long long firstSourceSample, int span);

    juce::AudioBuffer<float>* inputBuffer = nullptr;
    juce::Array<JumpEvent> jumpQueue;
    int windowCapacity = 0;
    int jumpCapacity = 0;
    int renderedInBlock = -1; ///< samples of the current block already through the jump fader; -1 between blocks

    JUCE_DECLARE_NON_COPYABLE (BPMShifter)
};
