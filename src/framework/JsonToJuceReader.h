#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/*  Turns JSON replies of the web service into value trees. Every consumer of a reply reads the
    shape these rules produce, so they are a format shared across the product:

    - an object's members are visited last to first; a scalar member becomes a property of the
      node (keeping its type, null as an empty var), an object member becomes a child named after
      the key and is filled from that object, an array member becomes a child named after the key
      and is filled by the array rule;
    - array rule: each element in order becomes a child "object", a child "array", or, for a
      scalar, a string property named by its index among all elements ("0", "1", ...);
    - a top-level array fills the given node itself.

    Text from the network is bounded before JUCE's recursive parser sees it: replies larger than
    maxJsonBytes or nested deeper than maxNestingDepth are refused, so a hostile reply cannot
    exhaust memory or the stack.

    The class is also a juce::Thread so a caller could convert in the background with run(); all
    current callers build one on the stack and use ReadJsonSynchronous(). */
class JsonToJuceReader : public juce::Thread,
                         public juce::ChangeBroadcaster
{
public:
    /** Largest reply text accepted (library and market listings stay well below this). */
    static constexpr size_t maxJsonBytes = 32 * 1024 * 1024;
    /** Deepest nesting of objects and arrays accepted; replies use fewer than ten levels. */
    static constexpr int maxNestingDepth = 64;

    JsonToJuceReader();
    ~JsonToJuceReader() override;

    /** Parses `json` and converts it into `tree` on the calling thread. Returns false, leaving
        the tree untouched, when the text is not an object or array, is malformed, too large
        or too deeply nested. */
    bool ReadJsonSynchronous (juce::String json, juce::ValueTree& tree);

    /** Converts an object (or an array, into the node itself) into `tree`. */
    void ReadObject (juce::var value, juce::ValueTree& tree, juce::uint16 depth);
    /** Converts an array into `tree` by the array rule. */
    void ReadArray (juce::var value, juce::ValueTree& tree, juce::uint16 depth);

    /** True when the text is within the size bound and its brackets nest no deeper than the
        depth bound (brackets inside strings do not count). */
    static bool isWithinBounds (const juce::String& json);

    /** Converts `parsedJson` into `targetTree`, holding `treeLock` when one is set. */
    void run() override;

    juce::CriticalSection* treeLock = nullptr;
    juce::ValueTree targetTree;
    juce::var parsedJson;

    JUCE_DECLARE_NON_COPYABLE (JsonToJuceReader)
};
