#pragma once

#include <cstdint>
#include <string>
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
    void write (std::string& out) const;
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> value;
};

/** Escapes a text as a JSON string literal, quotes included. */
std::string quoteJson (const std::string& text);
} // namespace rondivo::service
