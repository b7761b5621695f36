#pragma once

#include <string>
#include <string_view>

namespace rondivo::service
{
/** A request target as the service reads it, once, for the gate that budgets a request and
    for the router that serves it. Only the origin form ("/path" with an optional "?query") is
    taken, and only when every reader would find the same path in it: a target another parser
    could read as some other path (an empty path before a "?", a fragment, blanks, a second
    "?", empty or dot segments, an absolute or "*" form) is not valid. */
struct RequestTarget
{
    bool valid = false;
    std::string path;    // percent-decoded
    std::string query;   // as sent, without its "?"

    static RequestTarget read (std::string_view target);
};
} // namespace rondivo::service
