#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace rondivo::service
{
/** Time limits and sizes the connection gate enforces before and while a request is served. */
struct GateLimits
{
    double handshakeSeconds = 5.0;      // a TLS client must finish its handshake within this
    double headerSeconds = 5.0;         // from the first byte of a request to its blank line
    double idleSeconds = 5.0;           // a kept-alive connection may wait this long for its next request
    double bodySeconds = 10.0;          // grace for a body, after which it must keep up minBodyRate
    double writeSeconds = 10.0;         // an answer's writes are measured over windows of this length
    std::int64_t minBodyRate = 16384;   // bytes per second a body must average beyond its grace
    std::int64_t minWriteRate = 8192;   // bytes per second a client must take of an answer it is sent
    size_t maxHeadBytes = 16384;        // request line and headers together
    size_t readAheadBytes = 65536;      // bodies beyond this wait for their worker in a spool file
    std::string spoolDir = "/tmp";      // where those spool files live (unnamed, gone when closed)
    int workers = 8;
    int workersPerAddress = 2;          // one address's share of the workers
    int maxConnections = 4096;          // beyond this, new connections are closed at once
    int maxConnectionsPerAddress = 256; // one address's share of maxConnections
    int maxRequestsPerConnection = 1000;
};

/** A request as the gate sees it when its head is complete. */
struct RequestHead
{
    std::string method, path, authorization, remoteAddress;
    std::int64_t length = -1;   // the body's Content-Length; -1 when chunked or absent
};

/** What the gate needs to know of a route before any of the body is read. */
struct BodyPolicy
{
    std::int64_t maxBody = 0;   // largest body the route accepts (decoded bytes)
    int refusal = 0;            // when set, the request is answered with this status and nothing more is read
    std::string message;        // the refusal's "error_message"
    int retryAfter = 0;         // seconds, sent with a refusal when positive
};

/** Facts about the request being served on this thread, for handlers and the request log. */
struct RequestFacts
{
    std::chrono::steady_clock::time_point started;
    std::string remoteAddress;
    std::string path;            // the decoded path the gate admitted the request under
    std::int64_t bodyBytesRead = 0;
    std::int64_t userId = -1;
    std::string bodySummary;     // what the request trace shows of the body
    bool bodyComplete = false;   // set once a handler has read a chunked body to its end
    bool closeAfter = false;     // set when the rest of a refused body is left unread
};

/** An httplib server whose connections go through a gate: one event thread takes care of
    TLS handshakes, request heads and whole bodies of every waiting connection with strict
    deadlines (large bodies wait in a spool file), and hands complete requests to a fixed pool
    of workers. A slow or silent client therefore holds no worker while it sends, and requests
    with ambiguous framing (two lengths, a length with chunked coding, a negative length, a
    chunk size other readers could read differently) are refused before they are parsed. */
class GuardedServer : public httplib::Server
{
public:
    /** Runs on the gate's thread for every complete head: it must be quick. */
    using Policy = std::function<BodyPolicy (const RequestHead&)>;

    /** TLS is used when certFile is not empty. */
    GuardedServer (GateLimits limits, Policy policy, const std::string& certFile = {}, const std::string& keyFile = {});
    ~GuardedServer() override;

    bool is_valid() const override;

    using RefusalLogger = std::function<void (const std::string& address, const std::string& method,
                                              const std::string& path, int status)>;
    /** Called (on the gate's thread) for every request the gate refuses itself; set before listening. */
    void setRefusalLogger (RefusalLogger logger) { refusalLogger = std::move (logger); }

    /** Lets many connections queue for accept() at once (call after binding): the parser's
        own backlog of 5 drops the handshakes of a burst, costing each client a second or more. */
    void widenBacklog();

    /** The request being served on the calling worker thread (a blank one elsewhere). */
    static RequestFacts& currentRequest();

    class Gate;

private:
    bool process_and_close_socket (socket_t sock) override;

    std::unique_ptr<Gate> gate;
    bool tlsWanted = false;
    RefusalLogger refusalLogger;
};
} // namespace rondivo::service
