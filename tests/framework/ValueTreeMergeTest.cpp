// Two instances of the plug-in write one settings file: what one changed since it read the file
// goes over what the file holds when it writes, and nothing the other wrote meanwhile is lost.

#include "framework/SettingsFiles.h"
#include "framework/ValueTreeMerge.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree tree (const char* xml)
{
    if (xml == nullptr)
        return {};
    auto parsed = juce::parseXML (juce::String (xml));
    return parsed != nullptr ? juce::ValueTree::fromXml (*parsed) : juce::ValueTree();
}

/** The tree as text, properties sorted by name, children in order: two trees read the same
    whatever order their properties were set in. */
juce::String text (const juce::ValueTree& t)
{
    if (! t.isValid())
        return "(none)";
    juce::StringArray properties;
    for (int i = 0; i < t.getNumProperties(); ++i)
        properties.add (t.getPropertyName (i).toString() + "=" + t.getProperty (t.getPropertyName (i)).toString());
    properties.sort (false);
    juce::String s = "<" + t.getType().toString() + " " + properties.joinIntoString (" ") + ">";
    for (const auto& child : t)
        s << text (child);
    return s + "</>";
}

struct Case
{
    const char* what;
    const char* base;
    const char* mine;
    const char* theirs;
    const char* expected;
};
} // namespace

TEST (ValueTreeMerge, WhatThisInstanceChangedGoesOverTheFileAndTheRestStaysAsTheFileHasIt)
{
    const Case cases[] {
        { "a value changed here wins", "<s a='1'/>", "<s a='2'/>", "<s a='1'/>", "<s a='2'/>" },
        { "a value changed there stays", "<s a='1'/>", "<s a='1'/>", "<s a='3'/>", "<s a='3'/>" },
        { "both changed one value: this instance's wins", "<s a='1'/>", "<s a='2'/>", "<s a='3'/>", "<s a='2'/>" },
        { "a property dropped here goes, one added there stays", "<s a='1'/>", "<s/>", "<s a='1' b='2'/>", "<s b='2'/>" },
        { "a property dropped there and left here goes", "<s a='1' c='4'/>", "<s a='1' c='4'/>", "<s c='4'/>", "<s c='4'/>" },
        { "children added on both sides are all kept", "<s/>", "<s><x/></s>", "<s><y/></s>", "<s><y/><x/></s>" },
        { "a child dropped here and left there goes", "<s><x a='1'/></s>", "<s/>", "<s><x a='1'/></s>", "<s/>" },
        { "a child dropped here but changed there stays", "<s><x a='1'/></s>", "<s/>", "<s><x a='2'/></s>", "<s><x a='2'/></s>" },
        { "a child dropped there and left here goes", "<s><x a='1'/></s>", "<s><x a='1'/></s>", "<s/>", "<s/>" },
        { "a child dropped there but changed here stays", "<s><x a='1'/></s>", "<s><x a='5'/></s>", "<s/>", "<s><x a='5'/></s>" },
        { "changes deep in a child meet", "<s><d><p v='1' w='1'/></d></s>", "<s><d><p v='2' w='1'/></d></s>",
          "<s><d><p v='1' w='3'/></d><e/></s>", "<s><d><p v='2' w='3'/></d><e/></s>" },
        { "same-typed children meet by their place among their kind", "<s><x a='1'/><x a='1'/></s>",
          "<s><x a='1'/><x a='2'/></s>", "<s><x a='3'/><x a='1'/></s>", "<s><x a='3'/><x a='2'/></s>" },
        { "map entries learned on each side are all kept", "<m><mapEntry n='1'/></m>", "<m><mapEntry n='2'/><mapEntry n='1'/></m>",
          "<m><mapEntry n='3'/><mapEntry n='1'/></m>", "<m><mapEntry n='3'/><mapEntry n='2'/><mapEntry n='1'/></m>" },
        { "a map cleared here goes, one learned there meanwhile stays", "<m><mapEntry n='1'/></m>", "<m/>",
          "<m><mapEntry n='3'/><mapEntry n='1'/></m>", "<m><mapEntry n='3'/></m>" },
        { "records of one plug-in found at two paths are one record", "<f/>",
          "<f><effect pluginName='VST3-Pass-1a2b-77' k='1'/></f>", "<f><effect pluginName='VST3-Pass-9f9f-77' j='2'/></f>",
          "<f><effect pluginName='VST3-Pass-1a2b-77' k='1' j='2'/></f>" },
        { "records of two plug-ins stay two", "<f/>", "<f><effect pluginName='VST3-A-1a2b-77'/></f>",
          "<f><effect pluginName='VST3-B-1a2b-78'/></f>",
          "<f><effect pluginName='VST3-B-1a2b-78'/><effect pluginName='VST3-A-1a2b-77'/></f>" },
        { "with nothing read, this instance's values win and what only the file has stays", nullptr,
          "<s a='2'><x/></s>", "<s a='1' b='1'><y/></s>", "<s a='2' b='1'><y/><x/></s>" },
        { "no file: this instance's tree", "<s a='1'/>", "<s a='2'/>", nullptr, "<s a='2'/>" },
    };

    for (const auto& c : cases)
    {
        const auto merged = ValueTreeMerge::threeWay (tree (c.base), tree (c.mine), tree (c.theirs), SettingsFiles::recordKey);
        EXPECT_EQ (text (merged), text (tree (c.expected))) << c.what;
    }
}

// What an instance adds while reading the file (its name, records of controls the file did not
// have) is its own form of what it read, not a change: another instance's change wins over it,
// yet where nobody changed anything it is written, and the file gains it.
TEST (ValueTreeMerge, WhatAnInstanceAddedWhileReadingIsWrittenUnlessAnotherChangedIt)
{
    struct Sources
    {
        const char* what;
        const char* read;
        const char* base;
        const char* mine;
        const char* theirs;
        const char* expected;
    };
    const Sources cases[] {
        { "its name, which the file lacked", "<s/>", "<s pluginName='Rondivo'/>", "<s pluginName='Rondivo'/>", "<s b='2'/>",
          "<s pluginName='Rondivo' b='2'/>" },
        { "a default the other changed meanwhile", "<s/>", "<s v='100'/>", "<s v='100'/>", "<s v='1.84'/>", "<s v='1.84'/>" },
        { "a default changed here", "<s/>", "<s v='100'/>", "<s v='50'/>", "<s v='1.84'/>", "<s v='50'/>" },
        { "a record of a control the file lacked", "<s/>", "<s><c i='0'/></s>", "<s><c i='0'/></s>", "<s><d/></s>",
          "<s><d/><c i='0'/></s>" },
        { "a record the other dropped, untouched here", "<s><c i='0'/></s>", "<s><c i='0'/></s>", "<s><c i='0'/></s>", "<s/>", "<s/>" },
        { "a record dropped here that the file had as read", "<s><c i='0'/></s>", "<s><c i='0'/></s>", "<s/>", "<s><c i='0'/></s>",
          "<s/>" },
        { "a record dropped here that another added meanwhile", "<s/>", "<s><c i='0'/></s>", "<s/>", "<s><c i='1'/></s>",
          "<s><c i='1'/></s>" },
    };
    for (const auto& c : cases)
    {
        const auto merged = ValueTreeMerge::merge ({ tree (c.read), tree (c.base), tree (c.mine), tree (c.theirs) },
                                                   SettingsFiles::recordKey);
        EXPECT_EQ (text (merged), text (tree (c.expected))) << c.what;
    }
}

// A value read from the file and written back unchanged is written from the float the control
// holds; the file's double was a little different. That is not a change.
TEST (ValueTreeMerge, ANumberWrittenBackFromItsFloatIsNoChange)
{
    juce::ValueTree base ("p"), mine ("p"), theirs ("p");
    base.setProperty ("value", 0.1, nullptr);
    mine.setProperty ("value", (double) 0.1f, nullptr);
    theirs.setProperty ("value", 0.7, nullptr);
    ASSERT_NE ((double) 0.1f, 0.1);

    EXPECT_EQ ((double) ValueTreeMerge::threeWay (base, mine, theirs).getProperty ("value"), 0.7);

    mine.setProperty ("value", 0.10001, nullptr);
    EXPECT_EQ ((double) ValueTreeMerge::threeWay (base, mine, theirs).getProperty ("value"), 0.10001);

    // Texts are never numbers, nor the other way round.
    EXPECT_FALSE (ValueTreeMerge::sameValue ("1", 1));
    EXPECT_TRUE (ValueTreeMerge::sameValue (true, 1));
}

TEST (ValueTreeMerge, TheMergedTreeSharesNothingWithItsSources)
{
    const auto base = tree ("<s><x a='1'/></s>"), mine = tree ("<s><x a='1'/><y/></s>"), theirs = tree ("<s><x a='2'/></s>");
    auto merged = ValueTreeMerge::threeWay (base, mine, theirs);
    merged.getChild (0).setProperty ("a", 9, nullptr);
    merged.getChild (1).setProperty ("b", 9, nullptr);
    EXPECT_EQ (text (mine), text (tree ("<s><x a='1'/><y/></s>")));
    EXPECT_EQ (text (theirs), text (tree ("<s><x a='2'/></s>")));
}
