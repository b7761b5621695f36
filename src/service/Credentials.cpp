/*
 * Turns passwords into salted Argon2id strings and session tokens into plain digests. A password
 * is checked against one given hash, which carries its own salt and limits, while a token must
 * give the same digest each time for the store to find it.
 */
#include "service/Credentials.h"

#include <sodium.h>

namespace rondivo::service::credentials
{
bool initialise()
{
    return sodium_init() >= 0;
}

std::string hashPassword (const std::string& password)
{
    char out[crypto_pwhash_STRBYTES];
    // Interactive limits keep a login well under a second on a small server while
    // still costing an attacker 64 MiB per guess.
    if (crypto_pwhash_str_alg (out, password.data(), password.size(),
                               crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                               crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return out;
}

bool verifyPassword (const std::string& password, const std::string& encodedHash)
{
    // Other hash formats are refused, and so is the empty text hashPassword returns on failure.
    if (encodedHash.rfind ("$argon2id$", 0) != 0)
        return false;
    return crypto_pwhash_str_verify (encodedHash.c_str(), password.data(), password.size()) == 0;
}

namespace
{
std::string toHex (const unsigned char* bytes, size_t size)
{
    // sodium_bin2hex also writes a terminating zero: 32 bytes need 65 characters, cut back to 64
    // below.
    std::string hex (size * 2 + 1, '\0');
    sodium_bin2hex (hex.data(), hex.size(), bytes, size);
    hex.resize (size * 2);
    return hex;
}
} // namespace

std::string newToken()
{
    unsigned char bytes[32];
    randombytes_buf (bytes, sizeof (bytes));
    return toHex (bytes, sizeof (bytes));
}

std::string tokenHash (const std::string& token)
{
    unsigned char digest[crypto_generichash_BYTES];
    crypto_generichash (digest, sizeof (digest), (const unsigned char*) token.data(), token.size(), nullptr, 0);
    return toHex (digest, sizeof (digest));
}
} // namespace rondivo::service::credentials
