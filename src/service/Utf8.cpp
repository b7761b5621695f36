/*
 * Checks UTF-8 byte by byte and converts names between Unicode normalisation forms with ICU. The
 * sequence-length check is the base of the rest: validation and the control-character scan both
 * walk the text by the lengths it returns, and normalisation validates first. Nothing here keeps
 * state between calls, and text that cannot be converted comes back as it was given.
 */
#include "service/Utf8.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace rondivo::service
{
size_t utf8SequenceLength (std::string_view text)
{
    if (text.empty())
        return 0;
    const auto byte = [&text] (size_t i) { return (unsigned char) text[i]; };
    const unsigned char lead = byte (0);
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    // The narrower ranges set below refuse overlong forms, surrogates and values past the last
    // code point by the second byte alone. After E0, for example, low is A0, so E0 80 80 fails and
    // the smallest accepted sequence, E0 A0 80, is U+0800.
    unsigned char low = 0x80, high = 0xBF;   // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)      length = 2;
    else if (lead == 0xE0)                 { length = 3; low = 0xA0; }
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED)                 { length = 3; high = 0x9F; }   // no surrogates
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0)                 { length = 4; low = 0x90; }
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4)                 { length = 4; high = 0x8F; }   // nothing past U+10FFFF
    else                                   return 0;

    // The size test must come first, since byte (1) would otherwise read past the end of a cut
    // sequence.
    if (text.size() < length || byte (1) < low || byte (1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte (i) < 0x80 || byte (i) > 0xBF)
            return 0;
    return length;
}

bool isValidUtf8 (std::string_view text)
{
    while (! text.empty())
    {
        const auto n = utf8SequenceLength (text);
        if (n == 0)
            return false;
        text.remove_prefix (n);
    }
    return true;
}
namespace
{
/** The code point of a well-formed sequence of `length` bytes. */
char32_t codePoint (std::string_view text, size_t length)
{
    // Indexed by sequence length, 1 to 4. For E2 80 AE the lead leaves 2, then 0x80, then 0x202E,
    // an override.
    static const unsigned char leadMask[] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    char32_t c = (unsigned char) text[0] & leadMask[length];
    for (size_t i = 1; i < length; ++i)
        c = (c << 6) | ((unsigned char) text[i] & 0x3F);
    return c;
}
} // namespace

bool hasHiddenControl (std::string_view text)
{
    while (! text.empty())
    {
        // A malformed byte gives length 0; counting it as 1 keeps the loop moving.
        const auto n = std::max<size_t> (1, utf8SequenceLength (text));
        const auto c = codePoint (text, n);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)          // C0 (NUL too), DEL, C1
            || (c >= 0x202A && c <= 0x202E)                // embeddings and overrides
            || (c >= 0x2066 && c <= 0x2069))               // isolates
            return true;
        text.remove_prefix (std::min (n, text.size()));
    }
    return false;
}

namespace
{
std::string normalised (std::string_view text, const icu::Normalizer2* (*instance) (UErrorCode&))
{
    // Plain ASCII is the same in every form; most names are, and need no conversion.
    if (std::all_of (text.begin(), text.end(), [] (char c) { return (unsigned char) c < 0x80; }) || ! isValidUtf8 (text))
        return std::string (text);
    UErrorCode status = U_ZERO_ERROR;
    const auto* form = instance (status);
    if (U_FAILURE (status))
        return std::string (text);
    const auto source = icu::UnicodeString::fromUTF8 (icu::StringPiece (text.data(), (int32_t) text.size()));
    if (form->isNormalized (source, status) && U_SUCCESS (status))
        return std::string (text);
    // ICU calls do nothing when handed a failed status, so a failed check above must be cleared
    // before converting.
    status = U_ZERO_ERROR;
    const auto converted = form->normalize (source, status);
    if (U_FAILURE (status))
        return std::string (text);
    std::string out;
    converted.toUTF8String (out);
    return out;
}
} // namespace

std::string composedForm (std::string_view text)
{
    return normalised (text, &icu::Normalizer2::getNFCInstance);
}

std::string decomposedForm (std::string_view text)
{
    return normalised (text, &icu::Normalizer2::getNFDInstance);
}
} // namespace rondivo::service
