// A small HTTP/1.1 server on 127.0.0.1 for the updater's tests: it runs on a thread of its own, answers
// each request through the test's handler and records what it received. One request per connection.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vildra::updater::testing {

// A request as the server parsed it from the head. Headers are kept in arrival order with names as
// sent, and any request body is not kept.
struct RecordedRequest {
    std::string method;
    std::string target;  // as on the request line: a path, an absolute URL (to a proxy), or host:port
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name (ASCII case ignored).
    std::optional<std::string> header(std::string_view name) const
    {
        // Names of a different length are skipped at once. Otherwise OR-ing each byte with 0x20
        // maps 'A'..'Z' onto 'a'..'z', so "content-length" finds "Content-Length".
        for (const auto& [key, value] : headers) {
            if (key.size() != name.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < key.size() && same; ++i)
                same = (key[i] | 0x20) == (name[i] | 0x20);
            if (same)
                return value;
        }
        return std::nullopt;
    }
};

// The defaults give "200 OK" with an empty body and a Content-Length of 0.
struct CannedResponse {
    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Without it the body ends when the connection closes and no Content-Length is sent.
    bool content_length = true;
    // After the body the connection stays open until the client closes it, the server ends, or 20 s
    // have passed, as a body that does not end would.
    bool hold_open = false;
};

using RequestHandler = std::function<CannedResponse(const RecordedRequest&)>;

// Connections are served one at a time on a single thread, so a handler that blocks holds up every
// later client. Copying is deleted because the serving thread captures this.
class LoopbackServer {
public:
    // Binding port 0 lets the kernel choose a free port. If socket, bind or listen fails the
    // constructor returns with m_port still 0 and no thread started, so running() reports false.
    explicit LoopbackServer(RequestHandler handler) : m_handler(std::move(handler))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 16) != 0)
            return;
        // getsockname reads back the port the kernel chose; without it m_port would stay 0.
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // The eventfd is the only way the destructor can wake a thread blocked in poll. It is made
        // before the thread starts, because serve() polls it from its first pass.
        m_wake = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { serve(); });
    }

    // Writing 1 to the eventfd makes poll return in serve() and also ends a hold_open wait. The
    // thread is joined before either descriptor is closed, so it never polls a closed one.
    ~LoopbackServer()
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(m_wake, &one, sizeof one);
            m_thread.join();
        }
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_listen >= 0)
            ::close(m_listen);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool running() const { return m_port != 0; }
    std::uint16_t port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string url(std::string_view path) const { return origin() + std::string(path); }

    // The list is returned as a copy under the lock, since the serving thread may append to it at
    // the same moment.
    std::vector<RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // The wake descriptor is checked before accept, so a pending stop ends the loop even when
    // connections are still queued. A failing poll or accept is simply retried.
    void serve()
    {
        for (;;) {
            pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents != 0)
                return;
            const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            answer(connection);
            ::close(connection);
        }
    }

    // Reads until the blank line that ends the head. A peer that closes or errors before that is
    // dropped without being recorded or passed to the handler.
    void answer(int connection)
    {
        std::string received;
        char buffer[4096];
        while (received.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            received.append(buffer, static_cast<std::size_t>(got));
        }
        // Only the head up to the first blank line is parsed; any body bytes already received are
        // discarded.
        RecordedRequest request = parse(received.substr(0, received.find("\r\n\r\n")));
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        // The handler runs after the lock is released and on the serving thread, so it may call
        // requests() without deadlocking.
        const CannedResponse response = m_handler(request);
        // Every response says "Connection: close", matching the one-request-per-connection rule.
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
        for (const auto& [name, value] : response.headers)
            out += name + ": " + value + "\r\n";
        // With content_length false, the client can only find the end of the body when the
        // connection is shut down.
        if (response.content_length)
            out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += response.body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            // MSG_NOSIGNAL turns a write to a peer that has already closed into an error return.
            // Without it, SIGPIPE would kill the whole test process.
            const ssize_t wrote = ::send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            sent += static_cast<std::size_t>(wrote);
        }
        if (response.hold_open) {
            // Data from the client, its closing, a wake from the destructor, or 20000 ms ends the
            // wait; whatever ended it is ignored.
            pollfd fds[2] = {{connection, POLLIN, 0}, {m_wake, POLLIN, 0}};
            (void)::poll(fds, 2, 20000);
        }
        ::shutdown(connection, SHUT_WR);
    }

    // The request line is split at its first two spaces: "GET /a HTTP/1.1" gives method "GET",
    // target "/a" and version "HTTP/1.1". Header lines without a colon are skipped. Spaces after
    // the colon are trimmed, but trailing ones are kept.
    static RecordedRequest parse(const std::string& head)
    {
        RecordedRequest request;
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const std::size_t space1 = first.find(' ');
        const std::size_t space2 = first.find(' ', space1 + 1);
        request.method = first.substr(0, space1);
        request.target = first.substr(space1 + 1, space2 - space1 - 1);
        request.version = first.substr(space2 + 1);
        while (line_end != std::string::npos) {
            // Adding 2 steps over the CR LF that ended the previous line.
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line =
                head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::size_t value_start = colon + 1;
            while (value_start < line.size() && line[value_start] == ' ')
                ++value_start;
            request.headers.emplace_back(line.substr(0, colon), line.substr(value_start));
        }
        return request;
    }

    RequestHandler m_handler;
    int m_listen = -1;
    int m_wake = -1;
    // A value of 0 means setup failed; running() relies on this.
    std::uint16_t m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
};

}  // namespace vildra::updater::testing
