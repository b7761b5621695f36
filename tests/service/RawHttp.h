#pragma once

// Helpers for driving the service the way a hostile or broken client would: raw bytes on a
// socket, a body that never ends, a head that never completes.

#include "support/ServiceFixture.h"
#include "support/TestSupport.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

namespace rondivo::test
{
/** How long a test waits for any answer of the service: a minute. On a loaded machine (a CI run
    beside forty busy loops) a password check behind a queue takes seconds; a wait this long only
    ends a hung run, and a test that needs the service to hold something longer than a client
    waits sets the service's own deadline far beyond it. The plug-in's own requests to a service
    a test started wait as long (ServiceFixture). */
constexpr int answerPatienceSeconds = ServiceFixture::answerWaitMs / 1000;

/** A test client of the service, or of any server a test starts, that waits answerPatienceSeconds
    for its connection, its writes and each answer. Every test client is made or set up here. */
template <typename Client>
Client& patient (Client& client)
{
    client.set_connection_timeout (answerPatienceSeconds, 0);
    client.set_read_timeout (answerPatienceSeconds, 0);
    client.set_write_timeout (answerPatienceSeconds, 0);
    return client;
}

inline httplib::Client patientClient (int port)
{
    httplib::Client client ("127.0.0.1", port);
    patient (client);
    return client;
}

/** One client connection that sends exactly the bytes it is given, from 127.0.0.1 or another
    loopback address (`from`, e.g. "127.0.0.2"), so tests can play several clients. */
class RawConnection
{
public:
    explicit RawConnection (int port, const char* from = nullptr, int receiveBuffer = 0)
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0)
            ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof (receiveBuffer));
        if (from != nullptr)
        {
            sockaddr_in local {};
            local.sin_family = AF_INET;
            if (::inet_pton (AF_INET, from, &local.sin_addr) != 1 || (ntohl (local.sin_addr.s_addr) >> 24) != 127
                || ::bind (fd, (sockaddr*) &local, sizeof (local)) != 0)
                return;   // loopback only: anything else leaves the connection unconnected
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        connected = fd >= 0 && ::connect (fd, (sockaddr*) &address, sizeof (address)) == 0;
    }

    ~RawConnection()
    {
        if (fd >= 0)
            ::close (fd);
    }

    RawConnection (const RawConnection&) = delete;

    bool isConnected() const { return connected; }

    bool send (const std::string& bytes)
    {
        size_t done = 0;
        while (done < bytes.size())
        {
            const auto n = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }

    /** Sends as much of the bytes from `offset` on as the connection takes now, without
        waiting; returns the offset reached. */
    size_t sendWithoutWaiting (const std::string& bytes, size_t offset)
    {
        while (offset < bytes.size())
        {
            const auto n = ::send (fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0)
                break;
            offset += (size_t) n;
        }
        return offset;
    }

    /** True when something (an answer, or the end of the connection) arrives within the time. */
    bool readable (int milliseconds) const
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll (&p, 1, milliseconds) > 0;
    }

    /** Reads one answer: its head, then Content-Length bytes (or up to the end of the connection). */
    std::string answer (int milliseconds = answerPatienceSeconds * 1000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        std::string in;
        in.swap (pending);
        // Bytes beyond this answer belong to the next one.
        auto split = [this, &in] (size_t length)
        {
            pending = in.substr (length);
            in.resize (length);
            return in;
        };
        for (;;)
        {
            const auto head = in.find ("\r\n\r\n");
            if (head != std::string::npos)
            {
                if (in.rfind ("HTTP/1.1 1", 0) == 0)
                    return split (head + 4);   // an interim answer has no body
                const auto at = lowered (in.substr (0, head)).find ("content-length:");
                if (at != std::string::npos && in.size() >= head + 4 + std::stoul (in.substr (at + 15)))
                    return split (head + 4 + std::stoul (in.substr (at + 15)));
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || ! readable ((int) left))
                return in;
            char buffer[4096];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return in;
            in.append (buffer, (size_t) n);
        }
    }

    /** Reads what has arrived within the time, at most `most` bytes; 0 at the end of the
        connection, -1 when nothing came. */
    ssize_t receive (size_t most, int milliseconds)
    {
        if (! readable (milliseconds))
            return -1;
        std::string buffer (most, '\0');
        const auto n = ::recv (fd, buffer.data(), most, 0);
        if (n > 0)
            received.append (buffer.data(), (size_t) n);
        return n < 0 ? 0 : n;
    }

    /** Everything receive() has read so far. */
    const std::string& receivedSoFar() const { return received; }

    /** The status of the next answer; 0 when none came in time. */
    int status (int milliseconds = answerPatienceSeconds * 1000)
    {
        const auto text = answer (milliseconds);
        return text.rfind ("HTTP/1.", 0) == 0 && text.size() > 12 ? std::stoi (text.substr (9, 3)) : 0;
    }

    /** True when the service closes the connection within the time (any answer before is skipped). */
    bool closedWithin (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || ! readable ((int) left))
                return false;
            char buffer[4096];
            if (::recv (fd, buffer, sizeof (buffer), 0) <= 0)
                return true;
        }
    }

private:
    static std::string lowered (std::string s)
    {
        for (auto& c : s)
            c = (char) std::tolower ((unsigned char) c);
        return s;
    }

    int fd = -1;
    bool connected = false;
    std::string pending, received;
};

/** One answer, read from a raw connection. */
struct RawAnswer
{
    int status = 0;
    std::string head, body;

    std::string header (const std::string& name) const
    {
        std::string lowered = head;
        for (auto& c : lowered)
            c = (char) std::tolower ((unsigned char) c);
        std::string key = "\r\n" + name + ":";
        for (auto& c : key)
            c = (char) std::tolower ((unsigned char) c);
        const auto at = lowered.find (key);
        if (at == std::string::npos)
            return {};
        const auto start = head.find_first_not_of (' ', at + key.size());
        return head.substr (start, head.find ("\r\n", start) - start);
    }
};

inline RawAnswer parseAnswer (const std::string& text)
{
    RawAnswer a;
    const auto end = text.find ("\r\n\r\n");
    if (text.rfind ("HTTP/1.", 0) != 0 || text.size() < 12 || end == std::string::npos)
        return a;
    a.status = std::stoi (text.substr (9, 3));
    a.head = text.substr (0, end);
    a.body = text.substr (end + 4);
    return a;
}

/** A form POST from the given loopback address, on a connection of its own. */
inline RawAnswer postFrom (int port, const char* from, const std::string& path, const std::string& form, const std::string& token = {})
{
    RawConnection raw (port, from);
    if (! raw.isConnected())
        return {};
    raw.send ("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              + (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n")
              + "Content-Length: " + std::to_string (form.size()) + "\r\nConnection: close\r\n\r\n" + form);
    return parseAnswer (raw.answer());
}

/** A service with the sample catalogue and extra options, plus a signed-up account. */
struct ServiceUnderTest
{
    explicit ServiceUnderTest (juce::StringArray extra = {})
        : service ([&]
          {
              auto o = ServiceFixture::withSampleCatalogue (catalogue.get());
              o.extraArguments = extra;
              return o;
          }())
    {
    }

    httplib::Client client() const { return patientClient (service.getPort()); }

    /** Registers an account; returns its token, empty when that failed. */
    std::string signUp (const std::string& email, const std::string& name, const std::string& password = "correct horse")
    {
        auto r = client().Post ("/customer/register/", httplib::Params { { "email", email }, { "password", password }, { "user_name", name } });
        if (! r || r->status != 200)
            return {};
        return juce::JSON::parse (juce::String (r->body))["token"].toString().toStdString();
    }

    static httplib::Headers bearer (const std::string& token) { return { { "Authorization", "Bearer " + token } }; }

    TempFolder catalogue;
    ServiceFixture service;
};

/** Writes a self-signed certificate for 127.0.0.1 and its key; false when openssl failed. */
inline bool makeSelfSignedCertificate (const juce::File& cert, const juce::File& key)
{
    juce::ChildProcess openssl;
    if (! openssl.start (juce::StringArray { "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                                             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                             "-keyout", key.getFullPathName(), "-out", cert.getFullPathName() }))
        return false;
    return openssl.waitForProcessToFinish (30000) && openssl.getExitCode() == 0 && cert.existsAsFile() && key.existsAsFile();
}

/** One chunk of a chunked body. */
inline std::string chunk (const std::string& data)
{
    char size[24];
    std::snprintf (size, sizeof (size), "%zx\r\n", data.size());
    return size + data + "\r\n";
}

/** Seconds a callable takes. */
template <typename Work>
double secondsFor (Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
/** What the service answered: its status (0 when nothing came), body, parsed JSON and any
    Retry-After. */
struct Reply
{
    int status = 0;
    std::string body, retryAfter;
    juce::var json;
};

inline Reply toReply (const httplib::Result& r)
{
    Reply out;
    if (! r)
        return out;
    out.status = r->status;
    out.body = r->body;
    out.retryAfter = r->get_header_value ("Retry-After");
    out.json = juce::JSON::parse (juce::String (r->body));
    return out;
}

} // namespace rondivo::test
