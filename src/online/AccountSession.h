#pragma once

#include <juce_core/juce_core.h>

/*  Ending a sign-in, wherever it ends: the logout, the start of a new login, or the web API
    refusing the stored token (401) because it expired or was revoked.

    Signing out takes the account out of the user tree (every property, the report child
    "Crateyard" and any other account child) but keeps the per-product children that carry a
    "version", which the update panel still reads; it forgets the stored token (deleting its
    file) and saves the user tree, so the next start does not show a signed-in account whose
    token is gone. */
namespace AccountSession
{
/** Message thread: signs out now. */
void signOut();

/** Any thread: the web API answered 401 to a request that carried `refusedToken`. When that token
    is still the stored one, it is forgotten at once and the sign-out follows on the message
    thread. */
void tokenRefused (const juce::String& refusedToken);
} // namespace AccountSession
