// An HTTPS server on 127.0.0.1 with a self-signed certificate made for it, for the client's TLS checks:
// openssl makes the certificate and Python's http.server answers "secure" to every GET.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "tests/support/temp_folder.hpp"

namespace vildra::updater::testing {

// Each setup step returns early on failure and leaves m_port at 0, so running() lets a test tell a
// missing openssl or python3 apart from a TLS failure in the client.
class TlsServer {
public:
    TlsServer()
    {
        // An empty path means the temporary folder could not be made, so there is nowhere to put
        // the key.
        if (m_folder.path().empty())
            return;
        const std::string folder = m_folder.path().string();
        // Makes a one-day self-signed certificate for CN localhost with an unencrypted key
        // (-nodes), so the server can load it without a passphrase.
        const std::string make_certificate =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '" + folder +
            "/key.pem' -out '" + folder + "/cert.pem' >/dev/null 2>&1";
        if (std::system(make_certificate.c_str()) != 0)
            return;
        // With exec the shell is replaced by python3, so the process popen waits on is the server
        // itself.
        const std::string command =
            "exec python3 -c '" + std::string(kServer) + "' '" + folder + "/cert.pem' '" + folder + "/key.pem'";
        m_pipe = ::popen(command.c_str(), "r");
        if (m_pipe == nullptr)
            return;
        long pid = 0;
        long port = 0;
        // The script prints "pid port" only after binding port 0, so this read also waits until
        // the server is listening.
        if (std::fscanf(m_pipe, "%ld %ld", &pid, &port) == 2) {
            m_pid = static_cast<pid_t>(pid);
            m_port = static_cast<std::uint16_t>(port);
        }
    }
    // SIGTERM comes first because serve_forever never returns, and pclose waits for the child to
    // exit.
    ~TlsServer()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        if (m_pipe != nullptr)
            ::pclose(m_pipe);
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool running() const { return m_port != 0; }
    std::string url(std::string_view path) const
    {
        return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
    }

private:
    static constexpr const char* kServer =
        "import http.server, os, ssl, sys\n"
        "class Handler(http.server.BaseHTTPRequestHandler):\n"
        "    protocol_version = \"HTTP/1.1\"\n"
        "    def do_GET(self):\n"
        "        body = b\"secure\"\n"
        "        if self.path.startswith(\"/to-http/\"):\n"
        "            self.send_response(302)\n"
        "            self.send_header(\"Location\", \"http://\" + self.path[len(\"/to-http/\"):])\n"
        "        else:\n"
        "            self.send_response(200)\n"
        "        self.send_header(\"Content-Length\", str(len(body)))\n"
        "        self.end_headers()\n"
        "        self.wfile.write(body)\n"
        "    def log_message(self, *args):\n"
        "        pass\n"
        "server = http.server.HTTPServer((\"127.0.0.1\", 0), Handler)\n"
        "context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
        "context.load_cert_chain(sys.argv[1], sys.argv[2])\n"
        "server.socket = context.wrap_socket(server.socket, server_side=True)\n"
        "print(os.getpid(), server.server_address[1], flush=True)\n"
        "server.serve_forever()\n";

    vildra::testing::TempFolder m_folder{"updater-tls"};
    FILE* m_pipe = nullptr;
    pid_t m_pid = 0;
    std::uint16_t m_port = 0;
};

}  // namespace vildra::updater::testing
