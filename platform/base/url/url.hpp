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

// The states at which the basic URL parser may be started on an existing URL: the ones the API
// setters use, and the opaque path state that URL pattern canonicalisation needs.
enum class StateOverride {
    SchemeStart,
    Host,
    Hostname,
    Port,
    PathStart,
    OpaquePath,
    Query,
    Fragment,
};

class Url {
public:
    // The basic URL parser on UTF-8 input (invalid UTF-8 is replaced by U+FFFD first). `input` may
    // hold U+0000: it is never read as a NUL-terminated string.
    [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
    [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input, std::string_view base);

    // The API getters, each exactly as the Standard's URL class returns it (UTF-8).
    std::string href() const;
    std::string protocol() const;  // scheme + ":"
    std::string username() const { return m_username; }
    std::string password() const { return m_password; }
    std::string host() const;  // host with ":" port when there is a port
    std::string hostname() const;
    std::string port() const;  // "" for none or the default
    std::string pathname() const;
    std::string search() const;  // "" or "?" + query
    std::string hash() const;    // "" or "#" + fragment
    std::string origin() const;  // ASCII serialisation of the origin ("null" for opaque)

    // The parts themselves.
    const std::string& scheme() const { return m_scheme; }
    bool has_host() const { return m_host.has_value(); }
    std::optional<std::uint16_t> port_number() const { return m_port; }
    bool has_opaque_path() const { return m_opaque_path; }
    const std::vector<std::string>& path_segments() const { return m_path; }  // hierarchical paths
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    bool is_special() const;
    bool includes_credentials() const { return !m_username.empty() || !m_password.empty(); }
    // True for a URL with no host, the empty host, or the "file" scheme: the API's username,
    // password and port setters leave such a URL alone.
    bool cannot_have_username_password_port() const;

    // The API setters: each runs the basic URL parser with the matching state override, as the
    // Standard's setters do; they return false where the Standard's setter leaves the URL unchanged
    // because of a failure. Parts set before the failing one stay set, as in the Standard (a host
    // with an out-of-range port keeps the new host). An early return that the Standard makes
    // silently (a hostname on an opaque-path URL, an "http" URL given the protocol "foo") returns
    // true with the URL unchanged. set_username, set_password and set_port apply the API's
    // cannot-have-username/password/port guard only to a URL that has a host (empty, or "file"):
    // on a URL without a host, such as the blank record URL pattern canonicalisation works on,
    // they set the part (the serialisation shows none of it). set_hostname refuses a value
    // holding a ":" outside brackets; set_search and set_hash drop one leading "?" or "#".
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

    // The basic URL parser given `input` with this URL as url and `state` as state override; false
    // when it returns failure. For OpaquePath on a URL without an opaque path, the path first
    // becomes the empty opaque path.
    bool parse_with_state_override(std::string_view input, StateOverride state);

    friend bool operator==(const Url&, const Url&) = default;

private:
    friend class Parser;
    // The API's cannot-have-username/password/port guard, for URLs that have a host.
    bool guards_authority() const;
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
