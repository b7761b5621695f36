#include "service/Json.h"

#include "service/Utf8.h"

#include <cmath>
#include <cstdio>

namespace rondivo::service
{
Json& Json::set (const std::string& key, Json v)
{
    if (! isObject())
        value = Object {};

    auto& members = std::get<Object> (value);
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

std::string quoteJson (const std::string& text)
{
    std::string out;
    out.reserve (text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();)
    {
        const auto c = (unsigned char) text[i];
        if (c >= 0x80)
        {
            // Whatever bytes an old row or an imported file holds, the answer stays valid UTF-8.
            const auto length = utf8SequenceLength (std::string_view (text).substr (i));
            if (length == 0)
            {
                out += "\\ufffd";
                ++i;
            }
            else
            {
                out.append (text, i, length);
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
                if (c < 0x20 || c == 0x7f)
                {
                    char buf[8];
                    std::snprintf (buf, sizeof (buf), "\\u%04x", c);
                    out += buf;
                }
                else
                {
                    out += (char) c;
                }
        }
    }
    out += '"';
    return out;
}

std::string Json::dump() const
{
    std::string out;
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
        void operator() (std::int64_t i) const { out += std::to_string (i); }
        void operator() (double d) const
        {
            // JSON has no NaN or infinity; a broken number must not break the whole answer.
            if (! std::isfinite (d))
            {
                out += "null";
                return;
            }
            char buf[32];
            std::snprintf (buf, sizeof (buf), "%.10g", d);
            out += buf;
        }
        void operator() (const std::string& s) const { out += quoteJson (s); }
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
                out += quoteJson (o[i].first);
                out += ':';
                o[i].second.write (out);
            }
            out += '}';
        }
    };
    std::visit (Writer { out }, value);
}
} // namespace rondivo::service
