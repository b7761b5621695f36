#include "service/GuardedServer.h"
#include "service/RequestTarget.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace rondivo::service
{
namespace
{
using Clock = std::chrono::steady_clock;

// The event thread wakes at least this often to drop connections past their deadline.
constexpr int sweepMilliseconds = 50;
// Workers wait on a socket in slices of this length so a stop is noticed quickly.
constexpr int waitSliceMilliseconds = 100;
// Chunk framing of a tiny-chunked body can outgrow its content; the raw bytes a body may
// take are capped at this multiple of its content limit (plus the read-ahead).
constexpr std::int64_t chunkFramingFactor = 2;
// After an answer, a worker waits this long for the same client's next request before handing
// the connection back to the event thread: a busy client is then served without a thread switch.
constexpr int keepServingMilliseconds = 2;
// Requests a worker serves on one kept-alive connection in a row while other connections of
// the same address wait (another address's waiting request ends the row at once).
constexpr int maxInARow = 16;
// Bytes read from a socket in one go.
constexpr size_t readSlice = 16384;
// Slices the event thread reads of one body before it turns to the other connections.
constexpr int maxSlicesPerTurn = 64;
// After an early answer (a refused body), what the client still sends is read and dropped
// for this long, so closing does not reset the connection before the client reads the answer.
constexpr double lingerSeconds = 3.0;

Clock::duration seconds (double s)
{
    return std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (s));
}

int millisecondsUntil (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return (int) std::clamp<long long> (left, 0, waitSliceMilliseconds);
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y) { return std::tolower ((unsigned char) x) == std::tolower ((unsigned char) y); });
}

std::string_view trim (std::string_view s)
{
    while (! s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix (1);
    while (! s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix (1);
    return s;
}

bool isTokenChar (unsigned char c)
{
    return std::isalnum (c) || std::strchr ("!#$%&'*+-.^_`|~", c) != nullptr;
}

enum class Framing { none, length, chunked };

/** The parts of a request head the gate decides on, checked more strictly than the parser
    behind it would: whatever passes here means the same thing to every reader. */
struct Head
{
    int refusal = 0;   // an HTTP status when the head is refused
    std::string method, path, authorization;
    Framing framing = Framing::none;
    std::int64_t length = 0;
    size_t expectStart = 0, expectEnd = 0;   // the "Expect: 100-continue" line, when present
    // Header lines (start and end, in order) the parser behind the gate is not to see.
    std::vector<std::pair<size_t, size_t>> hiddenLines;
    // Spans (start and length) the parser behind is to see in lower case: a range unit it only
    // knows spelt so, where the standard lets it be spelt any way.
    std::vector<std::pair<size_t, size_t>> lowered;
};

// Longest request line and header line the parser behind the gate reads.
constexpr size_t maxLineBytes = 8192;

/** How a Range header goes on to the parser behind: as it came, with its unit in lower case,
    or not at all. That parser answers 416 to any value it cannot read, where the standard has a
    server ignore an unknown unit or a malformed value and send the whole representation; it
    is given only the one form it reads right, a single range of bytes ("bytes=first-last",
    "bytes=first-" or "bytes=-suffix"). Several ranges get the whole file too. */
enum class RangeUse { keep, lowerUnit, ignore };

RangeUse rangeUse (std::string_view value)
{
    const auto equals = value.find ('=');
    if (equals == std::string_view::npos || ! equalsIgnoringCase (value.substr (0, equals), "bytes"))
        return RangeUse::ignore;
    // No white space inside: the range set starts right after "=" and is one first-last pair.
    const auto spec = value.substr (equals + 1);
    const auto dash = spec.find ('-');
    if (dash == std::string_view::npos)
        return RangeUse::ignore;
    const auto first = spec.substr (0, dash), last = spec.substr (dash + 1);
    auto number = [] (std::string_view digits)
    {
        return digits.size() <= 18 && std::all_of (digits.begin(), digits.end(), [] (char c) { return c >= '0' && c <= '9'; });
    };
    if (! number (first) || ! number (last) || (first.empty() && last.empty())
        || (! first.empty() && ! last.empty() && std::stoll (std::string (first)) > std::stoll (std::string (last))))
        return RangeUse::ignore;
    return value.substr (0, equals) == "bytes" ? RangeUse::keep : RangeUse::lowerUnit;
}

Head inspectHead (std::string_view head)
{
    Head h;
    auto refuse = [&h] (int status) { h.refusal = status; return h; };

    // A bare line feed or carriage return ends a line for some readers and not for others.
    for (size_t i = 0; i < head.size(); ++i)
        if (head[i] == '\0' || (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))
            || (head[i] == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')))
            return refuse (400);

    auto lineEnd = head.find ("\r\n");
    const auto requestLine = head.substr (0, lineEnd);
    if (requestLine.size() > maxLineBytes)
        return refuse (414);
    const auto firstSpace = requestLine.find (' ');
    const auto lastSpace = requestLine.rfind (' ');
    if (firstSpace == std::string_view::npos || lastSpace == firstSpace)
        return refuse (400);
    h.method = std::string (requestLine.substr (0, firstSpace));
    const auto target = requestLine.substr (firstSpace + 1, lastSpace - firstSpace - 1);
    const auto version = requestLine.substr (lastSpace + 1);
    if (h.method.empty() || ! std::all_of (h.method.begin(), h.method.end(), [] (char c) { return isTokenChar ((unsigned char) c); })
        || target.empty() || target.find (' ') != std::string_view::npos || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return refuse (400);
    // The route is found, and its budget checked, from the path the router will serve.
    auto read = RequestTarget::read (target);
    if (! read.valid)
        return refuse (400);
    h.path = std::move (read.path);

    int lengths = 0, codings = 0;
    std::vector<std::pair<size_t, size_t>> rangeLines;
    bool unreadableRange = false;
    size_t pos = lineEnd + 2;
    while (pos < head.size())
    {
        lineEnd = head.find ("\r\n", pos);
        const auto line = head.substr (pos, lineEnd - pos);
        if (line.empty())
            break;
        if (line.size() > maxLineBytes)
            return refuse (431);
        const auto colon = line.find (':');
        if (line.front() == ' ' || line.front() == '\t' || colon == std::string_view::npos || colon == 0)
            return refuse (400);   // folded lines and "Name :" spellings read differently elsewhere
        const auto name = line.substr (0, colon);
        if (! std::all_of (name.begin(), name.end(), [] (char c) { return isTokenChar ((unsigned char) c); }))
            return refuse (400);
        const auto value = trim (line.substr (colon + 1));

        if (equalsIgnoringCase (name, "Content-Length"))
        {
            ++lengths;
            if (value.empty() || value.size() > 18 || ! std::all_of (value.begin(), value.end(), [] (char c) { return c >= '0' && c <= '9'; }))
                return refuse (400);
            h.length = std::stoll (std::string (value));
        }
        else if (equalsIgnoringCase (name, "Transfer-Encoding"))
        {
            ++codings;
            if (! equalsIgnoringCase (value, "chunked"))
                return refuse (codings > 1 ? 400 : 501);
        }
        else if (equalsIgnoringCase (name, "Content-Encoding"))
        {
            // Compressed request bodies would pass every size check at their compressed size.
            if (! equalsIgnoringCase (value, "identity"))
                return refuse (415);
        }
        else if (equalsIgnoringCase (name, "Authorization"))
        {
            h.authorization = std::string (value);
        }
        else if (equalsIgnoringCase (name, "Expect"))
        {
            if (! equalsIgnoringCase (value, "100-continue"))
                return refuse (417);
            h.expectStart = pos;
            h.expectEnd = lineEnd + 2;
            h.hiddenLines.emplace_back (pos, lineEnd + 2);
        }
        else if (equalsIgnoringCase (name, "Range"))
        {
            rangeLines.emplace_back (pos, lineEnd + 2);
            // Ranges belong to GET (and HEAD, answered as it); other methods' answers are whole.
            const auto use = h.method == "GET" || h.method == "HEAD" ? rangeUse (value) : RangeUse::ignore;
            unreadableRange = unreadableRange || use == RangeUse::ignore;
            if (use == RangeUse::lowerUnit)
                h.lowered.emplace_back ((size_t) (value.data() - head.data()), value.find ('='));
        }
        pos = lineEnd + 2;
    }
    // The parser behind answers several ranges of a streamed file with parts cut against a
    // size of 0; such a request gets the whole file instead, as a server may always send.
    if (unreadableRange || rangeLines.size() > 1)
    {
        h.lowered.clear();
        h.hiddenLines.insert (h.hiddenLines.end(), rangeLines.begin(), rangeLines.end());
        std::sort (h.hiddenLines.begin(), h.hiddenLines.end());
    }

    if (lengths > 1 || codings > 1 || (lengths > 0 && codings > 0))
        return refuse (400);
    h.framing = codings > 0 ? Framing::chunked : (lengths > 0 ? Framing::length : Framing::none);
    if (h.framing == Framing::length && h.length == 0)
        h.framing = Framing::none;
    return h;
}

/** Follows chunked framing as its bytes arrive, so the gate knows where a body ends and how
    much content it carries. Anything a reader could take two ways (a sign, a space, a size of
    more digits than any body needs, a bare line feed, data not followed by its line end, a
    trailer field) is refused rather than passed on. */
class ChunkScanner
{
public:
    /** Takes bytes of the body; returns how many belong to it (fewer once it has ended). */
    size_t feed (const char* data, size_t size)
    {
        size_t used = 0;
        while (used < size && state != State::done && state != State::bad)
        {
            if (state == State::data)
            {
                const auto n = (size_t) std::min<std::uint64_t> (remaining, size - used);
                remaining -= n;
                content += (std::int64_t) n;
                used += n;
                if (remaining == 0)
                    state = State::dataEnd;
                continue;
            }
            const char c = data[used++];
            if (state == State::dataEnd)
            {
                // Exactly CR LF after a chunk's data.
                if (line.empty() && c == '\r')
                    line += c;
                else if (line == "\r" && c == '\n')
                {
                    line.clear();
                    state = State::size;
                }
                else
                    state = State::bad;
                continue;
            }
            if (c != '\n')
            {
                line += c;
                if (line.size() > maxLine)
                    state = State::bad;
                continue;
            }
            if (line.empty() || line.back() != '\r')
            {
                state = State::bad;
                continue;
            }
            line.pop_back();
            if (state == State::size)
                sizeLine();
            else
                state = line.empty() ? State::done : State::bad;   // the parser behind takes no trailer fields
            line.clear();
        }
        return used;
    }

    bool ended() const { return state == State::done; }
    bool malformed() const { return state == State::bad; }
    std::int64_t contentBytes() const { return content; }

private:
    enum class State { size, data, dataEnd, trailer, done, bad };

    // A size line with its extensions; a content size needs far fewer hex digits than this.
    static constexpr size_t maxLine = 1024;
    static constexpr size_t maxSizeDigits = 15;

    void sizeLine()
    {
        const auto extension = line.find (';');
        const auto digits = std::string_view (line).substr (0, extension);
        if (digits.empty() || digits.size() > maxSizeDigits
            || ! std::all_of (digits.begin(), digits.end(), [] (char d) { return std::isxdigit ((unsigned char) d); }))
        {
            state = State::bad;
            return;
        }
        if (extension != std::string::npos
            && ! std::all_of (line.begin() + (std::ptrdiff_t) extension, line.end(), [] (char e) { return e > 0x20 && e < 0x7f; }))
        {
            state = State::bad;
            return;
        }
        remaining = std::stoull (std::string (digits), nullptr, 16);
        state = remaining == 0 ? State::trailer : State::data;
    }

    State state = State::size;
    std::string line;
    std::uint64_t remaining = 0;
    std::int64_t content = 0;
};

const char* reasonFor (int status)
{
    switch (status)
    {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 417: return "Expectation Failed";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 507: return "Insufficient Storage";
        default:  return "Error";
    }
}

/** A refusal with its message as JSON ("error_message"); the message is the service's own text. */
std::string statusAnswer (int status, const std::string& message = {}, int retryAfter = 0)
{
    std::string text;
    for (char c : message.empty() ? std::string (reasonFor (status)) : message)
        if (c != '"' && c != '\\' && (unsigned char) c >= 0x20)
            text += c;
    const std::string body = "{\"error_message\":\"" + text + "\"}";
    return "HTTP/1.1 " + std::to_string (status) + " " + reasonFor (status)
           + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size())
           + (retryAfter > 0 ? "\r\nRetry-After: " + std::to_string (retryAfter) : std::string())
           + "\r\nConnection: close\r\n\r\n" + body;
}

/** Runs what httplib's accept loop hands over at once, on that thread: the gate takes the
    socket from there without blocking. */
class HandOverQueue : public httplib::TaskQueue
{
public:
    explicit HandOverQueue (std::function<void()> onShutdown) : stopped (std::move (onShutdown)) {}
    void enqueue (std::function<void()> fn) override { fn(); }
    void shutdown() override { stopped(); }

private:
    std::function<void()> stopped;
};

thread_local RequestFacts threadFacts;

//==============================================================================
struct Connection
{
    enum class Phase { handshake, head, body, linger };

    int fd = -1;
    SSL* ssl = nullptr;
    // Bytes read but not yet consumed by a request: its head, then (unless spooled) its body,
    // then whatever the client sent after it.
    std::string buffer;
    size_t position = 0;     // read position of the worker inside the head
    Phase phase = Phase::head;
    Clock::time_point deadline;
    bool waitingForFirstByte = true;
    /** Whether the connection still holds its place in the counts of open connections. */
    bool counted = false;
    bool wantsWrite = false;

    // The request in hand
    Head head;
    size_t headEnd = 0;
    size_t bodyEnd = 0;              // end of the body's bytes in `buffer` (headEnd when spooled)
    BodyPolicy policy;
    Clock::time_point headArrived;
    ChunkScanner chunks;
    std::int64_t bodyReceived = 0;   // raw bytes of the body, framing included
    bool bodyComplete = false;
    int spool = -1;                  // the body, when it outgrew the read-ahead
    std::int64_t bodyDelivered = 0;  // raw body bytes the worker's parser has taken
    int served = 0;
    std::string remoteAddress;

    void endRequest()
    {
        closeSpool();
        chunks = ChunkScanner();
        bodyReceived = bodyDelivered = 0;
        bodyComplete = false;
        position = headEnd = bodyEnd = 0;
        head = Head {};
        policy = BodyPolicy {};
    }

    void closeSpool()
    {
        if (spool >= 0)
            ::close (spool);
        spool = -1;
    }

    ~Connection()
    {
        closeSpool();
        if (ssl != nullptr)
        {
            SSL_shutdown (ssl);
            SSL_free (ssl);
        }
        if (fd >= 0)
            ::close (fd);
    }
};
} // namespace

class GuardedServer::Gate
{
public:
    Gate (GuardedServer& s, GateLimits l, Policy p, SSL_CTX* context)
        : server (s), limits (std::move (l)), policy (std::move (p)), tls (context)
    {
        epoll = epoll_create1 (EPOLL_CLOEXEC);
        wake = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev {};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        epoll_ctl (epoll, EPOLL_CTL_ADD, wake, &ev);
    }

    ~Gate()
    {
        stop();
        if (tls != nullptr)
            SSL_CTX_free (tls);
        ::close (wake);
        ::close (epoll);
    }

    bool valid() const { return epoll >= 0 && wake >= 0; }
    bool usesTls() const { return tls != nullptr; }

    void start()
    {
        std::lock_guard<std::mutex> g (lifecycle);
        if (running)
            return;
        running = true;
        stopping = false;
        eventThread = std::thread ([this] { eventLoop(); });
        for (int i = 0; i < std::max (1, limits.workers); ++i)
            workers.emplace_back ([this] { workerLoop(); });
    }

    void stop()
    {
        std::lock_guard<std::mutex> g (lifecycle);
        if (! running)
            return;
        stopping = true;
        poke();
        readyCondition.notify_all();
        eventThread.join();
        for (auto& w : workers)
            w.join();
        workers.clear();
        for (auto& [address, queue] : ready)
            for (auto* c : queue.waiting)
                drop (c);
        ready.clear();
        turns.clear();
        for (auto* c : arriving)
            drop (c);
        arriving.clear();
        running = false;
    }

    /** A freshly accepted socket (httplib's accept thread). */
    void adopt (int fd)
    {
        start();
        sockaddr_storage address {};
        socklen_t length = sizeof (address);
        const auto remote = getpeername (fd, (sockaddr*) &address, &length) == 0 ? addressText (address) : std::string();
        if (! countIn (remote))
        {
            ::close (fd);
            return;
        }
        auto* c = new Connection();
        c->counted = true;
        ++live;
        c->fd = fd;
        c->remoteAddress = remote;
        fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);
        int on = 1;
        setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof (on));
        if (tls != nullptr)
        {
            c->ssl = SSL_new (tls);
            SSL_set_fd (c->ssl, fd);
            SSL_set_accept_state (c->ssl);
            SSL_set_mode (c->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
            c->phase = Connection::Phase::handshake;
            c->deadline = Clock::now() + seconds (limits.handshakeSeconds);
        }
        else
        {
            c->phase = Connection::Phase::head;
            c->deadline = Clock::now() + seconds (limits.headerSeconds);
        }
        hand (c);
    }

    //==========================================================================
    // Worker side: the stream httplib parses a request from.
    class Stream : public httplib::Stream
    {
    public:
        Stream (Gate& g, Connection& c) : gate (g), c (c) {}

        // Reads wait themselves, within the request's deadlines.
        bool is_readable() const override { return ! gate.stopping; }
        bool is_writable() const override { return ! gate.stopping; }

        ssize_t read (char* ptr, size_t size) override
        {
            if (size == 0)
                return 0;
            // The gate has the whole request: the head in the buffer, the body there or spooled.
            if (c.position < c.headEnd)
            {
                const auto n = std::min (size, c.headEnd - c.position);
                std::memcpy (ptr, c.buffer.data() + c.position, n);
                c.position += n;
                return (ssize_t) n;
            }
            const auto left = c.bodyReceived - c.bodyDelivered;
            if (left <= 0)
                return 0;
            const auto n = (size_t) std::min<std::int64_t> ((std::int64_t) size, left);
            ssize_t got = 0;
            if (c.spool >= 0)
                got = ::pread (c.spool, ptr, n, (off_t) c.bodyDelivered);
            else
            {
                std::memcpy (ptr, c.buffer.data() + c.headEnd + c.bodyDelivered, n);
                got = (ssize_t) n;
            }
            if (got <= 0)
                return -1;
            c.bodyDelivered += got;
            threadFacts.bodyBytesRead = c.bodyDelivered;
            return got;
        }

        ssize_t write (const char* ptr, size_t size) override
        {
            // Small pieces (an answer's head, then its body) are gathered and go out together.
            if (pending.size() + size <= gatherBytes)
            {
                pending.append (ptr, size);
                return (ssize_t) size;
            }
            if (! flush())
                return -1;
            if (size <= gatherBytes)
            {
                pending.assign (ptr, size);
                return (ssize_t) size;
            }
            return sendAll (ptr, size) ? (ssize_t) size : -1;
        }

        /** Sends what has been gathered; false when the connection failed or was cut. */
        bool flush()
        {
            const bool sent = pending.empty() || sendAll (pending.data(), pending.size());
            pending.clear();
            return sent;
        }

    private:
        bool sendAll (const char* ptr, size_t size)
        {
            // A client must take the answer at a minimum rate, measured over whole windows: a
            // reader that takes a byte now and then cannot keep a worker for the length of a file.
            const auto window = seconds (gate.limits.writeSeconds);
            const auto windowQuota = (std::int64_t) ((double) gate.limits.minWriteRate * gate.limits.writeSeconds);
            if (windowBytes < 0)
            {
                windowStart = Clock::now();
                windowBytes = 0;
            }
            size_t done = 0;
            while (done < size)
            {
                if (gate.stopping)
                    return false;
                if (Clock::now() - windowStart >= window)
                {
                    if (windowBytes < windowQuota)
                        return false;
                    windowStart = Clock::now();
                    windowBytes = 0;
                }
                ssize_t n = 0;
                bool wantsRead = false;
                if (c.ssl != nullptr)
                {
                    const int r = SSL_write (c.ssl, ptr + done, (int) std::min<size_t> (size - done, 1 << 20));
                    if (r > 0)
                        n = r;
                    else
                    {
                        const int e = SSL_get_error (c.ssl, r);
                        if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ)
                            return false;
                        wantsRead = e == SSL_ERROR_WANT_READ;
                    }
                }
                else
                {
                    n = ::send (c.fd, ptr + done, size - done, MSG_NOSIGNAL);
                    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        return false;
                }
                if (n > 0)
                {
                    done += (size_t) n;
                    windowBytes += n;
                    continue;
                }
                pollfd p { c.fd, (short) (wantsRead ? POLLIN : POLLOUT), 0 };
                ::poll (&p, 1, millisecondsUntil (windowStart + window));
            }
            return true;
        }

    public:
        void get_remote_ip_and_port (std::string& ip, int& port) const override
        {
            ip = c.remoteAddress;
            port = 0;
        }

        void get_local_ip_and_port (std::string& ip, int& port) const override
        {
            ip.clear();
            port = 0;
        }

        // httplib refuses sockets numbered beyond FD_SETSIZE because its own streams select()
        // on them; this stream never does, so it reports a number within that range.
        socket_t socket() const override { return c.fd < FD_SETSIZE ? c.fd : 0; }

    private:
        // Answers up to this size leave in one send.
        static constexpr size_t gatherBytes = 16384;

        Gate& gate;
        Connection& c;
        Clock::time_point windowStart;
        std::int64_t windowBytes = -1;
        std::string pending;
    };

private:
    static std::string addressText (const sockaddr_storage& a)
    {
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET)
            inet_ntop (AF_INET, &((const sockaddr_in&) a).sin_addr, text, sizeof (text));
        else if (a.ss_family == AF_INET6)
            inet_ntop (AF_INET6, &((const sockaddr_in6&) a).sin6_addr, text, sizeof (text));
        return text;
    }

    /** >0 bytes read, 0 at the end of the stream or on an error, -1 when nothing is there yet. */
    ssize_t readSome (Connection& c, char* into, size_t size)
    {
        c.wantsWrite = false;
        if (c.ssl != nullptr)
        {
            const int r = SSL_read (c.ssl, into, (int) size);
            if (r > 0)
                return r;
            const int e = SSL_get_error (c.ssl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
            {
                c.wantsWrite = e == SSL_ERROR_WANT_WRITE;
                return -1;
            }
            ERR_clear_error();
            return 0;
        }
        const auto r = ::recv (c.fd, into, size, 0);
        if (r > 0)
            return r;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return -1;
        return 0;
    }

    void poke()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto w = ::write (wake, &one, sizeof (one));
    }

    /** Passes a connection to the event thread (from any thread). */
    void hand (Connection* c)
    {
        {
            std::lock_guard<std::mutex> g (arrivingLock);
            arriving.push_back (c);
        }
        poke();
    }

    void drop (Connection* c)
    {
        if (c->counted)
            release (*c);
        delete c;
    }

    /** One more connection of this address, unless it has its share already. The last
        connections are kept for addresses that hold hardly any: however many addresses fill
        their shares, one more address still gets in. */
    bool countIn (const std::string& address)
    {
        std::lock_guard<std::mutex> g (addressLock);
        const int reserve = std::max (1, limits.maxConnections / 8);
        auto it = perAddress.find (address);
        const int held = it == perAddress.end() ? 0 : it->second;
        const int open = live.load();
        if (held >= limits.maxConnectionsPerAddress || open >= limits.maxConnections
            || (open >= limits.maxConnections - reserve && held >= reservedPerAddress))
            return false;
        ++perAddress[address];
        return true;
    }

    /** The connection no longer counts as open, for its address or in all. */
    void release (Connection& c)
    {
        c.counted = false;
        countOut (c.remoteAddress);
        --live;
    }

    void countOut (const std::string& address)
    {
        std::lock_guard<std::mutex> g (addressLock);
        if (auto it = perAddress.find (address); it != perAddress.end() && --it->second <= 0)
            perAddress.erase (it);
    }

    /** A short refusal written without waiting; the connection is closed after it. */
    void refuse (Connection* c, int status, const std::string& message = {}, int retryAfter = 0)
    {
        if (server.refusalLogger)
            server.refusalLogger (c->remoteAddress, c->head.method, c->head.path, status);
        c->closeSpool();
        const auto answer = statusAnswer (status, message, retryAfter);
        if (c->ssl != nullptr)
            SSL_write (c->ssl, answer.data(), (int) answer.size());
        else
            [[maybe_unused]] auto n = ::send (c->fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        linger (c, false);
    }

    /** Drops whatever else the client sends for a while, then closes. */
    void linger (Connection* c, bool fromWorker)
    {
        c->phase = Connection::Phase::linger;
        c->deadline = Clock::now() + seconds (lingerSeconds);
        c->buffer.clear();
        c->buffer.shrink_to_fit();
        if (c->ssl == nullptr)
            ::shutdown (c->fd, SHUT_WR);
        if (fromWorker)
            hand (c);
        else
            discard (c);
    }

    //==========================================================================
    // Event thread
    std::unordered_set<Connection*> watched;

    void watch (Connection* c)
    {
        epoll_event ev {};
        ev.events = (c->wantsWrite ? EPOLLOUT : EPOLLIN) | EPOLLRDHUP;
        ev.data.ptr = c;
        if (watched.insert (c).second)
            epoll_ctl (epoll, EPOLL_CTL_ADD, c->fd, &ev);
        else
            epoll_ctl (epoll, EPOLL_CTL_MOD, c->fd, &ev);
    }

    void forget (Connection* c)
    {
        if (watched.erase (c) > 0)
            epoll_ctl (epoll, EPOLL_CTL_DEL, c->fd, nullptr);
        drop (c);
    }

    void release (Connection* c)
    {
        if (watched.erase (c) > 0)
            epoll_ctl (epoll, EPOLL_CTL_DEL, c->fd, nullptr);
        {
            std::lock_guard<std::mutex> g (readyLock);
            auto& queue = ready[c->remoteAddress];
            queue.waiting.push_back (c);
            if (queue.waiting.size() == 1)
                turns.push_back (c->remoteAddress);
            ++waitingCount;
        }
        readyCondition.notify_one();
    }

    void eventLoop()
    {
        std::vector<epoll_event> events (256);
        auto lastSweep = Clock::now();
        while (! stopping)
        {
            const int n = epoll_wait (epoll, events.data(), (int) events.size(), sweepMilliseconds);
            for (int i = 0; i < n; ++i)
            {
                auto* c = static_cast<Connection*> (events[(size_t) i].data.ptr);
                if (c == nullptr)
                {
                    std::uint64_t count = 0;
                    [[maybe_unused]] auto r = ::read (wake, &count, sizeof (count));
                    continue;
                }
                advance (c);
            }
            std::vector<Connection*> incoming;
            {
                std::lock_guard<std::mutex> g (arrivingLock);
                incoming.swap (arriving);
            }
            for (auto* c : incoming)
                advance (c);

            if (Clock::now() - lastSweep >= std::chrono::milliseconds (sweepMilliseconds))
            {
                lastSweep = Clock::now();
                std::vector<Connection*> late;
                for (auto* c : watched)
                    if (lastSweep > c->deadline)
                        late.push_back (c);
                for (auto* c : late)
                {
                    if (c->phase == Connection::Phase::handshake || c->phase == Connection::Phase::linger || c->waitingForFirstByte)
                        forget (c);
                    else
                        refuse (c, 408);
                }
            }
        }
        for (auto* c : watched)
        {
            epoll_ctl (epoll, EPOLL_CTL_DEL, c->fd, nullptr);
            drop (c);
        }
        watched.clear();
    }

    /** Moves a connection as far as its bytes allow: handshake, head, whole body, then a worker. */
    void advance (Connection* c)
    {
        if (c->phase == Connection::Phase::linger)
            return discard (c);
        if (c->phase == Connection::Phase::handshake)
        {
            const int r = SSL_do_handshake (c->ssl);
            if (r != 1)
            {
                const int e = SSL_get_error (c->ssl, r);
                if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
                {
                    ERR_clear_error();
                    return forget (c);
                }
                c->wantsWrite = e == SSL_ERROR_WANT_WRITE;
                return watch (c);
            }
            c->phase = Connection::Phase::head;
            c->waitingForFirstByte = true;
            c->deadline = Clock::now() + seconds (limits.headerSeconds);
        }

        bool ended = false;
        if (c->phase == Connection::Phase::head)
        {
            ended = readAvailable (*c);
            const auto end = c->buffer.find ("\r\n\r\n");
            if (end == std::string::npos)
            {
                if (c->buffer.size() >= limits.maxHeadBytes)
                    return refuse (c, 431);
                if (ended)
                    return forget (c);
                return watch (c);
            }
            if (end + 4 > limits.maxHeadBytes)
                return refuse (c, 431);
            if (! beginRequest (c, end + 4))
                return;
        }

        // The body: what is buffered already, then whatever the socket has.
        char chunk[readSlice];
        for (int slices = 0;; ++slices)
        {
            if (const int status = absorb (*c); status != 0)
                return refuse (c, status);
            if (c->bodyComplete)
                return release (c);
            if (ended)
                return forget (c);
            if (slices >= maxSlicesPerTurn)
                break;   // a fast sender waits its turn behind the other connections
            const auto got = readSome (*c, chunk, sizeof (chunk));
            if (got < 0)
                break;
            if (got == 0)
                ended = true;
            else
                c->buffer.append (chunk, (size_t) got);
        }
        // A body must keep arriving: a grace, then the minimum rate.
        c->deadline = c->headArrived + seconds (limits.bodySeconds + (double) c->bodyReceived / (double) std::max<std::int64_t> (1, limits.minBodyRate));
        watch (c);
    }

    /** Reads what is there without waiting, but never more than one head and one read-ahead
        body; true when the client has closed (or the connection failed). */
    bool readAvailable (Connection& c)
    {
        char chunk[readSlice];
        const size_t most = limits.maxHeadBytes + limits.readAheadBytes;
        while (c.buffer.size() < most)
        {
            const auto got = readSome (c, chunk, std::min (sizeof (chunk), most - c.buffer.size()));
            if (got <= 0)
                return got == 0;
            if (c.waitingForFirstByte)
            {
                c.waitingForFirstByte = false;
                c.deadline = Clock::now() + seconds (limits.headerSeconds);
            }
            c.buffer.append (chunk, (size_t) got);
        }
        return false;
    }

    void discard (Connection* c)
    {
        char chunk[readSlice];
        for (;;)
        {
            const auto got = readSome (*c, chunk, sizeof (chunk));
            if (got == 0)
                return forget (c);
            if (got < 0)
                return watch (c);
        }
    }

    /** Checks a complete head and asks the route what it takes; false when refused. */
    bool beginRequest (Connection* c, size_t headEnd)
    {
        c->head = inspectHead (std::string_view (c->buffer).substr (0, headEnd));
        if (c->head.refusal != 0)
        {
            refuse (c, c->head.refusal);
            return false;
        }
        c->policy = policy ({ c->head.method, c->head.path, c->head.authorization, c->remoteAddress,
                              c->head.framing == Framing::length ? c->head.length : -1 });
        if (c->policy.refusal != 0)
        {
            refuse (c, c->policy.refusal, c->policy.message, c->policy.retryAfter);
            return false;
        }
        if (c->head.framing == Framing::length && c->head.length > c->policy.maxBody)
        {
            refuse (c, 413);
            return false;
        }
        if (c->head.expectEnd > c->head.expectStart)
        {
            // The gate reads the body itself, so it answers the interim response itself
            // and takes the header away from the parser behind it.
            static const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
            if (c->ssl != nullptr)
                SSL_write (c->ssl, proceed.data(), (int) proceed.size());
            else
                [[maybe_unused]] auto n = ::send (c->fd, proceed.data(), proceed.size(), MSG_NOSIGNAL);
        }
        for (auto& [start, length] : c->head.lowered)
            for (size_t i = start; i < start + length; ++i)
                c->buffer[i] = (char) std::tolower ((unsigned char) c->buffer[i]);
        for (auto line = c->head.hiddenLines.rbegin(); line != c->head.hiddenLines.rend(); ++line)
        {
            c->buffer.erase (line->first, line->second - line->first);
            headEnd -= line->second - line->first;
        }
        startBody (*c, headEnd);
        return true;
    }

    void startBody (Connection& c, size_t headEnd)
    {
        c.headEnd = c.bodyEnd = headEnd;
        c.position = 0;
        c.bodyReceived = c.bodyDelivered = 0;
        c.bodyComplete = c.head.framing == Framing::none;
        c.headArrived = Clock::now();
        c.phase = Connection::Phase::body;
        c.deadline = c.headArrived + seconds (limits.bodySeconds);
    }

    /** Takes the buffered bytes after the body read so far into the body, as far as its framing
        goes; moves a body that outgrows the read-ahead to a spool file. Returns a refusal
        status, or 0. */
    int absorb (Connection& c)
    {
        if (c.bodyComplete)
            return 0;
        const auto fresh = std::string_view (c.buffer).substr (c.bodyEnd);
        size_t taken = 0;
        if (c.head.framing == Framing::length)
        {
            taken = (size_t) std::min<std::int64_t> ((std::int64_t) fresh.size(), c.head.length - c.bodyReceived);
            c.bodyComplete = c.bodyReceived + (std::int64_t) taken == c.head.length;
        }
        else
        {
            taken = c.chunks.feed (fresh.data(), fresh.size());
            if (c.chunks.malformed())
                return 400;
            if (c.chunks.contentBytes() > c.policy.maxBody
                || c.bodyReceived + (std::int64_t) taken > c.policy.maxBody * chunkFramingFactor + (std::int64_t) limits.readAheadBytes)
                return 413;
            c.bodyComplete = c.chunks.ended();
        }
        c.bodyReceived += (std::int64_t) taken;
        c.bodyEnd += taken;

        if (c.spool < 0 && c.bodyEnd - c.headEnd > limits.readAheadBytes)
        {
            c.spool = openSpool();
            if (c.spool < 0)
                return 507;
        }
        if (c.spool >= 0 && c.bodyEnd > c.headEnd)
        {
            if (! writeAll (c.spool, c.buffer.data() + c.headEnd, c.bodyEnd - c.headEnd))
                return 507;
            c.buffer.erase (c.headEnd, c.bodyEnd - c.headEnd);
            c.bodyEnd = c.headEnd;
        }
        return 0;
    }

    int openSpool() const
    {
        int fd = ::open (limits.spoolDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        auto name = limits.spoolDir + "/spool-XXXXXX";
        fd = ::mkostemp (name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink (name.c_str());
        return fd;
    }

    static bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= (size_t) n;
        }
        return true;
    }

    //==========================================================================
    // Workers
    void workerLoop()
    {
        for (;;)
        {
            Connection* c = nullptr;
            {
                std::unique_lock<std::mutex> g (readyLock);
                readyCondition.wait (g, [this, &c] { return stopping || (c = takeNext()) != nullptr; });
                if (stopping)
                {
                    if (c != nullptr)
                        drop (c);
                    return;
                }
            }
            const auto address = c->remoteAddress;
            serve (c);
            bool waiting = false;
            {
                std::lock_guard<std::mutex> g (readyLock);
                --busyWorkers;
                if (auto it = ready.find (address); it != ready.end() && --it->second.busy <= 0 && it->second.waiting.empty())
                    ready.erase (it);
                waiting = waitingCount > 0;
            }
            // A request that waited because its address had its whole share at work may go now.
            if (waiting)
                readyCondition.notify_one();
        }
    }

    void serve (Connection* c)
    {
        for (int inARow = 1; serveOne (c); ++inARow)
            if (! nextRequestInHand (*c, inARow))
                return hand (c);
    }

    /** The next waiting connection in turn among the addresses that have less than their
        share of the workers at work; null when there is none (readyLock held). */
    Connection* takeNext()
    {
        // The last workers are kept for addresses that have none at work, so several greedy
        // addresses together still leave a newcomer a worker.
        const bool reserveOnly = limits.workers - busyWorkers <= workerReserve;
        for (size_t i = 0; i < turns.size(); ++i)
        {
            auto& queue = ready[turns[i]];
            if (queue.busy >= workerShare || (reserveOnly && queue.busy > 0))
                continue;
            auto* c = queue.waiting.front();
            queue.waiting.pop_front();
            ++queue.busy;
            ++busyWorkers;
            --waitingCount;
            // This address goes to the back of the line, if it has more waiting.
            const auto address = std::move (turns[i]);
            turns.erase (turns.begin() + (std::ptrdiff_t) i);
            if (! queue.waiting.empty())
                turns.push_back (address);
            return c;
        }
        return nullptr;
    }

    enum class Waiting { nobody, sameAddress, otherAddresses };

    /** Whose requests wait for a worker, seen from a connection of this address. */
    Waiting whoIsWaiting (const std::string& address)
    {
        std::lock_guard<std::mutex> g (readyLock);
        if (waitingCount == 0)
            return Waiting::nobody;
        const auto it = ready.find (address);
        return waitingCount > (it != ready.end() ? it->second.waiting.size() : 0) ? Waiting::otherAddresses : Waiting::sameAddress;
    }

    /** Serves the request in hand; true when the connection is ready for another. */
    bool serveOne (Connection* c)
    {
        threadFacts = RequestFacts {};
        threadFacts.started = c->headArrived;
        threadFacts.remoteAddress = c->remoteAddress;
        threadFacts.path = c->head.path;

        Stream stream (*this, *c);
        const bool last = ++c->served >= limits.maxRequestsPerConnection;
        bool closedByClient = false;
        const bool processed = server.process_request (stream, last, closedByClient, nullptr);
        // A connection this answer ends gives its place back before the answer leaves, so that
        // the client's next connection never finds it still held (a worker may be slow to close it).
        if (! threadFacts.closeAfter && (! processed || last || closedByClient || stopping))
            release (*c);
        const bool written = stream.flush() && processed;
        const bool reusable = written && ! last && ! closedByClient && ! threadFacts.closeAfter && ! stopping;
        // The gate read the whole body, so whatever the handler left of it is skipped here.
        c->buffer.erase (0, c->bodyEnd);
        c->endRequest();
        if (! reusable)
        {
            if (written && threadFacts.closeAfter && ! stopping)
                linger (c, true);
            else
                drop (c);
            return false;
        }
        c->phase = Connection::Phase::head;
        c->waitingForFirstByte = c->buffer.empty();
        c->deadline = Clock::now() + seconds (c->buffer.empty() ? limits.idleSeconds : limits.headerSeconds);
        return true;
    }

    /** Waits a moment for the next request of a kept-alive connection and takes it when it is
        complete and plain; anything else (a partial head, a refusal, an interim answer, a body
        still to come or to spool) is left to the event thread, which starts again from the buffer. */
    bool nextRequestInHand (Connection& c, int inARow)
    {
        // Fairness first: with another address's requests waiting for a worker, this client
        // queues again; its own address's other connections wait a few requests at most.
        const auto waiting = whoIsWaiting (c.remoteAddress);
        if (stopping || waiting == Waiting::otherAddresses || (waiting == Waiting::sameAddress && inARow >= maxInARow))
            return false;
        // Only a request already on its way is worth waiting for while others of the address wait.
        const bool pending = ! c.buffer.empty() || (c.ssl != nullptr && SSL_pending (c.ssl) > 0);
        pollfd p { c.fd, POLLIN, 0 };
        if (! pending && ::poll (&p, 1, waiting == Waiting::nobody ? keepServingMilliseconds : 0) <= 0)
            return false;

        readAvailable (c);   // an end of the connection is the event thread's to notice
        const auto end = c.buffer.find ("\r\n\r\n");
        if (end == std::string::npos || end + 4 > limits.maxHeadBytes)
            return false;
        auto head = inspectHead (std::string_view (c.buffer).substr (0, end + 4));
        if (head.refusal != 0 || ! head.hiddenLines.empty() || ! head.lowered.empty() || head.framing == Framing::chunked
            || (head.framing == Framing::length && head.length > (std::int64_t) std::min (limits.readAheadBytes, c.buffer.size() - end - 4)))
            return false;
        auto routePolicy = policy ({ head.method, head.path, head.authorization, c.remoteAddress,
                                     head.framing == Framing::length ? head.length : -1 });
        if (routePolicy.refusal != 0 || (head.framing == Framing::length && head.length > routePolicy.maxBody))
            return false;
        c.head = std::move (head);
        c.policy = std::move (routePolicy);
        startBody (c, end + 4);
        absorb (c);
        return c.bodyComplete;
    }

    GuardedServer& server;
    const GateLimits limits;
    const Policy policy;
    SSL_CTX* tls = nullptr;

    int epoll = -1, wake = -1;
    std::atomic<bool> stopping { false };
    std::atomic<int> live { 0 };
    std::mutex lifecycle;
    bool running = false;
    std::thread eventThread;
    std::vector<std::thread> workers;

    // Connections an address may hold and still be let into the reserve.
    static constexpr int reservedPerAddress = 2;
    std::mutex addressLock;
    std::unordered_map<std::string, int> perAddress;
    std::mutex arrivingLock;
    std::vector<Connection*> arriving;
    // Complete requests wait for a worker per address, and addresses take turns: one address
    // never has more than its share of the workers, however many connections it sends, so a
    // client that pipelines requests and never reads the answers ties up only its own share.
    struct AddressQueue
    {
        std::deque<Connection*> waiting;
        int busy = 0;   // workers serving this address
    };
    std::mutex readyLock;
    std::condition_variable readyCondition;
    std::unordered_map<std::string, AddressQueue> ready;
    std::deque<std::string> turns;   // addresses with requests waiting, next in turn first
    size_t waitingCount = 0;
    int busyWorkers = 0;
    const int workerReserve = std::max (1, limits.workers / 4);
    const int workerShare = std::clamp (limits.workersPerAddress, 1, std::max (1, limits.workers));
};

//==============================================================================
namespace
{
SSL_CTX* makeTlsContext (const std::string& certFile, const std::string& keyFile)
{
    if (certFile.empty())
        return nullptr;
    SSL_CTX* context = SSL_CTX_new (TLS_server_method());
    if (context == nullptr)
        return nullptr;
    SSL_CTX_set_min_proto_version (context, TLS1_2_VERSION);
    SSL_CTX_set_options (context, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION | SSL_OP_NO_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file (context, certFile.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file (context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key (context) != 1)
    {
        SSL_CTX_free (context);
        return nullptr;
    }
    return context;
}
} // namespace

GuardedServer::GuardedServer (GateLimits limits, Policy policy, const std::string& certFile, const std::string& keyFile)
{
    SSL_CTX* context = makeTlsContext (certFile, keyFile);
    tlsWanted = ! certFile.empty();
    gate = std::make_unique<Gate> (*this, std::move (limits), std::move (policy), context);
    new_task_queue = [this] { return new HandOverQueue ([this] { gate->stop(); }); };
}

GuardedServer::~GuardedServer()
{
    gate->stop();
}

bool GuardedServer::is_valid() const
{
    return gate->valid() && (! tlsWanted || gate->usesTls());
}

void GuardedServer::widenBacklog()
{
    // Listening again on a listening socket only changes its backlog.
    if (svr_sock_ != INVALID_SOCKET)
        ::listen (svr_sock_, SOMAXCONN);
}

RequestFacts& GuardedServer::currentRequest()
{
    return threadFacts;
}

bool GuardedServer::process_and_close_socket (socket_t sock)
{
    gate->adopt (sock);
    return true;
}
} // namespace rondivo::service
