/*
 * Converts JSON text into a juce::ValueTree in two stages: the text is checked and parsed into a
 * juce::var, then that value is walked recursively to fill the tree. ReadObject and ReadArray call
 * each other for nested values. run() performs the walk alone, so parsedJson and targetTree must
 * be set before the thread starts.
 */
#include "framework/JsonToJuceReader.h"

#include "framework/ThreadStopping.h"

JsonToJuceReader::JsonToJuceReader()
    : juce::Thread ("json reader thread")
{
}

JsonToJuceReader::~JsonToJuceReader()
{
    // A large reply is read whole: it is waited for, never cut short by a kill.
    stopThreadPatiently (*this, 2000);
}

bool JsonToJuceReader::isWithinBounds (const juce::String& json)
{
    if (json.getNumBytesAsUTF8() > maxJsonBytes)
        return false;

    // Counts open brackets without matching their kinds, which is left to the parser. [[1]] peaks
    // at 2; a 64th level passes and a 65th is refused.
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    for (auto p = json.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            // An escaped quote does not end the string: in "a\"[" the bracket still counts as
            // text.
            if (escaped)          escaped = false;
            else if (c == '\\')   escaped = true;
            else if (c == '"')    inString = false;
            continue;
        }

        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxNestingDepth)
                return false;
        }
        else if (c == '}' || c == ']')
            --depth;
    }
    return true;
}

bool JsonToJuceReader::ReadJsonSynchronous (juce::String json, juce::ValueTree& tree)
{
    // A ValueTree is a handle to a shared node, so filling targetTree fills the caller's tree.
    targetTree = tree;

    // JUCE's parser accepts blank text as an empty value; a reply must be an object or array.
    if (json.trim().isEmpty() || ! isWithinBounds (json))
        return false;

    juce::var parsed;
    if (juce::JSON::parse (json, parsed).failed())
        return false;

    parsedJson = parsed;
    ReadObject (parsedJson, targetTree, 0);
    return true;
}

void JsonToJuceReader::ReadObject (juce::var value, juce::ValueTree& tree, juce::uint16 depth)
{
    if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        if (properties.size() > 0)
            ++depth;

        // {"a":{},"b":{}} therefore yields child b before child a.
        for (int i = properties.size(); --i >= 0;)
        {
            const auto key = properties.getName (i);
            const auto& member = properties.getValueAt (i);

            if (member.isArray())
            {
                // The child is a handle too, so what is filled in after attaching it still lands
                // in the tree.
                juce::ValueTree child (key);
                tree.appendChild (child, nullptr);
                ReadArray (member, child, depth);
            }
            else if (member.isObject())
            {
                juce::ValueTree child (key);
                tree.appendChild (child, nullptr);
                ReadObject (member, child, depth);
            }
            else
            {
                tree.setProperty (key, member, nullptr);
            }
        }
    }
    else if (value.isArray())
    {
        ReadArray (value, tree, depth);
    }
}

void JsonToJuceReader::ReadArray (juce::var value, juce::ValueTree& tree, juce::uint16 depth)
{
    // An empty array adds nothing here, but the child its caller attached stays as an empty node.
    const auto* elements = value.getArray();
    if (elements == nullptr || elements->isEmpty())
        return;

    ++depth;
    // [5,{"x":1},"a"] gives property "0", an "object" child and property "2", since children use
    // up an index too.
    for (int i = 0; i < elements->size(); ++i)
    {
        const auto& element = elements->getReference (i);
        // An array var also reports isObject(), so arrays are told apart first.
        if (element.isArray())
        {
            juce::ValueTree child ("array");
            tree.appendChild (child, nullptr);
            ReadArray (element, child, depth);
        }
        else if (element.isObject())
        {
            juce::ValueTree child ("object");
            tree.appendChild (child, nullptr);
            ReadObject (element, child, depth);
        }
        else
        {
            tree.setProperty (juce::Identifier (juce::String (i)), element.toString(), nullptr);
        }
    }
}

void JsonToJuceReader::run()
{
    // The lock is held for the whole walk, so other users of it wait until the conversion ends.
    if (treeLock != nullptr)
    {
        const juce::ScopedLock sl (*treeLock);
        ReadObject (parsedJson, targetTree, 0);
    }
    else
    {
        ReadObject (parsedJson, targetTree, 0);
    }
}
