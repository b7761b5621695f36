#include "service/RequestTarget.h"

#include <httplib.h>

#include <algorithm>

namespace rondivo::service
{
namespace
{
/** True when a decoded path names one route only: no control byte, no empty, "." or ".."
    segment (which some readers fold away and others keep). */
bool plainPath (std::string_view path)
{
    if (std::any_of (path.begin(), path.end(), [] (char c) { return (unsigned char) c < 0x20 || c == 0x7f; }))
        return false;
    size_t start = 1;   // past the leading "/"
    while (start <= path.size())
    {
        const auto end = std::min (path.find ('/', start), path.size());
        const auto segment = path.substr (start, end - start);
        // A last empty segment is the trailing slash most routes end with.
        if ((segment.empty() && end < path.size()) || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}
} // namespace

RequestTarget RequestTarget::read (std::string_view target)
{
    RequestTarget t;
    if (target.empty() || target.front() != '/')
        return t;
    // Blanks and fragments are trimmed or cut by some readers and kept by others.
    if (std::any_of (target.begin(), target.end(), [] (char c) { return (unsigned char) c <= 0x20 || c == 0x7f || c == '#'; }))
        return t;
    const auto question = target.find ('?');
    if (question != std::string_view::npos && target.find ('?', question + 1) != std::string_view::npos)
        return t;
    auto path = httplib::detail::decode_url (std::string (target.substr (0, question)), false);
    if (! plainPath (path))
        return t;
    t.valid = true;
    t.path = std::move (path);
    if (question != std::string_view::npos)
        t.query = std::string (target.substr (question + 1));
    return t;
}
} // namespace rondivo::service
