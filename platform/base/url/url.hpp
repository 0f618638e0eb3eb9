// A parsed URL following the WHATWG URL Standard: the basic URL parser, the serialiser and the
// API getters and setters. Parsing failure is a value; nothing here throws across the API.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vildra::url {

enum class UrlErrorCode {
    InvalidUrl,  // the basic URL parser returned failure
};

struct UrlError {
    UrlErrorCode code = UrlErrorCode::InvalidUrl;
    std::string detail;  // short reason, for debug descriptions only
};

class Url {
public:
    // The basic URL parser on UTF-8 input (invalid UTF-8 is replaced by U+FFFD first). `input` may
    // hold U+0000: it is never read as a NUL-terminated string.
    static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
    static std::expected<Url, UrlError> parse(std::string_view input, std::string_view base);

    // The API getters, each exactly as the Standard's URL class returns it (UTF-8).
    std::string href() const;
    std::string protocol() const;  // scheme + ":"
    std::string username() const { return m_username; }
    std::string password() const { return m_password; }
    std::string host() const;      // host with ":" port when there is a port
    std::string hostname() const;
    std::string port() const;      // "" for none or the default
    std::string pathname() const;
    std::string search() const;    // "" or "?" + query
    std::string hash() const;      // "" or "#" + fragment
    std::string origin() const;    // ASCII serialisation of the origin ("null" for opaque)

    // The parts themselves.
    const std::string& scheme() const { return m_scheme; }
    bool has_host() const { return m_host.has_value(); }
    std::optional<std::uint16_t> port_number() const { return m_port; }
    bool has_opaque_path() const { return m_opaque_path; }
    const std::vector<std::string>& path_segments() const { return m_path; }  // hierarchical paths
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    bool is_special() const;

    // The API setters: each runs the basic URL parser with the matching state override, as the
    // Standard's setters do; they return false where the Standard's setter leaves the URL unchanged
    // because of a failure.
    bool set_href(std::string_view value);
    bool set_protocol(std::string_view value);
    bool set_username(std::string_view value);
    bool set_password(std::string_view value);
    bool set_host(std::string_view value);
    bool set_hostname(std::string_view value);
    bool set_port(std::string_view value);
    bool set_pathname(std::string_view value);
    bool set_search(std::string_view value);
    bool set_hash(std::string_view value);

    friend bool operator==(const Url&, const Url&) = default;

private:
    friend class Parser;
    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<std::string> m_host;  // serialised host ("" is the empty host)
    std::optional<std::uint16_t> m_port;
    bool m_opaque_path = false;
    std::vector<std::string> m_path;  // for an opaque path: exactly one element, the path text
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

// Default port of a special scheme, or nothing ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace vildra::url
