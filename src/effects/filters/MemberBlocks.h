#pragma once

#include "framework/InternalPlugin.h"

#include <algorithm>

/** Runs a member unit through its whole per-block routine in pieces of at most maxPiece
    samples, so a block longer than the member was prepared for never makes it grow its
    buffers on the audio thread. The pieces refer to the block's own memory. */
inline void processMemberInPieces (InternalPlugin& member, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int maxPiece)
{
    const int n = buffer.getNumSamples();
    if (n <= maxPiece || maxPiece <= 0)
    {
        member.processBlock (buffer, midi);
        return;
    }

    for (int start = 0; start < n; start += maxPiece)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                        std::min (maxPiece, n - start));
        member.processBlock (piece, midi);
    }
}
