// One libcurl easy handle per request, configured for the updater's fixed transport rules.
#include "platform/plugins/updater/http/http_client.hpp"

#include <climits>
#include <cstring>
#include <memory>

#include <curl/curl.h>

#include "platform/plugins/updater/http/content_length.hpp"
#include "platform/plugins/updater/http/proxy_from_environment.hpp"

namespace vildra::updater {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

bool ascii_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

std::string_view trim_blanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The scheme of an absolute address in lower case, or "" when it has none.
std::string scheme_of(std::string_view url)
{
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return {};
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return scheme;
}

constexpr std::uint64_t kLargestReservation = std::uint64_t{1} << 32;
// Larger reads than libcurl's 16 KiB default: fewer callbacks for a package of a hundred megabytes.
constexpr long kReceiveBufferBytes = 512 * 1024;

// What the callbacks fill while the transfer runs.
struct Transfer {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    HttpResponse response;
    // Worked out from the headers of the response whose body is arriving.
    std::optional<std::uint64_t> expected_total;
    bool total_known = false;
    // The body passed the request's limit; the transfer was ended.
    bool too_large = false;
};

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        std::string_view line(data, length);
        if (line.starts_with("HTTP/")) {
            // A new response begins (a redirect or an interim answer came before it).
            transfer->response.headers.clear();
            transfer->total_known = false;
            return length;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return length;
        transfer->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                                std::string(trim_blanks(line.substr(colon + 1))));
        return length;
    } catch (...) {
        return 0;  // out of memory: libcurl ends the transfer with an error
    }
}

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) noexcept
{
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    try {
        const auto& limit = transfer->request->max_body;
        if (limit && (length > *limit || transfer->response.body.size() > *limit - length)) {
            transfer->too_large = true;
            return 0;  // libcurl ends the transfer with a write error
        }
        if (!transfer->total_known) {
            transfer->total_known = true;
            transfer->expected_total.reset();
            if (auto value = transfer->response.header("Content-Length"))
                transfer->expected_total = content_length_total(*value);
            // Growing a buffer of many megabytes by doubling copies it again and again; an announced
            // size within reason is taken at its word (it is not trusted beyond this reservation).
            if (transfer->expected_total && *transfer->expected_total <= kLargestReservation &&
                (!limit || *transfer->expected_total <= *limit))
                transfer->response.body.reserve(static_cast<std::size_t>(*transfer->expected_total));
        }
        transfer->response.body.append(data, length);
        long status = 0;
        curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
        if (transfer->request->on_chunk && status >= 200 && status <= 299)
            transfer->request->on_chunk(length, transfer->expected_total);
        return length;
    } catch (...) {
        return 0;
    }
}

}  // namespace

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers) {
        if (ascii_iequal(key, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

[[nodiscard]] std::expected<HttpResponse, HttpError> http_get(const HttpClientSettings& settings,
                                                              const HttpRequest& request)
{
    const std::string scheme = scheme_of(request.url);
    const bool allowed = scheme == "https" || (scheme == "http" && settings.transport == Transport::HttpOrHttps);
    if (!allowed)
        return std::unexpected(HttpError{HttpErrorCode::SchemeNotAllowed,
                                         "the address " + request.url + " uses a scheme this request does not allow"});

    EasyHandle handle(curl_easy_init());
    if (!handle)
        return std::unexpected(HttpError{HttpErrorCode::Setup, "libcurl could not create a handle"});
    CURL* curl = handle.get();

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        const std::string line = name + ": " + value;
        curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
        if (!appended)
            return std::unexpected(HttpError{HttpErrorCode::Setup, "out of memory for the request headers"});
        (void)headers.release();
        headers.reset(appended);
    }

    const ProxyChoice proxy = proxy_from_environment(scheme, settings.environment);
    const char* protocols = settings.transport == Transport::HttpsOnly ? "https" : "http,https";
    char error_text[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.handle = curl;
    transfer.request = &request;

    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()));
    set(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
    set(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text));
    set(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    set(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols));
    set(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols));
    set(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L));
    // No time-out: a transfer may last as long as the connection stays open. The connect phase has a
    // 300 s default of its own, lifted to the largest value libcurl takes.
    set(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 0L));
    set(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(INT_MAX)));
    set(curl_easy_setopt(curl, CURLOPT_USERAGENT, settings.user_agent.c_str()));
    // The proxy is always set explicitly, "" meaning none, so that libcurl's own reading of the
    // environment (which skips HTTP_PROXY in upper case) never decides.
    set(curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy ? proxy.proxy->c_str() : ""));
    if (proxy.no_proxy)
        set(curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy->c_str()));
    set(curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    set(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferBytes));
    if (settings.accept_invalid_certificates) {
        set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L));
        set(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L));
        set(curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYPEER, 0L));
        set(curl_easy_setopt(curl, CURLOPT_PROXY_SSL_VERIFYHOST, 0L));
    }
    if (headers)
        set(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()));
    set(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header));
    set(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
    set(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body));
    set(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    if (!ok)
        return std::unexpected(HttpError{HttpErrorCode::Setup, "libcurl refused a setting of the request"});

    const CURLcode result = curl_easy_perform(curl);
    if (transfer.too_large)
        return std::unexpected(
            HttpError{HttpErrorCode::BodyTooLarge, "the answer from " + request.url + " is larger than " +
                                                       std::to_string(*request.max_body) + " bytes"});
    if (result != CURLE_OK) {
        std::string detail = std::strlen(error_text) > 0 ? std::string(error_text) : curl_easy_strerror(result);
        const auto code =
            result == CURLE_UNSUPPORTED_PROTOCOL ? HttpErrorCode::SchemeNotAllowed : HttpErrorCode::Transfer;
        return std::unexpected(HttpError{code, "request to " + request.url + " failed: " + detail});
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    return std::move(transfer.response);
}

}  // namespace vildra::updater
