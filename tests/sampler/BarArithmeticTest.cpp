#include "sampler/BarArithmetic.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioPlayHead::PositionInfo position (juce::Optional<double> bpm, juce::Optional<int> numerator, juce::Optional<double> ppq)
{
    juce::AudioPlayHead::PositionInfo p;
    p.setBpm (bpm);
    if (numerator.hasValue())
        p.setTimeSignature (juce::AudioPlayHead::TimeSignature { *numerator, 4 });
    p.setPpqPosition (ppq);
    return p;
}
} // namespace

TEST (BarArithmetic, MeasureLength)
{
    struct Case { double rate; juce::Optional<double> bpm; juce::Optional<int> numerator; double expected; };
    const Case cases[] = {
        { 44100.0, 120.0, 4, 88200.0 },
        { 48000.0, 120.0, 3, 72000.0 },
        { 44100.0, 120.0, 2, 44100.0 },        // 2/4: two beats
        { 44100.0, 120.0, 1, 44100.0 },        // 1/4 also counts as two
        { 44100.0, 120.0, 32, 441000.0 },      // capped at 20 beats
        { 44100.0, {}, 4, 88200.0 },           // no tempo: half a second per beat
        { 44100.0, 0.0, 4, 88200.0 },          // tempo 0 counts as none, never unbounded
        { 44100.0, 120.0, {}, 44100.0 },       // no time signature
        { 0.0, 120.0, 4, 44100.0 },            // no sample rate
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (BarArithmetic::measureLength (c.rate, position (c.bpm, c.numerator, 0.0)), c.expected)
            << c.rate << " " << c.bpm.orFallback (-1) << " " << c.numerator.orFallback (-1);
}

TEST (BarArithmetic, MeasurePhase)
{
    struct Case { juce::Optional<double> bpm; juce::Optional<int> numerator; juce::Optional<double> ppq; double expected; };
    const Case cases[] = {
        { 120.0, 4, 0.0, 0.0 },
        { 120.0, 4, 1.0, 0.25 },
        { 120.0, 4, 6.0, 0.5 },
        { 120.0, 3, 4.5, 0.5 },
        { 120.0, {}, 1.0, 0.5 },     // two beats without a time signature
        { 120.0, 4, {}, 0.0 },
        { 0.0, 4, 1.0, 0.0 },        // tempo exactly 0
        { {}, 4, 3.0, 0.75 },
        { 120.0, 4, -1.0, 0.0 },     // before the song start
    };
    for (auto& c : cases)
        EXPECT_DOUBLE_EQ (BarArithmetic::measurePhase (position (c.bpm, c.numerator, c.ppq)), c.expected)
            << c.ppq.orFallback (-99);
}
