#pragma once

#include <cstddef>
#include <string_view>

namespace rondivo::service
{
/** Length of the well-formed UTF-8 sequence at the start of `text` (1..4), or 0 when the
    bytes there are not one: stray continuation bytes, overlong forms, surrogates and code
    points beyond U+10FFFF are all refused, as the standard requires. */
size_t utf8SequenceLength (std::string_view text);

bool isValidUtf8 (std::string_view text);
} // namespace rondivo::service
