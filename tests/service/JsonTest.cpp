/*
 * Holds the JSON text of quoteJson, Json::dump() and JsonWriter to expected text, byte for byte.
 * What is expected comes from simpler sources: an escaper that walks one byte at a time, the C
 * library's "%.10g", and literals written out by hand. The tree and the writer are also held
 * against each other, through a recursive generator that makes one random value in both forms at
 * once. The random engines start from fixed seeds, so a value that fails comes back on the next
 * run.
 */
#include "service/Json.h"
#include "service/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>

using namespace rondivo::service;

namespace
{
/** The escaping the answers promise, one byte at a time with nothing skipped ahead. */
std::string quotedByteByByte (const std::string& text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size();)
    {
        const auto c = (unsigned char) text[i];
        if (c >= 0x80)
        {
            const auto length = utf8SequenceLength (std::string_view (text).substr (i));
            out += length == 0 ? std::string ("\\ufffd") : text.substr (i, length);
            i += length == 0 ? 1 : length;
            continue;
        }
        ++i;
        if (c == '"')
            out += "\\\"";
        else if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\b')
            out += "\\b";
        else if (c == '\f')
            out += "\\f";
        else if (c < 0x20 || c == 0x7f)
        {
            char buf[8];
            std::snprintf (buf, sizeof (buf), "\\u%04x", c);
            out += buf;
        }
        else
            out += (char) c;
    }
    return out + "\"";
}
} // namespace

TEST (Json, QuotesEveryTextAsTheByteByByteEscapingDoes)
{
    // Every single byte, alone and between plain runs, then random mixes of plain runs, escapes,
    // well-formed and broken UTF-8, so runs that end on any kind of byte are covered.
    std::vector<std::string> texts { "", "plain", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "bad\xff\xfe", "\xe6\x97" };
    for (int b = 0; b < 256; ++b)
    {
        // Built with a length, so the zero byte stays in the text; taken from a plain C string it
        // would end the text instead.
        texts.push_back (std::string (1, (char) b));
        texts.push_back ("ab" + std::string (1, (char) b) + "cd");
    }
    const std::string pieces[] = { "kick ", "\"", "\\", "\n", "\x01", "\x7f", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xff", "\xe6\x97", "/" };
    std::mt19937 random (7);
    for (int t = 0; t < 500; ++t)
    {
        std::string text;
        // Between 0 and 11 pieces. A cut-short "\xe6\x97" can be followed by any other piece, so
        // broken sequences also occur in the middle of a text.
        for (int n = (int) (random() % 12); n > 0; --n)
            text += pieces[random() % std::size (pieces)];
        texts.push_back (text);
    }

    for (auto& text : texts)
    {
        const auto expected = quotedByteByByte (text);
        EXPECT_EQ (quoteJson (text), expected);
        EXPECT_EQ (Json (text).dump(), expected);
        EXPECT_EQ (Json::object().set (text, 1).dump(), "{" + expected + ":1}") << "member names are escaped alike";
    }
}

TEST (Json, WritesNumbersAndNestedValuesInOrder)
{
    auto record = Json::object();
    record.set ("id", (std::int64_t) 42).set ("low", std::numeric_limits<std::int64_t>::min())
          .set ("high", std::numeric_limits<std::int64_t>::max()).set ("zero", 0).set ("minus", -7)
          .set ("bpm", 97.25).set ("nan", std::numeric_limits<double>::quiet_NaN()).set ("owned", false)
          .set ("none", nullptr).set ("list", Json::array().push (1).push ("a"));
    record.set ("id", 43);   // replaced in place, keeping its position
    for (int i = 0; i < 20; ++i)
        record.set ("k" + std::to_string (i), i);   // more fields than a record usually has
    // The lowest 64-bit number has no positive counterpart, so code that negates before writing
    // digits would overflow on it. JSON has no word for NaN, hence null.
    std::string expected = "{\"id\":43,\"low\":-9223372036854775808,\"high\":9223372036854775807,\"zero\":0,\"minus\":-7,"
                           "\"bpm\":97.25,\"nan\":null,\"owned\":false,\"none\":null,\"list\":[1,\"a\"]";
    for (int i = 0; i < 20; ++i)
        expected += ",\"k" + std::to_string (i) + "\":" + std::to_string (i);
    EXPECT_EQ (record.dump(), expected + "}");
}

TEST (Json, WritesDecimalsAsTenSignificantDigits)
{
    // Whole numbers take a shorter way than the others: both must read as "%.10g" has them.
    for (double d : { 0.0, -0.0, 1.0, -1.0, 97.0, 97.25, 8.28, 0.1, 1e-7, 123456789.0, 999999999.0, 9999999999.0,
                      -9999999999.0, 10000000000.0, 12345678901.0, 1e15, 1e300, -1e300, 4503599627370496.5, 2.5e-320 })
    {
        // Ten digits with sign, point and exponent stay well below 32 characters. 9999999999.0 has
        // ten digits and is written whole; 10000000000.0 has eleven and becomes 1e+10; -0.0 keeps
        // its sign as -0.
        char expected[32];
        std::snprintf (expected, sizeof (expected), "%.10g", d);
        EXPECT_EQ (Json (d).dump(), expected) << d;
    }
    // Checked apart from the list, since printf would write "inf" here, which is not JSON.
    EXPECT_EQ (Json (std::numeric_limits<double>::infinity()).dump(), "null");
}

namespace
{
/** Makes one random value, both as a tree and through a writer, nesting up to `depth` levels. */
Json randomValue (std::mt19937& random, JsonWriter& w, int depth)
{
    const std::string texts[] = { "", "kick", "caf\xc3\xa9", "a\"b\\c\n", "\xff" };
    const double numbers[] = { 0.0, -0.0, 97.25, 8.28, 1e12, -3.0, std::numeric_limits<double>::quiet_NaN() };
    // At depth 0 the draw stays within cases 0 to 5, none of which calls randomValue again; this
    // is what ends the recursion.
    switch (random() % (depth > 0 ? 9 : 6))
    {
        case 0: { const auto& t = texts[random() % std::size (texts)]; w.value (t); return Json (t); }
        // The engine gives 32-bit values, so taking 2^31 away spreads them from -2147483648 to
        // 2147483647.
        case 1: { const auto i = (std::int64_t) random() - (std::int64_t) (1u << 31); w.value (i); return Json (i); }
        case 2: { const auto d = numbers[random() % std::size (numbers)]; w.value (d); return Json (d); }
        case 3: { const bool b = random() % 2 == 0; w.value (b); return Json (b); }
        case 4: { const int i = (int) (random() % 100); w.value (i); return Json (i); }
        case 5:
        {
            // A value built as a tree, handed to the writer whole.
            auto tree = Json::object().set ("page", 1).set ("list", Json::array().push ("x").push (2.5));
            w.value (tree);
            return tree;
        }
        case 6:
        {
            auto list = Json::array();
            // The recursive calls write into w themselves, so they must run between beginArray and
            // endArray, in the order the tree receives the elements.
            w.beginArray();
            for (int n = (int) (random() % 4); n > 0; --n)
                list.push (randomValue (random, w, depth - 1));
            w.endArray();
            return list;
        }
        case 7:
        {
            // Elements another writer wrote apart, added whole between elements written here.
            auto list = Json::array();
            w.beginArray();
            if (random() % 2 == 0)
                list.push (randomValue (random, w, depth - 1));
            std::string apart;
            // This writer opens no array of its own: it leaves bare elements with commas between
            // them. When none are drawn the text is empty, and adding it must not leave a stray
            // comma.
            JsonWriter other (apart);
            for (int n = (int) (random() % 3); n > 0; --n)
                list.push (randomValue (random, other, depth - 1));
            w.elements (apart);
            if (random() % 2 == 0)
                list.push (randomValue (random, w, depth - 1));
            w.endArray();
            return list;
        }
        default:
        {
            auto object = Json::object();
            w.beginObject();
            for (int n = (int) (random() % 4); n > 0; --n)
            {
                // The tree replaces a member set twice, but the writer has put the first one into
                // the text by then, so a repeated key would make the two differ. With n from 1 to
                // 3, the keys also cover accents and escapes.
                const auto key = texts[n % std::size (texts)] + std::to_string (n);   // distinct within the object
                w.key (key);
                object.set (key, randomValue (random, w, depth - 1));
            }
            w.endObject();
            return object;
        }
    }
}
} // namespace

// Answers written straight into text read byte for byte as the same values built as a tree.
TEST (Json, AWriterWritesTheBytesATreeOfTheSameValuesWrites)
{
    std::mt19937 random (11);
    for (int t = 0; t < 2000; ++t)
    {
        std::string written;
        JsonWriter w (written);
        const auto tree = randomValue (random, w, 4);
        // The assertion ends the test at the first difference, and its number t tells which value
        // it was.
        ASSERT_EQ (written, tree.dump()) << "value " << t;
    }

    std::string record;
    JsonWriter w (record);
    w.beginObject().key ("clips").beginArray();
    for (int i = 0; i < 2; ++i)
        w.beginObject().set ("id", i).set ("title", "Loop").set ("bpm", 120.5).set ("owned", false).endObject();
    w.endArray().set ("pagination", Json::object().set ("page", 1)).endObject();
    EXPECT_EQ (record, "{\"clips\":[{\"id\":0,\"title\":\"Loop\",\"bpm\":120.5,\"owned\":false},"
                       "{\"id\":1,\"title\":\"Loop\",\"bpm\":120.5,\"owned\":false}],\"pagination\":{\"page\":1}}");
}
