/*
 * Pins how JSON text fills a juce::ValueTree: scalars become properties, objects and arrays become
 * child trees, and object members come out in reverse while array elements keep their order.
 * Accepted texts go through convert, which reads into a fresh tree named "response" and hands back
 * the reader's result. Refused texts use a tree made in the test itself, so that it can hold a
 * property beforehand. Both sides of the depth bound are built with nested.
 */
#include "framework/JsonToJuceReader.h"

#include <gtest/gtest.h>

namespace
{
juce::ValueTree convert (const juce::String& json, bool* ok = nullptr)
{
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    const bool result = reader.ReadJsonSynchronous (json, tree);
    if (ok != nullptr)
        *ok = result;
    return tree;
}

juce::String nested (int depth)
{
    // A depth of 3 gives "[[[]]]". The outermost array fills the root tree itself, so that text
    // yields only two "array" nodes.
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST (JsonToJuceReader, ObjectsBecomeChildrenInReverseMemberOrder)
{
    bool ok = false;
    const auto tree = convert (R"({"a":1,"b":[2,{"c":"x"},[3]],"d":{"e":true}})", &ok);
    ASSERT_TRUE (ok);

    EXPECT_TRUE (tree.getProperty ("a").isInt());
    EXPECT_EQ ((int) tree.getProperty ("a"), 1);
    ASSERT_EQ (tree.getNumChildren(), 2);

    // "d" comes last in the text and so is child 0; "a" is a scalar and takes no child place.
    const auto d = tree.getChild (0);
    EXPECT_EQ (d.getType().toString(), "d");
    EXPECT_TRUE (d.getProperty ("e").isBool());
    EXPECT_TRUE ((bool) d.getProperty ("e"));

    const auto b = tree.getChild (1);
    EXPECT_EQ (b.getType().toString(), "b");
    // Inside this array the number arrives as a string, whereas member "a" above stays an int.
    EXPECT_TRUE (b.getProperty ("0").isString());
    EXPECT_EQ (b.getProperty ("0").toString(), "2");
    ASSERT_EQ (b.getNumChildren(), 2);
    EXPECT_EQ (b.getChild (0).getType().toString(), "object");
    EXPECT_EQ (b.getChild (0).getProperty ("c").toString(), "x");
    EXPECT_EQ (b.getChild (1).getType().toString(), "array");
    EXPECT_EQ (b.getChild (1).getProperty ("0").toString(), "3");
    // Indices count every element, so the children's indices are skipped.
    EXPECT_FALSE (b.hasProperty ("1"));
    EXPECT_FALSE (b.hasProperty ("2"));
}

TEST (JsonToJuceReader, ScalarsKeepTheirTypesAndReverseOrder)
{
    const auto tree = convert (R"({"s":"t","i":3000000000,"f":2.5,"n":null,"y":false})");
    EXPECT_TRUE (tree.getProperty ("s").isString());
    // 3000000000 is past the 32-bit limit of 2147483647, so it has to arrive as an int64.
    EXPECT_TRUE (tree.getProperty ("i").isInt64());
    EXPECT_EQ ((juce::int64) tree.getProperty ("i"), 3000000000LL);
    EXPECT_TRUE (tree.getProperty ("f").isDouble());
    // A missing property also reads as void, so only this check tells a kept null from a lost key.
    EXPECT_TRUE (tree.hasProperty ("n"));
    EXPECT_TRUE (tree.getProperty ("n").isVoid());
    EXPECT_TRUE (tree.getProperty ("y").isBool());
    // The last key in the text is set first.
    EXPECT_EQ (tree.getPropertyName (0).toString(), "y");
    EXPECT_EQ (tree.getPropertyName (4).toString(), "s");
}

TEST (JsonToJuceReader, EdgeShapes)
{
    struct Case { const char* json; const char* expectedXml; };
    // For the repeated "k" the later value, 2, must win; setting both from last to first would
    // leave 1.
    const Case cases[] = {
        { "[]", "<response/>" },
        { "{}", "<response/>" },
        { "[true,null,2.5]", R"(<response 0="1" 1="" 2="2.5"/>)" },
        { R"({"x":[],"y":{}})", "<response><y/><x/></response>" },
        { R"({"k":1,"k":2})", R"(<response k="2"/>)" },
        { "[[[]]]", "<response><array><array/></array></response>" },
    };
    for (const auto& c : cases)
    {
        bool ok = false;
        const auto tree = convert (c.json, &ok);
        EXPECT_TRUE (ok) << c.json;
        EXPECT_EQ (tree.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
                   juce::String (c.expectedXml)) << c.json;
    }
}

TEST (JsonToJuceReader, BadTextIsRefusedAndLeavesTheTreeUntouched)
{
    // The x's alone fill maxJsonBytes and the brackets and quotes add four more, so this otherwise
    // valid text can be refused only for its size.
    const juce::String oversized = "[\"" + juce::String::repeatedString ("x", (int) JsonToJuceReader::maxJsonBytes) + "\"]";
    // A bare string or number is valid JSON but has no object or array to fill the tree from.
    const juce::String cases[] = {
        "", "   ", "{\"a\":", "{a:1}", "\"just a string\"", "42", "[1,2", "{\"\":1}",
        nested (JsonToJuceReader::maxNestingDepth + 1),
        nested (100000),
        oversized,
    };
    for (const auto& json : cases)
    {
        juce::ValueTree tree ("response");
        // Put in first so that a refused read is caught whether it clears the tree or adds to it.
        tree.setProperty ("keep", 1, nullptr);
        JsonToJuceReader reader;
        EXPECT_FALSE (reader.ReadJsonSynchronous (json, tree)) << json.substring (0, 40);
        EXPECT_EQ (tree.getNumProperties(), 1);
        EXPECT_EQ (tree.getNumChildren(), 0);
    }
}

TEST (JsonToJuceReader, DepthBoundIgnoresBracketsInStrings)
{
    bool ok = false;
    // The deepest text still accepted; one level more is among the refused cases above.
    convert (nested (JsonToJuceReader::maxNestingDepth), &ok);
    EXPECT_TRUE (ok);

    const auto brackets = juce::String::repeatedString ("[{", 200);
    // The escaped quote keeps the string open, so the "]" after it is text too and the real depth
    // stays 1.
    const auto tree = convert ("{\"t\":\"" + brackets + "\\\"]\"}", &ok);
    EXPECT_TRUE (ok);
    EXPECT_EQ (tree.getProperty ("t").toString(), brackets + "\"]");
}
