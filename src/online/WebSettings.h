#pragma once

#include <juce_core/juce_core.h>

/*  Settings of the web client that every part of the plug-in shares.

    apiBaseAddress: where the web API lives; every endpoint is this address followed by its path,
    so it ends with "/". marketStoreHostMarker: a text found in the address of every file of the
    market's file store (downloads from there land below "Downloads/API").

    Both are process-wide values with built-in defaults; the settings file or a test may replace
    them at start. They are safe to read from any thread. */

/** The web API's base address, ending in "/". */
juce::String apiBaseAddress();
/** The text that marks addresses of the market's file store. */
juce::String marketStoreHostMarker();

void setApiBaseAddress (const juce::String& address);
void setMarketStoreHostMarker (const juce::String& marker);

/*  The least time requests to one service wait for its answer. Each request's own time-out suits
    the web API on the internet; a service on a machine loaded many times over (a test's own,
    beside busy builds) may take longer, and a request that gave up would fail whatever waits for
    it. Addresses that start with `address` wait at least `milliseconds` for a connection and for
    an answer that stalls; 0 forgets the address. None is set unless a test sets it. */
void setLeastAnswerWait (const juce::String& address, int milliseconds);
/** The time-out a request to `url` gets when it asks for `timeoutMs` (none when not over 0). */
int answerWaitFor (const juce::URL& url, int timeoutMs);

/*  The signed-in user's session token, as the web API handed it out at login or sign-up.

    It is sent with every request to the web API (never to other hosts) and kept in the file
    "session" of the settings folder, readable by the user only. It never enters the user tree,
    so it is neither shown nor saved with the user record. */
namespace UserSession
{
/** The current token; empty when nobody is signed in. */
juce::String getToken();
/** Stores a new token (empty signs out and deletes the file). Returns false when the file
    could not be written with owner-only rights. */
bool setToken (const juce::String& token);
/** The file the token is kept in. */
juce::File tokenFile();
/** Forgets the cached token, so the next getToken() reads the file again (tests). */
void reload();
} // namespace UserSession
