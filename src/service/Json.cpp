#include "service/Json.h"

#include "service/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rondivo::service
{
Json& Json::set (const std::string& key, Json v)
{
    if (! isObject())
        value = Object {};

    auto& members = std::get<Object> (value);
    if (members.empty())
        members.reserve (16);   // a record's fields, without growing the list field by field
    for (auto& m : members)
    {
        if (m.first == key)
        {
            m.second = std::move (v);
            return *this;
        }
    }
    members.emplace_back (key, std::move (v));
    return *this;
}

Json& Json::push (Json v)
{
    if (! isArray())
        value = Array {};
    std::get<Array> (value).push_back (std::move (v));
    return *this;
}

const Json* Json::find (const std::string& key) const
{
    if (! isObject())
        return nullptr;
    for (auto& m : std::get<Object> (value))
        if (m.first == key)
            return &m.second;
    return nullptr;
}

namespace
{
bool plainJsonByte (unsigned char c)
{
    return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
}

/** Appends the text as a JSON string literal: runs of bytes that need no escape go in whole. */
void appendQuoted (std::string& out, std::string_view text)
{
    out += '"';
    for (size_t i = 0; i < text.size();)
    {
        size_t run = i;
        while (run < text.size() && plainJsonByte ((unsigned char) text[run]))
            ++run;
        out.append (text.data() + i, run - i);
        i = run;
        if (i == text.size())
            break;
        const auto c = (unsigned char) text[i];
        if (c >= 0x80)
        {
            // Whatever bytes an old row or an imported file holds, the answer stays valid UTF-8.
            const auto length = utf8SequenceLength (text.substr (i));
            if (length == 0)
            {
                out += "\\ufffd";
                ++i;
            }
            else
            {
                out.append (text.data() + i, length);
                i += length;
            }
            continue;
        }
        ++i;
        switch (c)
        {
            case '"':  out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
            {
                // The other control characters and DEL.
                char buf[8];
                std::snprintf (buf, sizeof (buf), "\\u%04x", c);
                out += buf;
            }
        }
    }
    out += '"';
}

void appendInteger (std::string& out, std::int64_t i)
{
    char buf[24];
    out.append (buf, (size_t) (std::to_chars (buf, buf + sizeof (buf), i).ptr - buf));
}

void appendNumber (std::string& out, double d)
{
    static constexpr double positiveZero = 0.0;
    // JSON has no NaN or infinity; a broken number must not break the whole answer.
    if (! std::isfinite (d))
    {
        out += "null";
        return;
    }
    // Whole numbers of up to ten digits (tempos, lengths, prices) read the same in "%.10g" as in
    // integer form, which is far cheaper to write. Zero is taken by its bits, so negative zero
    // keeps its sign and a tiny value is not read as zero where the processor flushes those.
    const auto size = std::fabs (d);
    if (std::memcmp (&d, &positiveZero, sizeof (d)) == 0 || (size >= 1 && size < 1e10 && d == std::trunc (d)))
    {
        appendInteger (out, (std::int64_t) d);
        return;
    }
    char buf[32];
    std::snprintf (buf, sizeof (buf), "%.10g", d);
    out += buf;
}
} // namespace

std::string quoteJson (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + 2);
    appendQuoted (out, text);
    return out;
}

std::string Json::dump() const
{
    std::string out;
    out.reserve (1024);
    write (out);
    return out;
}

void Json::write (std::string& out) const
{
    struct Writer
    {
        std::string& out;
        void operator() (std::monostate) const { out += "null"; }
        void operator() (bool b) const { out += b ? "true" : "false"; }
        void operator() (std::int64_t i) const { appendInteger (out, i); }
        void operator() (double d) const { appendNumber (out, d); }
        void operator() (const std::string& s) const { appendQuoted (out, s); }
        void operator() (const Array& a) const
        {
            out += '[';
            for (size_t i = 0; i < a.size(); ++i)
            {
                if (i > 0)
                    out += ',';
                a[i].write (out);
            }
            out += ']';
        }
        void operator() (const Object& o) const
        {
            out += '{';
            for (size_t i = 0; i < o.size(); ++i)
            {
                if (i > 0)
                    out += ',';
                appendQuoted (out, o[i].first);
                out += ':';
                o[i].second.write (out);
            }
            out += '}';
        }
    };
    std::visit (Writer { out }, value);
}

//==============================================================================
JsonWriter& JsonWriter::key (std::string_view name)
{
    separate();
    appendQuoted (out, name);
    out += ':';
    first = true;   // the value follows the colon directly
    return *this;
}

JsonWriter& JsonWriter::value (std::string_view text)
{
    separate();
    appendQuoted (out, text);
    return *this;
}

JsonWriter& JsonWriter::value (bool b)
{
    separate();
    out += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value (std::int64_t i)
{
    separate();
    appendInteger (out, i);
    return *this;
}

JsonWriter& JsonWriter::value (double d)
{
    separate();
    appendNumber (out, d);
    return *this;
}

JsonWriter& JsonWriter::value (const Json& v)
{
    separate();
    v.write (out);
    return *this;
}
} // namespace rondivo::service
