/*
 * Keeps the web client's shared addresses, answer waits and session token in one function-local
 * object, reached through free functions. Two locks split the state: a spin lock covers the brief
 * reads and writes of addresses and waits, and a critical section covers the token, because token
 * work touches the disk. The token is read from its file on first use and then served from memory
 * until reload() drops that cache.
 */
#include "online/WebSettings.h"

#include "framework/globals.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct SharedSettings
{
    juce::SpinLock lock;
    juce::String baseAddress { "https://api.quorvel.com/" };
    juce::String storeMarker { "market-store" };
    std::vector<std::pair<juce::String, int>> leastWaits;   // address prefix, milliseconds

    juce::CriticalSection tokenLock;
    juce::String token;
    bool tokenLoaded = false;
};

SharedSettings& settings()
{
    static SharedSettings s;
    return s;
}
} // namespace

juce::String apiBaseAddress()
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    return s.baseAddress;
}

juce::String marketStoreHostMarker()
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    return s.storeMarker;
}

void setApiBaseAddress (const juce::String& address)
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    // Endpoint paths are joined on directly, so a missing slash is added: "host/v2" becomes
    // "host/v2/". An empty address stays empty.
    s.baseAddress = address.isEmpty() || address.endsWithChar ('/') ? address : address + "/";
}

void setMarketStoreHostMarker (const juce::String& marker)
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    s.storeMarker = marker;
}

void setLeastAnswerWait (const juce::String& address, int milliseconds)
{
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    auto& waits = s.leastWaits;
    // The old entry goes first, so an address has at most one wait and a wait of 0 simply removes
    // it.
    waits.erase (std::remove_if (waits.begin(), waits.end(), [&] (const auto& w) { return w.first == address; }), waits.end());
    if (milliseconds > 0 && address.isNotEmpty())
        waits.emplace_back (address, milliseconds);
}

int answerWaitFor (const juce::URL& url, int timeoutMs)
{
    if (timeoutMs <= 0)
        return timeoutMs;
    const auto address = url.toString (false);
    auto& s = settings();
    const juce::SpinLock::ScopedLockType sl (s.lock);
    // Each matching prefix counts and the longest wait wins: a request asking for 5000 ms gets
    // 20000 from a 20000 entry but keeps 5000 against a 3000 entry.
    for (const auto& w : s.leastWaits)
        if (address.startsWith (w.first))
            timeoutMs = std::max (timeoutMs, w.second);
    return timeoutMs;
}

namespace UserSession
{
juce::File tokenFile()
{
    return settingsDir.getChildFile ("session");
}

juce::String getToken()
{
    auto& s = settings();
    const juce::ScopedLock sl (s.tokenLock);
    if (! s.tokenLoaded)
    {
        s.token = tokenFile().existsAsFile() ? tokenFile().loadFileAsString().trim() : juce::String();
        s.tokenLoaded = true;
    }
    return s.token;
}

bool setToken (const juce::String& token)
{
    auto& s = settings();
    const juce::ScopedLock sl (s.tokenLock);
    // The cache takes the token before the file is written, so getToken() returns it even when
    // this call returns false.
    s.token = token.trim();
    s.tokenLoaded = true;

    const auto file = tokenFile();
    if (s.token.isEmpty())
        return file.deleteFile();

    if (! file.getParentDirectory().createDirectory())
        return false;
    // Create the file with owner-only rights before the secret goes in, so it is never readable by others.
    const auto temp = file.getSiblingFile ("session.new");
    // O_EXCL below refuses an existing file, so a leftover from an interrupted write has to go
    // first.
    temp.deleteFile();
    const int fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    const auto text = s.token.toStdString();
    const bool written = ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    // The old session file is replaced only once the whole token is written; a short write leaves
    // it as it was.
    return written && temp.moveFileTo (file);
}

void reload()
{
    auto& s = settings();
    const juce::ScopedLock sl (s.tokenLock);
    s.tokenLoaded = false;
}
} // namespace UserSession
