#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

/*  Three-way merge of value trees: what one side changed since a common starting point, laid over
    what the other side holds now.

    Every instance of the plug-in on a machine reads the one settings file when it starts and
    writes it when it closes, in whatever order the hosts close them. Written whole, the last one
    to close would undo what the others learned and set meanwhile. So a close writes
    threeWay (base, mine, theirs): `base` is what the instance read (as it would have written it
    back at once), `mine` what it holds now and `theirs` the file as it is at that moment.
    Whatever differs between base and mine is this instance's change and wins; everything else
    stays as the file has it.

    Properties compare as values (numbers as the floats they were saved from, so a value read and
    written back unchanged is no change). Children are matched by type and by their position
    among siblings of that type, or, where `keyOf` tells siblings apart by content (entries of a
    list, records named by a property), by type and that key. A child only one side still has is
    kept when the other side never had it, or when the side that still has it changed it; it goes
    when the side that dropped it left it as it was. */
namespace ValueTreeMerge
{
/** Tells apart children of one type by content; an empty text leaves them to their position. */
using ChildKey = std::function<juce::String (const juce::ValueTree& child)>;

/** Equal values; numbers are equal when they are the same single-precision float. */
bool sameValue (const juce::var& a, const juce::var& b);

/** The same type, properties (by sameValue, in any order) and children (in order), all the way down. */
bool sameTree (const juce::ValueTree& a, const juce::ValueTree& b);

/** The merged tree (a new tree sharing nothing with the three). An invalid `base` counts as a
    base that held nothing; an invalid `theirs` gives a copy of `mine` and an invalid `mine` a
    copy of `theirs`. */
juce::ValueTree threeWay (const juce::ValueTree& base, const juce::ValueTree& mine, const juce::ValueTree& theirs,
                          const ChildKey& keyOf = {});
} // namespace ValueTreeMerge
