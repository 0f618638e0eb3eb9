// Component canonicalisation through the URL parser's setters and state overrides.
#include "platform/base/url_pattern/canonicalize.hpp"

#include "platform/base/url/url.hpp"

namespace vildra::url_pattern {

namespace {

constexpr std::string_view kDummyUrl = "https://dummy.invalid/";

UrlPatternError invalid(std::string_view component, std::string_view value)
{
    return UrlPatternError{UrlPatternErrorCode::InvalidComponent,
                           std::string(component) + " \"" + std::string(value) + "\""};
}

// The special URL that username, password, hostname, pathname and search texts are tried on.
url::Url dummy_url()
{
    auto parsed = url::Url::parse(kDummyUrl);
    return parsed ? std::move(*parsed) : url::Url{};
}

}  // namespace

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_protocol(std::string_view value)
{
    if (value.empty())
        return std::string();
    // The protocol setter refuses to switch between special and other schemes, so the text is
    // parsed as the scheme of a whole URL instead.
    auto parsed = url::Url::parse(std::string(value) + "://dummy.invalid/");
    if (!parsed)
        return std::unexpected(invalid("protocol", value));
    return parsed->scheme();
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_username(std::string_view value)
{
    if (value.empty())
        return std::string();
    url::Url dummy = dummy_url();
    if (!dummy.set_username(value))
        return std::unexpected(invalid("username", value));
    return dummy.username();
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_password(std::string_view value)
{
    if (value.empty())
        return std::string();
    url::Url dummy = dummy_url();
    if (!dummy.set_password(value))
        return std::unexpected(invalid("password", value));
    return dummy.password();
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_hostname(std::string_view value)
{
    if (value.empty())
        return std::string();
    url::Url dummy = dummy_url();
    if (!dummy.set_hostname(value))
        return std::unexpected(invalid("hostname", value));
    return dummy.hostname();
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_ipv6_hostname(std::string_view value)
{
    std::string result;
    result.reserve(value.size());
    for (const char c : value) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '[' && c != ']' && c != ':')
            return std::unexpected(invalid("IPv6 hostname", value));
        result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_port(std::string_view value)
{
    // No protocol is known here, so the URL record's scheme is the empty string and no scheme's
    // default port is dropped: "443" stays "443" (the protocol's own default goes when the
    // pattern is compiled).
    return canonicalize_port_for_protocol(value, {});
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_port_for_protocol(std::string_view value,
                                                                                         std::string_view protocol)
{
    if (value.empty())
        return std::string();
    // The port is read as a URL of that scheme would read it, so its default port disappears;
    // without a protocol the record's scheme is empty, which has no default port.
    url::Url dummy;
    if (!protocol.empty()) {
        auto parsed = url::Url::parse(std::string(protocol) + "://dummy.invalid/");
        if (parsed)
            dummy = std::move(*parsed);
    }
    if (!dummy.parse_with_state_override(value, url::StateOverride::Port))
        return std::unexpected(invalid("port", value));
    return dummy.port();
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_pathname(std::string_view value)
{
    if (value.empty())
        return std::string();
    // A relative text gets "/-" in front, so that the parser neither drops leading "." or ".."
    // segments nor treats it as anything but a path; the two characters come off afterwards.
    const bool leading_slash = value.front() == '/';
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    url::Url dummy = dummy_url();
    if (!dummy.set_pathname(modified))
        return std::unexpected(invalid("pathname", value));
    std::string result = dummy.pathname();
    if (!leading_slash)
        result.erase(0, std::min<std::size_t>(2, result.size()));
    return result;
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_opaque_pathname(std::string_view value)
{
    if (value.empty())
        return std::string();
    url::Url blank;
    if (!blank.parse_with_state_override(value, url::StateOverride::OpaquePath))
        return std::unexpected(invalid("pathname", value));
    return blank.pathname();
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_search(std::string_view value)
{
    if (value.empty())
        return std::string();
    // The dummy URL is special, so the query is written with the special-query set ("'" becomes
    // "%27"), as every http(s) address a pattern is matched against writes it.
    url::Url dummy = dummy_url();
    std::string input = "?";  // the setter drops exactly one leading "?"
    input += value;
    if (!dummy.set_search(input))
        return std::unexpected(invalid("search", value));
    return dummy.query().value_or(std::string());
}

[[nodiscard]] std::expected<std::string, UrlPatternError> canonicalize_hash(std::string_view value)
{
    if (value.empty())
        return std::string();
    url::Url blank;
    std::string input = "#";  // the setter drops exactly one leading "#"
    input += value;
    if (!blank.set_hash(input))
        return std::unexpected(invalid("hash", value));
    return blank.fragment().value_or(std::string());
}

}  // namespace vildra::url_pattern
