#pragma once

#include <string>

namespace rondivo::service
{
/** Password hashing (Argon2id through libsodium) and session tokens.
    Only hashes ever reach the store: passwords and tokens are kept nowhere in clear. */
namespace credentials
{
/** Must be called once before anything else here; false when libsodium cannot start. */
bool initialise();

/** An encoded Argon2id hash ("$argon2id$..."); empty when hashing failed (out of memory). */
std::string hashPassword (const std::string& password);
bool verifyPassword (const std::string& password, const std::string& encodedHash);

/** A fresh random session token (hex text) and the hash under which the store keeps it. */
std::string newToken();
std::string tokenHash (const std::string& token);
} // namespace credentials
} // namespace rondivo::service
