#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace rondivo::service
{
/** A JSON value that keeps object members in insertion order.
    The service only writes JSON, so this is a builder and serialiser, not a parser. */
class Json
{
public:
    using Array  = std::vector<Json>;
    using Object = std::vector<std::pair<std::string, Json>>;

    Json() = default;
    Json (std::nullptr_t) {}
    Json (bool b) : value (b) {}
    Json (int i) : value ((std::int64_t) i) {}
    Json (std::int64_t i) : value (i) {}
    Json (double d) : value (d) {}
    Json (const char* s) : value (std::string (s)) {}
    Json (std::string s) : value (std::move (s)) {}
    Json (Array a) : value (std::move (a)) {}
    Json (Object o) : value (std::move (o)) {}

    static Json object() { return Json (Object {}); }
    static Json array()  { return Json (Array {}); }

    /** Sets (or replaces) a member of an object value. */
    Json& set (const std::string& key, Json v);
    /** Appends an element to an array value. */
    Json& push (Json v);

    bool isObject() const { return std::holds_alternative<Object> (value); }
    bool isArray() const  { return std::holds_alternative<Array> (value); }
    const Json* find (const std::string& key) const;

    std::string dump() const;

private:
    friend class JsonWriter;
    void write (std::string& out) const;
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> value;
};

/** Writes JSON text straight into a string, for answers of many records, which would otherwise be
    built as a tree of values first and then written out. The same calls give the same bytes a
    `Json` built alike writes (except that a key given twice is written twice).

        JsonWriter j (text);
        j.beginObject().key ("clips").beginArray();
        ...
        j.endArray().set ("total", 20).endObject();
*/
class JsonWriter
{
public:
    explicit JsonWriter (std::string& target) : out (target) {}

    JsonWriter& beginObject() { separate(); out += '{'; first = true; return *this; }
    JsonWriter& endObject()   { out += '}'; first = false; return *this; }
    JsonWriter& beginArray()  { separate(); out += '['; first = true; return *this; }
    JsonWriter& endArray()    { out += ']'; first = false; return *this; }

    /** The name of the object member whose value comes next. */
    JsonWriter& key (std::string_view name);

    JsonWriter& value (std::string_view text);
    JsonWriter& value (const char* text) { return value (std::string_view (text)); }
    JsonWriter& value (const std::string& text) { return value (std::string_view (text)); }
    JsonWriter& value (bool b);
    JsonWriter& value (int i) { return value ((std::int64_t) i); }
    JsonWriter& value (std::int64_t i);
    JsonWriter& value (double d);
    JsonWriter& value (const Json& v);

    template <typename Value>
    JsonWriter& set (std::string_view name, const Value& v) { return key (name).value (v); }

    /** Elements another JsonWriter wrote into a text of their own (which it began empty), as the
        next elements of the array open here. */
    JsonWriter& elements (std::string_view written)
    {
        if (! written.empty())
        {
            separate();
            out += written;
        }
        return *this;
    }

private:
    /** The comma before an element or member, unless it is the first of its container. */
    void separate()
    {
        if (! first)
            out += ',';
        first = false;
    }

    std::string& out;
    bool first = true;
};

/** Escapes a text as a JSON string literal, quotes included. */
std::string quoteJson (const std::string& text);
} // namespace rondivo::service
