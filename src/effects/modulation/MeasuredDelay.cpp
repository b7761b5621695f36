/*
 * Runs a two-channel delay about a measure long whose wet signal returns to its input a sixteenth
 * of a measure later. For each piece of a block, the feedback due is added to the input, the sum
 * goes into the delay ring, the modulated read fills the wet buffer, and that wet block is stored
 * for a later turn. The steps share two ring positions: storeFeedback() moves the feedback one and
 * advance() the delay one, so both must stay put until the reads and writes before them are done.
 */
#include "effects/modulation/MeasuredDelay.h"

#include "effects/modulation/WaveGenProcessor.h"

#include <cmath>

namespace
{
/** Size of the wet buffer and feedback ring before the first prepare. */
constexpr int initialBlockLength = 512;
/** The delay ring is prepared for this many seconds before it follows the measure. */
constexpr double preparedDelaySeconds = 2.0;
/** The feedback returns one sixteenth of a measure later. */
constexpr int feedbackDivision = 16;
} // namespace

MeasuredDelay::MeasuredDelay (Sizing s)
    : sizing (s)
{
    wet.setSize (2, initialBlockLength);
    wet.clear();
}

void MeasuredDelay::prepare (double sampleRate, int blockSize, int measure)
{
    preparedLength = juce::jmax (1, blockSize);
    if (wet.getNumChannels() != 2 || wet.getNumSamples() != preparedLength)
        wet.setSize (2, preparedLength);
    wet.clear();

    const int twoSeconds = juce::jmax (1, (int) (preparedDelaySeconds * sampleRate));
    const int delayLength = sizing == Sizing::growOnly ? juce::jmax (twoSeconds, measure) : juce::jmax (1, measure);
    delayRing.prepare (delayLength, juce::jmax (twoSeconds, measure));

    // At least one block long, or a block would overwrite feedback that has not come back yet: a
    // measure of 4000 samples gives 250, raised to 512 for 512-sample blocks.
    const int feedbackLength = juce::jmax (measure / feedbackDivision, preparedLength);
    feedbackRing.prepare (feedbackLength, feedbackLength);

    // With gain and centre delay back at zero, the first block fades its feedback in and ramps its
    // delay up.
    writePosition = 0.0;
    feedbackPosition = 0;
    previousFeedbackGain = 0.0;
    delayRead.reset();
}

void MeasuredDelay::followMeasure (int measure) noexcept
{
    const int delayTarget = juce::jmax (1, measure);
    const int feedbackTarget = juce::jmax (measure / feedbackDivision, preparedLength);

    if (sizing == Sizing::exact || delayTarget > delayRing.getLength())
        delayRing.setLength (delayTarget);
    if (sizing == Sizing::exact || feedbackTarget > feedbackRing.getLength())
        feedbackRing.setLength (feedbackTarget);

    wrapPositions();
}

void MeasuredDelay::wrapPositions() noexcept
{
    // A ring that shrank keeps its positions inside it, so no block's write is lost.
    const int delayLength = delayRing.getLength();
    // If the ring shrinks from 96000 to 48000 samples, position 60000 becomes 12000.
    if (writePosition >= delayLength || writePosition < 0.0)
        writePosition = std::fmod (std::abs (writePosition), (double) delayLength);
    feedbackPosition %= juce::jmax (1, feedbackRing.getLength());
}

// Must run before storeFeedback() overwrites the same position: what it adds was stored one turn
// of the ring ago.
void MeasuredDelay::returnFeedback (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    for (int c = 0; c < channels; ++c)
        feedbackRing.addFrom (c, feedbackPosition, buffer.getWritePointer (c, start), n);
}

// Must precede read(), since a delay shorter than the block reaches into the samples written here.
void MeasuredDelay::writeInput (const juce::AudioBuffer<float>& buffer, int start, int n) noexcept
{
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    for (int c = 0; c < channels; ++c)
        delayRing.writeTo (c, (int) writePosition, buffer.getReadPointer (c, start), n);
}

void MeasuredDelay::read (float* const* offsets, double centre, int n) noexcept
{
    wet.clear (0, n);
    delayRead.read (resampler, delayRing.buffer(), writePosition, centre, offsets, wet, n);
}

void MeasuredDelay::storeFeedback (double gain, int n) noexcept
{
    for (int c = 0; c < 2; ++c)
        feedbackRing.writeTo (c, feedbackPosition, wet.getReadPointer (c), n, (float) previousFeedbackGain, (float) gain);
    previousFeedbackGain = gain;
    feedbackPosition = (feedbackPosition + n) % juce::jmax (1, feedbackRing.getLength());
}

void MeasuredDelay::advance (int n) noexcept
{
    writePosition += n;
    const int delayLength = delayRing.getLength();
    if (writePosition >= delayLength)
        writePosition -= delayLength;
    wrapPositions();

    shownWritePosition = (float) writePosition;
    shownCentreDelay = (float) delayRead.previousCentre;
    shownLeftOffset = (float) delayRead.previousOffset[0];
}

void MeasuredDelay::sweep (WaveGenProcessor& lfo, juce::AudioBuffer<float>& buffer, int start, int n, double depth) noexcept
{
    lfo.processInternal (n);
    returnFeedback (buffer, start, n);
    writeInput (buffer, start, n);

    auto& offsets = lfo.outputBuffer;
    // Offsets shorten the delay, so at depth 100 an LFO value of 0.5 gives a delay of 50 samples
    // and -1 gives 200. The scaling is done in place, and read() then leaves speeds in the LFO's
    // output buffer.
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::multiply (offsets.getWritePointer (c), (float) depth, n);
    read (offsets.getArrayOfWritePointers(), depth, n);
}
