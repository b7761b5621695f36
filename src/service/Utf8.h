#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rondivo::service
{
/** Length of the well-formed UTF-8 sequence at the start of `text` (1..4), or 0 when the
    bytes there are not one: stray continuation bytes, overlong forms, surrogates and code
    points beyond U+10FFFF are all refused, as the standard requires. */
size_t utf8SequenceLength (std::string_view text);

bool isValidUtf8 (std::string_view text);

/** True when well-formed UTF-8 text holds a control character (C0 including NUL, DEL, C1) or a
    bidirectional embedding, override or isolate: characters that hide or reorder what a name
    shows, or end it early for readers that stop at a NUL. Marks such as U+200F stay allowed:
    right-to-left text needs them and they move nothing around them. */
bool hasHiddenControl (std::string_view text);

/** The text in Unicode normalisation form C, so one name typed as composed or as decomposed
    characters is stored and compared as one. Text that is not well-formed UTF-8 comes back
    unchanged. Compatibility forms (full-width letters, ligatures) are kept as they are. */
std::string composedForm (std::string_view text);

/** The text in normalisation form D (every character taken apart into its base and marks), as
    some systems write names; text that is not well-formed UTF-8 comes back unchanged. */
std::string decomposedForm (std::string_view text);
} // namespace rondivo::service
