#pragma once

// How long the deck chains a saved state gives are.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace rondivo::test
{
/** The longest effect chain a saved master state gives any deck ("numOfEffects" of its chains). */
inline int longestDeckChainIn (const juce::ValueTree& state)
{
    int longest = 0;
    std::function<void (const juce::ValueTree&)> look = [&] (const juce::ValueTree& node)
    {
        for (const auto& child : node)
        {
            if (child.getType().toString() == "effectsChain")
                longest = juce::jmax (longest, (int) child.getProperty ("numOfEffects", 0));
            look (child);
        }
    };
    look (state.getChildWithName ("turntableManager"));
    return longest;
}

inline int longestDeckChainIn (const juce::MemoryBlock& blob)
{
    return longestDeckChainIn (juce::ValueTree::readFromData (blob.getData(), blob.getSize()));
}
} // namespace rondivo::test
