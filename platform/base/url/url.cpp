// The Url record's parse entry points, serialiser, API getters and setters.
#include "platform/base/url/url.hpp"

#include "platform/base/url/parser.hpp"
#include "platform/base/url/percent_encode.hpp"
#include "platform/base/utf8/utf8.hpp"

#include <charconv>

namespace vildra::url {

namespace {

// The buffer of eight chars always suffices, because a 16-bit port has at most five decimal
// digits. std::to_chars writes no leading zeros or sign, so 8080 is written as "8080".
void append_port(std::string& out, std::uint16_t port)
{
    char digits[8];
    const auto result = std::to_chars(digits, digits + sizeof digits, port);
    out.append(digits, result.ptr);
}

// An opaque path is stored as a single element and written without a slash. A hierarchical path
// gets "/" before each segment, so ["a", "b"] gives "/a/b", [""] gives "/" and an empty vector
// gives "".
void append_path(std::string& out, bool opaque, const std::vector<std::string>& path)
{
    if (opaque) {
        if (!path.empty())
            out.append(path.front());
        return;
    }
    for (const std::string& segment : path) {
        out.push_back('/');
        out.append(segment);
    }
}

// Valid input is copied as it is; anything else goes through replace_invalid_utf8. This way the
// setters below always hand percent_encode the well-formed UTF-8 it expects.
std::string valid_utf8(std::string_view value)
{
    return utf8::is_valid_utf8(value) ? std::string(value) : utf8::replace_invalid_utf8(value);
}

}  // namespace

// Only five schemes have a default port. "file" is special but returns nothing here.
std::optional<std::uint16_t> default_port(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return std::nullopt;
}

// Switching on the length first means each scheme is compared with at most two literals. "ws",
// "ftp", "wss", "http", "file" and "https" are the six special schemes.
bool is_special_scheme(std::string_view scheme)
{
    switch (scheme.size()) {
    case 2:
        return scheme == "ws";
    case 3:
        return scheme == "ftp" || scheme == "wss";
    case 4:
        return scheme == "http" || scheme == "file";
    case 5:
        return scheme == "https";
    default:
        return false;
    }
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) { return Parser::parse(input, base); }

// The base string is parsed with no base of its own. If that fails, `input` is never parsed, and
// the error carries the base's detail behind a prefix.
std::expected<Url, UrlError> Url::parse(std::string_view input, std::string_view base)
{
    auto base_url = Parser::parse(base, nullptr);
    if (!base_url)
        return std::unexpected(UrlError{UrlErrorCode::InvalidUrl, "invalid base URL: " + base_url.error().detail});
    return Parser::parse(input, &*base_url);
}

bool Url::is_special() const { return is_special_scheme(m_scheme); }

bool Url::cannot_have_username_password_port() const { return !m_host || m_host->empty() || m_scheme == "file"; }

// The size passed to reserve is only an estimate: the string still grows if the guess falls short.
// The extra 8 covers separators such as ":" and "@" and the port digits.
std::string Url::href() const
{
    std::string out;
    std::size_t size = m_scheme.size() + 1 + m_username.size() + m_password.size() + 8;
    if (m_host)
        size += m_host->size() + 3;
    for (const std::string& segment : m_path)
        size += segment.size() + 1;
    if (m_query)
        size += m_query->size() + 1;
    if (m_fragment)
        size += m_fragment->size() + 1;
    out.reserve(size);

    out.append(m_scheme);
    out.push_back(':');
    if (m_host) {
        out.append("//");
        // The ":" and password are written only when the password is non-empty. An empty username
        // with a password yields "//:pw@host".
        if (includes_credentials()) {
            out.append(m_username);
            if (!m_password.empty()) {
                out.push_back(':');
                out.append(m_password);
            }
            out.push_back('@');
        }
        out.append(*m_host);
        if (m_port) {
            out.push_back(':');
            append_port(out, *m_port);
        }
    } else if (!m_opaque_path && m_path.size() > 1 && m_path.front().empty()) {
        // Without this, a path starting with an empty segment would read back as a host.
        out.append("/.");
    }
    append_path(out, m_opaque_path, m_path);
    // A present but empty query or fragment still writes its "?" or "#". search() and hash()
    // instead return "" for an empty query or fragment.
    if (m_query) {
        out.push_back('?');
        out.append(*m_query);
    }
    if (m_fragment) {
        out.push_back('#');
        out.append(*m_fragment);
    }
    return out;
}

std::string Url::protocol() const
{
    std::string out;
    out.reserve(m_scheme.size() + 1);
    out.append(m_scheme);
    out.push_back(':');
    return out;
}

// With no host the result is empty, even when a port is stored. Otherwise the port follows only
// when one is stored.
std::string Url::host() const
{
    if (!m_host)
        return {};
    std::string out = *m_host;
    if (m_port) {
        out.push_back(':');
        append_port(out, *m_port);
    }
    return out;
}

std::string Url::hostname() const { return m_host ? *m_host : std::string(); }

std::string Url::port() const
{
    std::string out;
    if (m_port)
        append_port(out, *m_port);
    return out;
}

std::string Url::pathname() const
{
    std::string out;
    append_path(out, m_opaque_path, m_path);
    return out;
}

std::string Url::search() const
{
    if (!m_query || m_query->empty())
        return {};
    return "?" + *m_query;
}

std::string Url::hash() const
{
    if (!m_fragment || m_fragment->empty())
        return {};
    return "#" + *m_fragment;
}

std::string Url::origin() const
{
    if (m_scheme == "blob") {
        // A blob URL's origin is that of the URL its path names, for http and https only.
        const auto inner = Parser::parse(pathname(), nullptr);
        if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https"))
            return inner->origin();
        return "null";
    }
    if (m_scheme != "http" && m_scheme != "https" && m_scheme != "ws" && m_scheme != "wss" && m_scheme != "ftp")
        return "null";  // opaque origin ("file" included: its origin is left to the implementation)
    std::string out;
    // The final 6 leaves room for ":" plus up to five port digits.
    out.reserve(m_scheme.size() + 3 + (m_host ? m_host->size() : 0) + 6);
    out.append(m_scheme);
    out.append("://");
    if (m_host)
        out.append(*m_host);
    if (m_port) {
        out.push_back(':');
        append_port(out, *m_port);
    }
    return out;
}

// The value is parsed with no base. On failure the URL is left as it was; on success the whole
// record is replaced, query and fragment included.
bool Url::set_href(std::string_view value)
{
    auto parsed = Parser::parse(value, nullptr);
    if (!parsed)
        return false;
    *this = std::move(*parsed);
    return true;
}

// The ":" is appended so the scheme state sees the end of the scheme. For example, "https" is fed
// to the parser as "https:".
bool Url::set_protocol(std::string_view value)
{
    std::string input;
    input.reserve(value.size() + 1);
    input.append(value);
    input.push_back(':');
    return Parser::parse_with_override(*this, input, StateOverride::SchemeStart);
}

// The guard applies only to URLs with a host. On a host-less URL the username, password and port
// setters write their part.
bool Url::guards_authority() const { return m_host.has_value() && cannot_have_username_password_port(); }

// A guarded URL returns true with nothing changed, since the Standard's setter returns silently
// there. Otherwise the value is encoded with the userinfo set, so "a@b" is stored as "a%40b".
bool Url::set_username(std::string_view value)
{
    if (guards_authority())
        return true;
    m_username = percent_encode(valid_utf8(value), PercentEncodeSet::Userinfo);
    return true;
}

bool Url::set_password(std::string_view value)
{
    if (guards_authority())
        return true;
    m_password = percent_encode(valid_utf8(value), PercentEncodeSet::Userinfo);
    return true;
}

// An opaque-path URL has no host to set, so it is left alone and reported as success.
bool Url::set_host(std::string_view value)
{
    if (m_opaque_path)
        return true;
    return Parser::parse_with_override(*this, value, StateOverride::Host);
}

bool Url::set_hostname(std::string_view value)
{
    if (m_opaque_path)
        return true;
    return Parser::parse_with_override(*this, value, StateOverride::Hostname);
}

// An empty value clears the port directly without running the parser. Any other value goes through
// the port state, which may fail on bad digits or a value out of range.
bool Url::set_port(std::string_view value)
{
    if (guards_authority())
        return true;
    if (value.empty()) {
        m_port.reset();
        return true;
    }
    return Parser::parse_with_override(*this, value, StateOverride::Port);
}

// The path is cleared first because the path state appends segments. Without the clear, the new
// segments would follow the old ones.
bool Url::set_pathname(std::string_view value)
{
    if (m_opaque_path)
        return true;
    m_path.clear();
    return Parser::parse_with_override(*this, value, StateOverride::PathStart);
}

bool Url::set_search(std::string_view value)
{
    if (value.empty()) {
        m_query.reset();
        return true;
    }
    if (value.front() == '?')
        value.remove_prefix(1);
    m_query.emplace();
    return Parser::parse_with_override(*this, value, StateOverride::Query);
}

// The same steps as set_search apply: one "#" is dropped, and an empty fragment is made present so
// the fragment state can append to it.
bool Url::set_hash(std::string_view value)
{
    if (value.empty()) {
        m_fragment.reset();
        return true;
    }
    if (value.front() == '#')
        value.remove_prefix(1);
    m_fragment.emplace();
    return Parser::parse_with_override(*this, value, StateOverride::Fragment);
}

// The record is first put into the shape that the chosen state expects, and then the parser runs
// on it.
bool Url::parse_with_state_override(std::string_view input, StateOverride state)
{
    switch (state) {
    case StateOverride::PathStart:
        if (m_opaque_path)
            return true;  // path state appends segments, which an opaque path does not have
        break;
    case StateOverride::OpaquePath:
        if (!m_opaque_path) {
            // This keeps the rule that an opaque path holds exactly one element, starting here
            // from the empty text.
            m_opaque_path = true;
            m_path.assign(1, std::string());
        }
        break;
    case StateOverride::Query:
        if (!m_query)
            m_query.emplace();
        break;
    case StateOverride::Fragment:
        if (!m_fragment)
            m_fragment.emplace();
        break;
    default:
        break;
    }
    return Parser::parse_with_override(*this, input, state);
}

}  // namespace vildra::url
