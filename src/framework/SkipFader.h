#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    Keeps the old material sounding for a moment after a playback jump.

    A jump (a cue, a grain restart, a relocated clip) would otherwise cut the sound dead and click.
    addFade() writes a decaying copy of the old playback ("tail") into a small stereo ring ahead of time;
    processFades() mixes the part of the ring that is due into each block.

    Call order per block: any number of addFade() calls for jumps in this block, then exactly one
    processFades() with the block after the owner has rendered its own audio into it. processFades() must
    run for every block, even when nothing is pending: the ring position only moves there.

    Not thread-safe; all calls on one fader come from one thread (the audio thread in every owner).
    Nothing allocates except prepare().
*/
class SkipFader
{
public:
    SkipFader() = default;

    /** Sizes the ring for the sample rate (tail 50 ms, ring 10 tails). Allocates only when the size changes. */
    void prepare (double sampleRate);

    /** Writes a tail of the old playback into the ring.

        @param readPosition  where the old playback stands in source (fractional source samples)
        @param source        the stereo buffer the old playback was reading
        @param gain          linear level at which the old playback was heard
        @param speed         source samples per output sample (negative plays backwards)
        @param offset        index, inside the next block given to processFades(), of the first tail sample
    */
    void addFade (double readPosition, const juce::AudioBuffer<float>& source, float gain, float speed, int offset);

    /** Adds the due part of the ring into block, clears what it consumed and advances the ring position. */
    void processFades (juce::AudioBuffer<float>& block);

    /** Silences every tail still waiting, as prepare() at the same rate would, but clears only the
        part of the ring where tails lie (prepare() clears it whole). */
    void dropTails() noexcept;

    int getFadeLength() const noexcept { return fadeLength; }
    int getRingLength() const noexcept { return ring.getNumSamples(); }
    int getRingPosition() const noexcept { return ringPosition; }
    /** True while some tail is still waiting in the ring. */
    bool hasPendingTails() const noexcept { return pendingSamples > 0; }

    /** Tail length before prepare(): an unprepared fader has an empty ring and does nothing anyway. */
    static constexpr int defaultFadeLength = 2000;
    /** The ring holds ten tails (0.5 s), more than any host block, so a block wraps at most once. */
    static constexpr int ringLengthInTails = 10;
    /** Tails fall to this level and are silent there. */
    static constexpr float floorDb = -100.0f;

private:
    juce::AudioBuffer<float> ring;
    int ringPosition = 0;
    // How far ahead of ringPosition tail samples may lie; 0 means the whole ring is silent,
    // which spares both the mix and the clear of an idle fader.
    int pendingSamples = 0;
    int fadeLength = defaultFadeLength;
};

/** Fills the whole destination from source starting at startPosition, wrapping at the source's end,
    under a linear gain ramp from startGain to endGain. A start outside the source leaves destination untouched. */
void CopyFromCircularBuffer (juce::AudioBuffer<float>* destination, juce::AudioBuffer<float>* source,
                             int startPosition, float startGain, float endGain);
