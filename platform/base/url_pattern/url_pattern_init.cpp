// Processing of a URL pattern dictionary: base URL inheritance, separators, canonicalisation.
#include "platform/base/url_pattern/url_pattern_init.hpp"

#include "platform/base/url/url.hpp"
#include "platform/base/url_pattern/canonicalize.hpp"
#include "platform/base/url_pattern/pattern_string_generator.hpp"

namespace vildra::url_pattern {

namespace {

// In a pattern dictionary a base URL part is literal text, so it is escaped to keep its characters
// from acting as pattern syntax; for a URL dictionary it is copied as it stands.
std::string base_url_string(std::string_view value, InitKind kind)
{
    return kind == InitKind::Pattern ? escape_pattern_string(value) : std::string(value);
}

// Decides whether a pathname replaces the base's path instead of extending it. A URL counts as
// absolute only with a leading "/", but a pattern also counts with "\/" (an escaped slash) or "{/"
// (a group that opens with one); a lone "\" or "{" does not.
bool is_absolute_pathname(std::string_view value, InitKind kind)
{
    if (value.empty())
        return false;
    if (value[0] == '/')
        return true;
    if (kind == InitKind::Url)
        return false;
    if (value.size() < 2)
        return false;
    return (value[0] == '\\' || value[0] == '{') && value[1] == '/';
}

// Applies `canonicalize` only to URL values; patterns are canonicalised part by part later.
[[nodiscard]] std::expected<std::string, UrlPatternError> process(
    std::string_view value, InitKind kind,
    std::expected<std::string, UrlPatternError> (*canonicalize)(std::string_view))
{
    if (kind == InitKind::Pattern)
        return std::string(value);
    // A canonicalisation error passes to the caller unchanged.
    return canonicalize(value);
}

// Removes at most one trailing character, so "https::" becomes "https:".
std::string_view strip_suffix(std::string_view value, char c)
{
    if (!value.empty() && value.back() == c)
        value.remove_suffix(1);
    return value;
}

std::string_view strip_prefix(std::string_view value, char c)
{
    if (!value.empty() && value.front() == c)
        value.remove_prefix(1);
    return value;
}

}  // namespace

[[nodiscard]] std::expected<UrlPatternInit, UrlPatternError> process_url_pattern_init(const UrlPatternInit& init,
                                                                                      InitKind kind)
{
    UrlPatternInit result;
    // For URLs every component starts as "" so an absent one compares as empty; for patterns they
    // stay unset, and compile later turns an unset component into "*".
    if (kind == InitKind::Url) {
        result.protocol = result.username = result.password = result.hostname = result.port = result.pathname =
            result.search = result.hash = std::string();
    }

    std::optional<url::Url> base;
    if (init.base_url) {
        auto parsed = url::Url::parse(*init.base_url);
        if (!parsed)
            return std::unexpected(UrlPatternError{UrlPatternErrorCode::InvalidBaseUrl, "\"" + *init.base_url + "\""});
        base = std::move(*parsed);
        // A component comes from the base only while the init gives none of the components
        // before it, so "https://a/b?c" as base and a pathname gives no search.
        const bool has_protocol = init.protocol.has_value();
        const bool has_hostname = init.hostname.has_value();
        const bool has_port = init.port.has_value();
        const bool has_pathname = init.pathname.has_value();
        const bool has_search = init.search.has_value();
        // The protocol is inherited whenever the dictionary lacks one; each later component needs
        // every earlier one absent too, so a dictionary giving only a hostname takes just the
        // protocol from the base.
        if (!has_protocol)
            result.protocol = base_url_string(base->scheme(), kind);
        // Username and password are never inherited into a pattern and stay unset there.
        if (kind != InitKind::Pattern && !has_protocol && !has_hostname && !has_port && !init.username)
            result.username = base_url_string(base->username(), kind);
        if (kind != InitKind::Pattern && !has_protocol && !has_hostname && !has_port && !init.username &&
            !init.password)
            result.password = base_url_string(base->password(), kind);
        if (!has_protocol && !has_hostname)
            result.hostname = base_url_string(base->hostname(), kind);
        if (!has_protocol && !has_hostname && !has_port)
            result.port = base->port_number() ? std::to_string(*base->port_number()) : std::string();
        if (!has_protocol && !has_hostname && !has_port && !has_pathname)
            result.pathname = base_url_string(base->pathname(), kind);
        if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search)
            result.search = base_url_string(base->query().value_or(std::string()), kind);
        if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !init.hash)
            result.hash = base_url_string(base->fragment().value_or(std::string()), kind);
    }

    if (init.protocol) {
        // Only one trailing ":" is stripped, so "https:" and "https" give the same protocol; the
        // first component that fails to canonicalise ends processing with its error.
        auto value = process(strip_suffix(*init.protocol, ':'), kind, canonicalize_protocol);
        if (!value)
            return std::unexpected(value.error());
        result.protocol = std::move(*value);
    }
    if (init.username) {
        auto value = process(*init.username, kind, canonicalize_username);
        if (!value)
            return std::unexpected(value.error());
        result.username = std::move(*value);
    }
    if (init.password) {
        auto value = process(*init.password, kind, canonicalize_password);
        if (!value)
            return std::unexpected(value.error());
        result.password = std::move(*value);
    }
    if (init.hostname) {
        auto value = process(*init.hostname, kind, canonicalize_hostname);
        if (!value)
            return std::unexpected(value.error());
        result.hostname = std::move(*value);
    }
    if (init.port) {
        // Pattern ports stay as written. A URL port is canonicalised against result.protocol,
        // which is already final (given or inherited), so this step must follow the protocol's.
        if (kind == InitKind::Pattern) {
            result.port = *init.port;
        } else {
            auto value = canonicalize_port_for_protocol(*init.port, result.protocol.value_or(std::string()));
            if (!value)
                return std::unexpected(value.error());
            result.port = std::move(*value);
        }
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        // A relative pathname continues the base's directory.
        if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, kind)) {
            const std::string base_path = base_url_string(base->pathname(), kind);
            const std::size_t slash = base_path.rfind('/');
            if (slash != std::string::npos)
                pathname = base_path.substr(0, slash + 1) + pathname;
        }
        // Canonicalising after the join treats the resolved path as a whole; the protocol chosen
        // may have come from the base.
        if (kind == InitKind::Url) {
            // An empty protocol means none was given: the common, special-scheme rules apply.
            const std::string protocol = result.protocol.value_or(std::string());
            auto value = protocol.empty() || url::is_special_scheme(protocol) ? canonicalize_pathname(pathname)
                                                                              : canonicalize_opaque_pathname(pathname);
            if (!value)
                return std::unexpected(value.error());
            pathname = std::move(*value);
        }
        result.pathname = std::move(pathname);
    }
    if (init.search) {
        auto value = process(strip_prefix(*init.search, '?'), kind, canonicalize_search);
        if (!value)
            return std::unexpected(value.error());
        result.search = std::move(*value);
    }
    if (init.hash) {
        auto value = process(strip_prefix(*init.hash, '#'), kind, canonicalize_hash);
        if (!value)
            return std::unexpected(value.error());
        result.hash = std::move(*value);
    }
    // base_url is never copied, so the returned dictionary always has it unset.
    return result;
}

}  // namespace vildra::url_pattern
