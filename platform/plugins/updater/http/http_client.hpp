// An HTTP GET client on libcurl for the updater: one fresh connection setup per request, the body
// kept in memory, errors returned as values.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/environment/environment.hpp"

namespace vildra::updater {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name`, compared without regard to ASCII case.
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

// Called once per chunk of a successful (2xx) response's body as it arrives: the chunk's size, and the
// total the server announced in its Content-Length header when that header reads as a number. The body
// of an error answer is read but not reported as progress.
using ChunkCallback = std::function<void(std::size_t chunk_size, std::optional<std::uint64_t> expected_total)>;

enum class Transport {
    HttpsOnly,    // the address and every redirect must use https
    HttpOrHttps,  // plain http is allowed as well
};

struct HttpClientSettings {
    // Sent as the User-Agent header of every request.
    std::string user_agent;
    Transport transport = Transport::HttpsOnly;
    // For test configurations only: certificates and host names are not checked.
    bool accept_invalid_certificates = false;
    // Where the proxy variables are read from.
    environment::Environment environment = environment::Environment::system();
};

struct HttpRequest {
    std::string url;
    // Sent in this order after the client's own headers.
    HttpHeaders headers;
    ChunkCallback on_chunk;
    // The most body bytes accepted: the transfer is ended as soon as more arrive. None means no limit.
    std::optional<std::size_t> max_body = std::nullopt;
};

struct HttpResponse {
    long status = 0;
    // The headers of the final response (after redirects), names as the server wrote them.
    HttpHeaders headers;
    std::string body;

    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

enum class HttpErrorCode {
    Setup,             // the request could not be prepared (the library refused a setting)
    SchemeNotAllowed,  // the address uses a scheme the request does not allow
    Transfer,          // no response: resolving, connecting, TLS, a broken transfer, too many redirects
    BodyTooLarge,      // the body grew beyond the request's max_body; the transfer was ended there
};

struct HttpError {
    HttpErrorCode code = HttpErrorCode::Transfer;
    std::string detail;
};

// Sends one GET request and reads the whole response. HTTP/1.1 only; TLS verified against the system's
// trust store; at most 10 redirects followed; no time-out; no compression asked for; no cookies. Proxies
// come from ALL_PROXY, HTTP_PROXY and HTTPS_PROXY (each also in lower case), chosen by the address's
// scheme; NO_PROXY (or no_proxy) lists the hosts reached directly. A status of any value is a response,
// not an error.
[[nodiscard]] std::expected<HttpResponse, HttpError> http_get(const HttpClientSettings& settings,
                                                              const HttpRequest& request);

}  // namespace vildra::updater
