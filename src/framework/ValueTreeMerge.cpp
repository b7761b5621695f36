/*
 * Merges two edited copies of a tree by comparing each with the state it started from: mine with
 * base, theirs with read. A node's properties are settled first, then its children are paired by
 * key and each pair is merged recursively. Where only one side changed a property that side wins,
 * and mine wins where both did. A child that one side dropped survives if the other side changed
 * it.
 */
#include "framework/ValueTreeMerge.h"

#include <unordered_map>
#include <vector>

namespace
{
bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble() || v.isBool();
}

/** The children of a tree with the key each is matched by. */
struct KeyedChildren
{
    KeyedChildren (const juce::ValueTree& tree, const ValueTreeMerge::ChildKey& keyOf)
    {
        if (! tree.isValid())
            return;

        std::unordered_map<std::string, int> occurrences;
        for (const auto& child : tree)
        {
            auto key = child.getType().toString().toStdString();
            if (keyOf != nullptr)
                key += '\n' + keyOf (child).toStdString();
            // Children that are otherwise alike are told apart by a running number, so duplicates
            // pair up in order: two children of type A without a keyOf get keys ending in 0 and 1.
            const int seen = occurrences[key]++;
            key += '\n' + std::to_string (seen);
            index.emplace (key, (int) children.size());
            keys.push_back (key);
            children.push_back (child);
        }
    }

    // An invalid tree stands for "no such child"; callers test for it with isValid().
    juce::ValueTree find (const std::string& key) const
    {
        const auto found = index.find (key);
        return found != index.end() ? children[(size_t) found->second] : juce::ValueTree();
    }

    std::vector<std::string> keys;
    std::vector<juce::ValueTree> children;
    std::unordered_map<std::string, int> index;
};

// A property present on one side only counts as a difference, so adding and removing are changes
// like any other. An invalid tree has no properties, so against it every property present is a
// change.
bool differs (const juce::ValueTree& now, const juce::ValueTree& before, const juce::Identifier& name)
{
    const bool inNow = now.hasProperty (name), inBefore = before.hasProperty (name);
    return inNow != inBefore || (inNow && ! ValueTreeMerge::sameValue (now.getProperty (name), before.getProperty (name)));
}

void mergeProperties (const ValueTreeMerge::Sources& s, juce::ValueTree& result)
{
    auto take = [&] (const juce::Identifier& name)
    {
        if (result.hasProperty (name))
            return;
        // With 1 in both base and read, mine 1 and theirs 2 gives 2, while mine 3 and theirs 2
        // gives 3.
        const bool theirsWin = ! differs (s.mine, s.base, name) && differs (s.theirs, s.read, name);
        const auto& from = theirsWin ? s.theirs : s.mine;
        // When the winning side lacks the property it was removed there, and it stays out of the
        // result.
        if (from.hasProperty (name))
            result.setProperty (name, from.getProperty (name), nullptr);
    };

    for (int i = 0; i < s.mine.getNumProperties(); ++i)
        take (s.mine.getPropertyName (i));
    // Brings in names that only theirs has. A name left out by the first loop is decided again
    // here, with the same outcome.
    for (int i = 0; i < s.theirs.getNumProperties(); ++i)
        take (s.theirs.getPropertyName (i));
}

// A starting state of another type is no use for comparing, so it is treated as absent.
juce::ValueTree ofType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    return tree.isValid() && tree.getType() == type ? tree : juce::ValueTree();
}
} // namespace

namespace ValueTreeMerge
{
bool sameValue (const juce::var& a, const juce::var& b)
{
    if (isNumber (a) && isNumber (b))
    {
        const auto x = (double) a, y = (double) b;
        // A value that went through a float still matches its double: 0.1 and (double) 0.1f differ
        // as doubles but are equal as floats.
        return x == y || (float) x == (float) y;
    }
    // JUCE compares a string with a number by their text, so without this the string "1" would
    // equal the number 1.
    if (a.isString() != b.isString())
        return false;
    return a == b;
}

bool sameTree (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (! a.isValid())
        return true;
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties() || a.getNumChildren() != b.getNumChildren())
        return false;

    // Names are unique within a node and the counts are equal, so finding each of a's in b is
    // enough; their order does not matter. Children, below, must match in order.
    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (! b.hasProperty (name) || ! sameValue (a.getProperty (name), b.getProperty (name)))
            return false;
    }
    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! sameTree (a.getChild (i), b.getChild (i)))
            return false;
    return true;
}

juce::ValueTree merge (const Sources& sources, const ChildKey& keyOf)
{
    const auto& mine = sources.mine;
    const auto& theirs = sources.theirs;
    if (! theirs.isValid())
        return mine.createCopy();
    if (! mine.isValid())
        return theirs.createCopy();

    const Sources here { ofType (sources.read, mine.getType()), ofType (sources.base, mine.getType()), mine, theirs };
    juce::ValueTree result (mine.getType());
    mergeProperties (here, result);

    const KeyedChildren r (here.read, keyOf), b (here.base, keyOf), m (mine, keyOf), t (theirs, keyOf);

    for (size_t i = 0; i < m.keys.size(); ++i)
    {
        const auto& key = m.keys[i];
        const auto& ours = m.children[i];
        if (const auto other = t.find (key); other.isValid())
        {
            // A child added on both sides has no starting state: each property then counts as
            // changed, so mine wins where both have it and those only theirs has are added.
            result.appendChild (merge ({ r.find (key), b.find (key), ours, other }, keyOf), nullptr);
            continue;
        }
        // Dropped from the file by another, and left as it was here: it goes.
        if (r.find (key).isValid() && sameTree (ours, b.find (key)))
            continue;
        // Kept because it is new here, or because it was changed here after another dropped it.
        result.appendChild (ours.createCopy(), nullptr);
    }

    // What only the file has goes back near where the file has it.
    for (size_t i = 0; i < t.keys.size(); ++i)
    {
        const auto& key = t.keys[i];
        if (m.index.count (key) != 0)
            continue;
        const auto& other = t.children[i];
        // Dropped here, and left as it was there: it goes.
        if (b.find (key).isValid() && sameTree (other, r.find (key)))
            continue;
        // The index is the child's place in theirs, capped at the end of the result. With A, B, C
        // in theirs and A, C so far, B goes in at 1 and gives A, B, C.
        result.addChild (other.createCopy(), juce::jmin ((int) i, result.getNumChildren()), nullptr);
    }

    return result;
}

juce::ValueTree threeWay (const juce::ValueTree& base, const juce::ValueTree& mine, const juce::ValueTree& theirs,
                          const ChildKey& keyOf)
{
    // Both sides started from the same state here, so base also serves as what theirs is compared
    // with.
    return merge ({ base, base, mine, theirs }, keyOf);
}
} // namespace ValueTreeMerge
