#include "service/Utf8.h"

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
} // namespace rondivo::service
