#pragma once

// Shared hooks (where notices, messages and hand-overs to the system go) are process-wide: a test
// that replaces one puts back the one it found, or every later test of the program sees its
// stand-in. A ScopedHook does both; the test program also checks each test leaves them as found.

#include <utility>

namespace rondivo::test
{
template <typename T>
struct NotDeduced
{
    using type = T;
};

/** Installs a hook through its setter (which returns the hook it replaced) for the life of this
    object, then puts back the one it found. */
template <typename Hook>
class ScopedHook
{
public:
    ScopedHook (Hook (*setter) (Hook), typename NotDeduced<Hook>::type hook)
        : set (setter), found (setter (std::move (hook)))
    {
    }
    ~ScopedHook() { set (std::move (found)); }

    ScopedHook (const ScopedHook&) = delete;
    ScopedHook& operator= (const ScopedHook&) = delete;

private:
    Hook (*set) (Hook);
    Hook found;
};
} // namespace rondivo::test
