#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/*  Three-way merge of value trees: what one side changed since it started, laid over what the
    other side holds now.

    Every instance of the plug-in on a machine reads the one settings file when it starts and
    writes it when it closes, in whatever order the hosts close them. Written whole, the last one
    to close would undo what the others learned and set meanwhile. So a close writes
    merge ({ read, base, mine, theirs }): `read` is the file as this instance read it, `base` what
    the instance would have written back right after reading it (the same values, put as it puts
    them, and records of controls the file did not have yet), `mine` what it holds now and
    `theirs` the file as it is at that moment. What differs between base and mine is this
    instance's change and wins; what differs between read and theirs is another's change and
    stays; where neither changed anything, the instance's own form is written.

    Properties compare as values (numbers as the floats they were saved from, so a value read and
    written back unchanged is no change). Children are matched by type and by their position
    among siblings of that type, or, where `keyOf` tells siblings apart by content (entries of a
    list, records named by a property), by type and that key. A child only one side still has
    goes when the other side dropped it and the side that still has it left it as it was;
    otherwise it stays. */
namespace ValueTreeMerge
{
/** Tells apart children of one type by content; an empty text leaves them to their position. */
using ChildKey = std::function<juce::String (const juce::ValueTree& child)>;

/** What a merge starts from (see above). An invalid `read` or `base` counts as a tree that held
    nothing. */
struct Sources
{
    juce::ValueTree read, base, mine, theirs;
};

/** Equal values; numbers are equal when they are the same single-precision float. */
bool sameValue (const juce::var& a, const juce::var& b);

/** The same type, properties (by sameValue, in any order) and children (in order), all the way down. */
bool sameTree (const juce::ValueTree& a, const juce::ValueTree& b);

/** The merged tree (a new tree sharing nothing with the sources). An invalid `theirs` gives a
    copy of `mine` and an invalid `mine` a copy of `theirs`. */
juce::ValueTree merge (const Sources& sources, const ChildKey& keyOf = {});

/** merge with one starting point for both sides (read and base the same). */
juce::ValueTree threeWay (const juce::ValueTree& base, const juce::ValueTree& mine, const juce::ValueTree& theirs,
                          const ChildKey& keyOf = {});
} // namespace ValueTreeMerge
