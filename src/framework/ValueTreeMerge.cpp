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
            const int seen = occurrences[key]++;
            key += '\n' + std::to_string (seen);
            index.emplace (key, (int) children.size());
            keys.push_back (key);
            children.push_back (child);
        }
    }

    juce::ValueTree find (const std::string& key) const
    {
        const auto found = index.find (key);
        return found != index.end() ? children[(size_t) found->second] : juce::ValueTree();
    }

    std::vector<std::string> keys;
    std::vector<juce::ValueTree> children;
    std::unordered_map<std::string, int> index;
};

void mergeProperties (const juce::ValueTree& base, const juce::ValueTree& mine, const juce::ValueTree& theirs,
                      juce::ValueTree& result)
{
    auto take = [&] (const juce::Identifier& name)
    {
        if (result.hasProperty (name))
            return;
        const bool inMine = mine.hasProperty (name), inBase = base.hasProperty (name);
        const bool changedHere = inMine != inBase
                                 || (inMine && ! ValueTreeMerge::sameValue (mine.getProperty (name), base.getProperty (name)));
        const auto& from = changedHere ? mine : theirs;
        if (from.hasProperty (name))
            result.setProperty (name, from.getProperty (name), nullptr);
    };

    for (int i = 0; i < mine.getNumProperties(); ++i)
        take (mine.getPropertyName (i));
    for (int i = 0; i < theirs.getNumProperties(); ++i)
        take (theirs.getPropertyName (i));
}
} // namespace

namespace ValueTreeMerge
{
bool sameValue (const juce::var& a, const juce::var& b)
{
    if (isNumber (a) && isNumber (b))
    {
        const auto x = (double) a, y = (double) b;
        return x == y || (float) x == (float) y;
    }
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

juce::ValueTree threeWay (const juce::ValueTree& base, const juce::ValueTree& mine, const juce::ValueTree& theirs,
                          const ChildKey& keyOf)
{
    if (! theirs.isValid())
        return mine.createCopy();
    if (! mine.isValid())
        return theirs.createCopy();

    juce::ValueTree result (mine.getType());
    const auto sameBase = base.isValid() && base.getType() == mine.getType() ? base : juce::ValueTree();
    mergeProperties (sameBase, mine, theirs, result);

    const KeyedChildren b (sameBase, keyOf), m (mine, keyOf), t (theirs, keyOf);

    for (size_t i = 0; i < m.keys.size(); ++i)
    {
        const auto& key = m.keys[i];
        const auto& ours = m.children[i];
        const auto common = b.find (key);
        if (const auto other = t.find (key); other.isValid())
            result.appendChild (threeWay (common, ours, other, keyOf), nullptr);
        else if (! common.isValid() || ! sameTree (ours, common))
            result.appendChild (ours.createCopy(), nullptr);   // added or changed here: kept
        // else: dropped by the other side and left as it was here
    }

    // What only the file has goes back near where the file has it.
    for (size_t i = 0; i < t.keys.size(); ++i)
    {
        const auto& key = t.keys[i];
        if (m.index.count (key) != 0)
            continue;
        const auto& other = t.children[i];
        const auto common = b.find (key);
        if (common.isValid() && sameTree (other, common))
            continue;   // dropped here, left as it was there
        result.addChild (other.createCopy(), juce::jmin ((int) i, result.getNumChildren()), nullptr);
    }

    return result;
}
} // namespace ValueTreeMerge
