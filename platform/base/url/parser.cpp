// The basic URL parser: input clean-up, then one state machine over the UTF-8 bytes. Every
// decision falls on an ASCII byte and every byte of a non-ASCII code point is percent-encoded in
// every set, so walking bytes gives the same result as walking code points.
#include "platform/base/url/parser.hpp"

#include "platform/base/url/host.hpp"
#include "platform/base/url/percent_encode.hpp"
#include "platform/base/utf8/utf8.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vildra::url {

namespace {

constexpr int kEof = -1;

constexpr bool is_ascii_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool is_ascii_digit(int c) noexcept { return c >= '0' && c <= '9'; }

constexpr bool is_scheme_byte(int c) noexcept
{
    return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// Byte classes for Parser::take_run.
constexpr std::uint16_t kAuthorityEnd = 1U << 0;
// Each plain end class has a special twin that also stops on backslash, because special schemes
// treat '\' like '/'. The Override segment classes stop only on slashes, because under a state
// override '?' and '#' are ordinary path bytes.
constexpr std::uint16_t kSpecialAuthorityEnd = 1U << 1;
constexpr std::uint16_t kHostEnd = 1U << 2;
constexpr std::uint16_t kSpecialHostEnd = 1U << 3;
constexpr std::uint16_t kSegmentEnd = 1U << 4;
constexpr std::uint16_t kSpecialSegmentEnd = 1U << 5;
constexpr std::uint16_t kSegmentEndOverride = 1U << 6;
constexpr std::uint16_t kSpecialSegmentEndOverride = 1U << 7;
constexpr std::uint16_t kSchemeByte = 1U << 8;

// ORs `bit` into the entry of each listed byte, so one byte can carry several classes at once.
constexpr void mark(std::array<std::uint16_t, 256>& table, std::string_view bytes, std::uint16_t bit)
{
    for (const char ch : bytes)
        table[static_cast<unsigned char>(ch)] |= bit;
}

// Byte classes for the runs that states take whole: where a run of the buffer ends (or, for the
// scheme, which bytes it holds).
constexpr std::array<std::uint16_t, 256> make_run_classes()
{
    std::array<std::uint16_t, 256> table{};
    // The authority run stops on '@' so that the Authority state can split off credentials at each
    // one, and it stops on every byte that ends the authority.
    mark(table, "@/?#", kAuthorityEnd | kSpecialAuthorityEnd);
    mark(table, "\\", kSpecialAuthorityEnd | kSpecialHostEnd | kSpecialSegmentEnd | kSpecialSegmentEndOverride);
    // ':' stops the host run so that a port can start. '[' and ']' also stop it, so the Host state
    // sees each bracket on its own and can switch m_inside_brackets.
    mark(table, ":/?#[]", kHostEnd | kSpecialHostEnd);
    mark(table, "?#", kSegmentEnd | kSpecialSegmentEnd);
    mark(table, "/", kSegmentEnd | kSpecialSegmentEnd | kSegmentEndOverride | kSpecialSegmentEndOverride);
    // The scheme class is the only one taken with member true. Its run continues over scheme bytes
    // and stops on ':' or on any other byte.
    for (unsigned b = 0; b < 256; ++b) {
        if (is_scheme_byte(static_cast<int>(b)))
            table[b] |= kSchemeByte;
    }
    return table;
}

// Built at compile time, so take_run costs one lookup and one mask per byte.
constexpr std::array<std::uint16_t, 256> kRunClasses = make_run_classes();

// Only 'A' to 'Z' change, so bytes of UTF-8 sequences pass through untouched.
char ascii_lower(char ch) noexcept { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + ('a' - 'A')) : ch; }

// Only `text` is folded, so `lower` must already be lower case. For example, "%2E" matches "%2e".
bool equals_ignoring_case(std::string_view text, std::string_view lower) noexcept
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (ascii_lower(text[i]) != lower[i])
            return false;
    }
    return true;
}

// Accepts "." or its encoded form in any case, such as "%2E".
bool is_single_dot_segment(std::string_view s) noexcept { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) noexcept
{
    // The length picks the one pattern that can match: 2 is "..", 4 is ".%2e" or "%2e.", and 6 is
    // "%2e%2e". Any other length is never a double-dot segment.
    switch (s.size()) {
    case 2:
        return s == "..";
    case 4:
        return equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.");
    case 6:
        return equals_ignoring_case(s, "%2e%2e");
    default:
        return false;
    }
}

// Accepts an ASCII letter followed by ':' or '|', so both "C:" and "c|" match.
bool is_windows_drive_letter(std::string_view s) noexcept
{
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// Only the ':' form counts as normalized, which is the form end_path_segment stores.
bool is_normalized_windows_drive_letter(std::string_view s) noexcept
{
    return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) noexcept
{
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2)))
        return false;
    // The drive letter must be followed by the end or by '/', '\', '?' or '#'. So "c:/x" and "c:"
    // match, but "c:x" does not.
    return s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#';
}

// Class bits, so that one OR over the whole input gives a summary of what it contains.
constexpr std::uint8_t kNonAscii = 1;
constexpr std::uint8_t kTabOrNewline = 2;

constexpr std::array<std::uint8_t, 256> make_input_classes()
{
    std::array<std::uint8_t, 256> table{};
    // Bytes 0x80 to 0xFF are non-ASCII. Only when one is present does UTF-8 validation need to
    // run.
    for (unsigned b = 0x80; b < 0x100; ++b)
        table[b] = kNonAscii;
    table['\t'] = table['\n'] = table['\r'] = kTabOrNewline;
    return table;
}

constexpr std::array<std::uint8_t, 256> kInputClass = make_input_classes();

// Repairs ill-formed UTF-8, trims leading and trailing C0 controls and spaces (for a new URL
// only) and removes every tab and newline. Input that needs none of it is returned as it is.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage)
{
    // One table lookup per byte: the common input is ASCII with no tab or newline.
    unsigned classes = 0;
    for (const char ch : input)
        classes |= kInputClass[static_cast<unsigned char>(ch)];
    const bool tab_or_newline = (classes & kTabOrNewline) != 0;
    // The repaired text goes into `storage`, and `input` becomes a view of it.
    if ((classes & kNonAscii) != 0 && !utf8::is_valid_utf8(input)) {
        storage = utf8::replace_invalid_utf8(input);
        input = storage;
    }
    if (trim) {
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
            input.remove_prefix(1);
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
            input.remove_suffix(1);
    }
    if (tab_or_newline) {
        // The result is built in a separate string before being moved into `storage`, because
        // `input` may itself be a view of `storage` after UTF-8 repair.
        std::string cleaned;
        cleaned.reserve(input.size());
        for (const char ch : input) {
            if (ch != '\t' && ch != '\n' && ch != '\r')
                cleaned.push_back(ch);
        }
        storage = std::move(cleaned);
        input = storage;
    }
    // The result is a view of either the caller's input or `storage`, so `storage` must outlive
    // every use of it.
    return input;
}

}  // namespace

// m_override keeps the starting state so the Host state can later tell a Hostname override apart
// from a Host one. m_special starts from the scheme the URL already holds.
Parser::Parser(Url& url, const Url* base, std::string_view input, State state, bool has_override)
    : m_url(url),
      m_base(base),
      m_input(input),
      m_state(state),
      m_override(state),
      m_has_override(has_override),
      m_special(is_special_scheme(url.m_scheme))
{
}

std::expected<Url, UrlError> Parser::parse(std::string_view input, const Url* base)
{
    // `storage` is declared before the parser, so the prepared view stays valid for the whole run.
    std::string storage;
    const std::string_view prepared = prepare_input(input, true, storage);
    std::expected<Url, UrlError> result;
    // The parser writes straight into the Url held by `result`. On failure that value is replaced
    // by an error carrying the parser's reason.
    Parser parser(*result, base, prepared, State::SchemeStart, false);
    if (!parser.run())
        result = std::unexpected(UrlError{UrlErrorCode::InvalidUrl, parser.m_error});
    return result;  // one returned object, so it is built in place
}

bool Parser::parse_with_override(Url& url, std::string_view input, StateOverride state)
{
    // Maps each public override onto the private state where the run begins.
    State start = State::SchemeStart;
    switch (state) {
    case StateOverride::SchemeStart:
        start = State::SchemeStart;
        break;
    case StateOverride::Host:
        start = State::Host;
        break;
    case StateOverride::Hostname:
        start = State::Hostname;
        break;
    case StateOverride::Port:
        start = State::Port;
        break;
    case StateOverride::PathStart:
        start = State::PathStart;
        break;
    case StateOverride::OpaquePath:
        start = State::OpaquePath;
        break;
    case StateOverride::Query:
        start = State::Query;
        break;
    case StateOverride::Fragment:
        start = State::Fragment;
        break;
    }
    std::string storage;
    // Under an override the input is not trimmed, so leading and trailing spaces reach the state
    // machine.
    const std::string_view prepared = prepare_input(input, false, storage);
    Parser parser(url, nullptr, prepared, start, true);
    return parser.run();
}

void Parser::shorten_path()
{
    auto& path = m_url.m_path;
    // A file URL whose only segment is a normalized drive letter keeps it, so ".." cannot climb
    // above "C:". Shortening an empty path does nothing.
    if (m_url.m_scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
        return;
    if (!path.empty())
        path.pop_back();
}

// `slash` says whether a slash follows the segment. A "." or ".." that ends the path leaves one
// empty segment, so the path still ends in '/'. For example, "/a/b/.." becomes ["a", ""], which
// serialises as "/a/".
void Parser::end_path_segment(bool slash)
{
    auto& path = m_url.m_path;
    // Reserves room on the first segment, so short paths do not grow several times.
    if (path.capacity() == 0)
        path.reserve(4);
    const std::string_view segment = buffer();
    if (is_double_dot_segment(segment)) {
        shorten_path();
        if (!slash)
            path.emplace_back();
    } else if (is_single_dot_segment(segment)) {
        if (!slash)
            path.emplace_back();
    } else if (m_url.m_scheme == "file" && path.empty() && is_windows_drive_letter(segment)) {
        path.emplace_back(segment);
        path.back()[1] = ':';
    } else {
        // Every other segment gets a fresh string, percent-encoded with the Path set.
        path.emplace_back();
        append_percent_encoded(path.back(), segment, PercentEncodeSet::Path);
    }
    clear_buffer();
}

void Parser::take_run(std::uint16_t run_class, bool member)
{
    const char* data = m_input.data();
    const std::size_t n = m_input.size();
    // Scanning starts at the byte after the pointer and stops at the first byte whose class
    // membership differs, or at the end. The pointer is left on the last byte taken, so the loop's
    // increment lands on the stopping byte. For example, with "abc/d" in Path, 'a' is appended,
    // "bc" is taken, and the next iteration sees '/'.
    std::size_t i = static_cast<std::size_t>(m_pointer) + 1;
    while (i < n && ((kRunClasses[static_cast<unsigned char>(data[i])] & run_class) != 0) == member)
        ++i;
    const std::size_t taken = i - (static_cast<std::size_t>(m_pointer) + 1);
    m_pointer += static_cast<std::ptrdiff_t>(taken);
    m_buffer_length += taken;
}

// Each pass reads the byte at m_pointer (kEof past the end) and lets the current state act on it;
// then the pointer advances. A state that wants the same byte handled by another state steps the
// pointer back one first. Failure leaves its reason in m_error.
bool Parser::run()
{
    Url& url = m_url;
    const auto n = static_cast<std::ptrdiff_t>(m_input.size());
    while (true) {
        // Bytes are read as unsigned 0 to 255, so they never equal kEof.
        const int c = m_pointer < n ? static_cast<unsigned char>(m_input[m_pointer]) : kEof;
        switch (m_state) {
        case State::SchemeStart:
            if (is_ascii_alpha(c)) {
                append_to_buffer();
                m_state = State::Scheme;
            } else if (!m_has_override) {
                m_state = State::NoScheme;
                --m_pointer;
            } else {
                return fail("the scheme does not start with a letter");
            }
            break;

        case State::Scheme:
            if (is_scheme_byte(c)) {
                append_to_buffer();
                // With c already appended, the rest of the scheme is taken in one run up to ':' or
                // any other byte.
                take_run(kSchemeByte, true);
            } else if (c == ':') {
                // Under an override the new scheme is built in a local first. Each rejection below
                // then returns true with the URL left as it was.
                std::string scheme;
                if (m_has_override)
                    scheme.assign(buffer());
                else
                    url.m_scheme.assign(buffer());
                for (char& ch : m_has_override ? scheme : url.m_scheme)
                    ch = ascii_lower(ch);
                if (m_has_override) {
                    // A protocol change may not cross between special and non-special schemes,
                    // nor give a URL with credentials, a port or an empty host the "file" scheme.
                    if (m_special != is_special_scheme(scheme))
                        return true;
                    if ((url.includes_credentials() || url.m_port) && scheme == "file")
                        return true;
                    // Here url.m_scheme is still the old scheme. A current file URL with an empty
                    // host keeps its scheme.
                    if (url.m_scheme == "file" && url.m_host && url.m_host->empty())
                        return true;
                }
                if (m_has_override)
                    url.m_scheme = std::move(scheme);
                set_scheme_special();
                if (m_has_override) {
                    // After a protocol change, a stored port that equals the new scheme's default
                    // port is dropped.
                    if (url.m_port && url.m_port == default_port(url.m_scheme))
                        url.m_port.reset();
                    return true;
                }
                clear_buffer();
                // A special scheme that matches the base scheme may still be relative, as in
                // "http:foo". A non-special scheme with '/' next consumes that slash, so
                // PathOrAuthority sees the byte after it. Anything else starts an opaque path with
                // one empty segment to append to.
                if (url.m_scheme == "file") {
                    m_state = State::File;
                } else if (m_special && m_base && m_base->m_scheme == url.m_scheme) {
                    m_state = State::SpecialRelativeOrAuthority;
                } else if (m_special) {
                    m_state = State::SpecialAuthoritySlashes;
                } else if (next() == '/') {
                    m_state = State::PathOrAuthority;
                    ++m_pointer;
                } else {
                    url.m_opaque_path = true;
                    url.m_path.assign(1, std::string());
                    m_state = State::OpaquePath;
                }
            } else if (!m_has_override) {
                // This branch is also reached at kEof, so "abc" with no ':' is reparsed as
                // schemeless.
                clear_buffer();
                m_state = State::NoScheme;
                m_pointer = -1;  // start over from the first byte
            } else {
                return fail("invalid scheme");
            }
            break;

        case State::NoScheme:
            // A base with an opaque path accepts only input that begins with '#'. For example,
            // "#x" against "mailto:a" keeps the base path and query and sets a new fragment.
            if (!m_base || (m_base->m_opaque_path && c != '#'))
                return fail("no scheme, and no base URL that could supply one");
            if (m_base->m_opaque_path) {
                url.m_scheme = m_base->m_scheme;
                set_scheme_special();
                url.m_path = m_base->m_path;
                url.m_opaque_path = true;
                url.m_query = m_base->m_query;
                url.m_fragment.emplace();
                // The pointer is not stepped back, so the '#' is consumed here and the fragment
                // starts after it.
                m_state = State::Fragment;
            } else if (m_base->m_scheme != "file") {
                m_state = State::Relative;
                --m_pointer;
            } else {
                m_state = State::File;
                --m_pointer;
            }
            break;

        case State::SpecialRelativeOrAuthority:
            // "//" after a scheme that matches the base means an authority follows. Anything else,
            // as in "http:foo", is parsed relative to the base.
            if (c == '/' && next() == '/') {
                m_state = State::SpecialAuthorityIgnoreSlashes;
                ++m_pointer;
            } else {
                m_state = State::Relative;
                --m_pointer;
            }
            break;

        case State::PathOrAuthority:
            // This state is entered with the first '/' already consumed. A second '/' starts an
            // authority; otherwise Path reads this byte again.
            if (c == '/') {
                m_state = State::Authority;
            } else {
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::Relative:
            url.m_scheme = m_base->m_scheme;
            set_scheme_special();
            // A leading slash (or backslash, for special schemes) makes the path absolute.
            // Otherwise the base authority, path and query are all copied, but never its fragment.
            if (c == '/' || (m_special && c == '\\')) {
                m_state = State::RelativeSlash;
            } else {
                url.m_username = m_base->m_username;
                url.m_password = m_base->m_password;
                url.m_host = m_base->m_host;
                url.m_port = m_base->m_port;
                url.m_path = m_base->m_path;
                url.m_query = m_base->m_query;
                // '?' replaces the base query with an empty one, and '#' keeps the base query. At
                // kEof the copy stands as it is, so empty input yields the base without its
                // fragment.
                if (c == '?') {
                    url.m_query.emplace();
                    m_state = State::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    m_state = State::Fragment;
                } else if (c != kEof) {
                    url.m_query.reset();
                    shorten_path();
                    m_state = State::Path;
                    --m_pointer;
                }
            }
            break;

        case State::RelativeSlash:
            // A second slash means an authority follows. Otherwise the path is absolute on the
            // base host: for "/x", Path reads 'x' again into an empty path.
            if (m_special && (c == '/' || c == '\\')) {
                m_state = State::SpecialAuthorityIgnoreSlashes;
            } else if (c == '/') {
                m_state = State::Authority;
            } else {
                url.m_username = m_base->m_username;
                url.m_password = m_base->m_password;
                url.m_host = m_base->m_host;
                url.m_port = m_base->m_port;
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::SpecialAuthoritySlashes:
            // Consumes "//" when present. Otherwise the byte is read again, so "http:h" and
            // "http:/h" still reach the authority.
            m_state = State::SpecialAuthorityIgnoreSlashes;
            if (c == '/' && next() == '/')
                ++m_pointer;
            else
                --m_pointer;
            break;

        case State::SpecialAuthorityIgnoreSlashes:
            // Skips any number of '/' and '\'.
            if (c != '/' && c != '\\') {
                m_state = State::Authority;
                --m_pointer;
            }
            break;

        case State::Authority:
            // On each '@', the buffered text is credentials: the part before the first ':' goes to
            // the username and the rest to the password. Once a ':' has been seen, later parts all
            // go to the password. For example, "a:b@c@h" gives username "a", password "b%40c" and
            // host "h".
            if (c == '@') {
                // An earlier "@" belonged to the credentials after all.
                if (m_at_sign_seen)
                    (m_password_token_seen ? url.m_password : url.m_username).append("%40");
                m_at_sign_seen = true;
                std::string_view credentials = buffer();
                if (!m_password_token_seen) {
                    const std::size_t colon = credentials.find(':');
                    append_percent_encoded(url.m_username, credentials.substr(0, colon), PercentEncodeSet::Userinfo);
                    credentials = colon == std::string_view::npos ? std::string_view() : credentials.substr(colon + 1);
                    m_password_token_seen = colon != std::string_view::npos;
                }
                append_percent_encoded(url.m_password, credentials, PercentEncodeSet::Userinfo);
                clear_buffer();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) {
                // An '@' followed by no host, as in "a@/", fails.
                if (m_at_sign_seen && m_buffer_length == 0)
                    return fail("credentials without a host");
                // The pointer rewinds to one byte before the buffer, so after the loop's increment
                // Host reads the buffered host bytes from their start. For example, for "h/x" the
                // pointer at 1 goes to -1, then to 0.
                m_pointer -= static_cast<std::ptrdiff_t>(m_buffer_length) + 1;
                clear_buffer();
                m_state = State::Host;
            } else {
                append_to_buffer();
                // The run stops on '@' and on each authority end byte.
                take_run(m_special ? kSpecialAuthorityEnd : kAuthorityEnd, false);
            }
            break;

        case State::Host:
        case State::Hostname:
            // A file URL under an override reads this byte again in FileHost.
            if (m_has_override && url.m_scheme == "file") {
                --m_pointer;
                m_state = State::FileHost;
            } else if (c == ':' && !m_inside_brackets) {
                if (m_buffer_length == 0)
                    return fail("a port without a host");
                if (m_has_override && m_override == State::Hostname)
                    return fail("a hostname may not carry a port");
                std::string host;
                if (!detail::parse_host_into(buffer(), !m_special, host))
                    return fail("invalid host");
                url.m_host = std::move(host);
                clear_buffer();
                m_state = State::Port;
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) {
                --m_pointer;
                if (m_special && m_buffer_length == 0)
                    return fail("missing host");
                // An override may not empty the host of a URL that has credentials or a port.
                if (m_has_override && m_buffer_length == 0 && (url.includes_credentials() || url.m_port))
                    return fail("an empty host where there are credentials or a port");
                std::string host;
                if (!detail::parse_host_into(buffer(), !m_special, host))
                    return fail("invalid host");
                url.m_host = std::move(host);
                clear_buffer();
                m_state = State::PathStart;
                if (m_has_override)
                    return true;
            } else {
                // Only these two bytes switch the bracket flag. They stop every host run, so each
                // one is seen here.
                if (c == '[')
                    m_inside_brackets = true;
                else if (c == ']')
                    m_inside_brackets = false;
                append_to_buffer();
                take_run(m_special ? kSpecialHostEnd : kHostEnd, false);
            }
            break;

        case State::Port:
            if (is_ascii_digit(c)) {
                append_to_buffer();
            } else if (c == kEof || c == '/' || c == '?' || c == '#' || (m_special && c == '\\') || m_has_override) {
                if (m_buffer_length != 0) {
                    // The range is checked after each digit, so overflow is caught early: "65536"
                    // fails on its last digit. Leading zeros keep the value at 0, so "00080" is
                    // 80.
                    std::uint32_t port = 0;
                    for (const char digit : buffer()) {
                        port = port * 10 + static_cast<std::uint32_t>(digit - '0');
                        if (port > 0xFFFF)
                            return fail("port out of range");
                    }
                    const auto number = static_cast<std::uint16_t>(port);
                    // The scheme's default port is stored as no port.
                    if (default_port(url.m_scheme) == number)
                        url.m_port.reset();
                    else
                        url.m_port = number;
                    clear_buffer();
                    if (m_has_override)
                        return true;
                }
                // An empty port, as in "h:/", leaves the port as it was and goes on to the path;
                // under an override it fails.
                if (m_has_override)
                    return fail("invalid port");
                m_state = State::PathStart;
                --m_pointer;
            } else {
                return fail("invalid port");
            }
            break;

        case State::File:
            // m_special is set directly, since the scheme is known to be "file". The host starts
            // out empty.
            url.m_scheme = "file";
            m_special = true;
            url.m_host.emplace();
            if (c == '/' || c == '\\') {
                m_state = State::FileSlash;
            } else if (m_base && m_base->m_scheme == "file") {
                url.m_host = m_base->m_host;
                url.m_path = m_base->m_path;
                url.m_query = m_base->m_query;
                // '?' and '#' behave as in Relative.
                if (c == '?') {
                    url.m_query.emplace();
                    m_state = State::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    m_state = State::Fragment;
                } else if (c != kEof) {
                    // Any other byte drops the query. Input that begins with its own drive letter,
                    // such as "C:/x", clears the whole base path; otherwise only the last segment
                    // is dropped.
                    url.m_query.reset();
                    if (!starts_with_windows_drive_letter(m_input.substr(static_cast<std::size_t>(m_pointer))))
                        shorten_path();
                    else
                        url.m_path.clear();
                    m_state = State::Path;
                    --m_pointer;
                }
            } else {
                // With no file base, the path starts empty and Path reads this byte again.
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileSlash:
            if (c == '/' || c == '\\') {
                m_state = State::FileHost;
            } else {
                if (m_base && m_base->m_scheme == "file") {
                    url.m_host = m_base->m_host;
                    const std::string_view rest =
                        m_pointer < n ? m_input.substr(static_cast<std::size_t>(m_pointer)) : std::string_view();
                    if (!starts_with_windows_drive_letter(rest) && !m_base->m_path.empty() &&
                        is_normalized_windows_drive_letter(m_base->m_path[0]))
                        url.m_path.push_back(m_base->m_path[0]);
                }
                m_state = State::Path;
                --m_pointer;
            }
            break;

        case State::FileHost:
            // Bytes are buffered one per pass up to a delimiter, which the next state reads again.
            if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                --m_pointer;
                if (!m_has_override && is_windows_drive_letter(buffer())) {
                    // "file://c:/" is a drive letter, not a host: the buffer becomes the first
                    // path segment.
                    m_state = State::Path;
                } else if (m_buffer_length == 0) {
                    url.m_host.emplace();
                    if (m_has_override)
                        return true;
                    m_state = State::PathStart;
                } else {
                    std::string host;
                    if (!detail::parse_host_into(buffer(), false, host))
                        return fail("invalid host");
                    if (host == "localhost")
                        host.clear();
                    url.m_host = std::move(host);
                    if (m_has_override)
                        return true;
                    clear_buffer();
                    m_state = State::PathStart;
                }
            } else {
                append_to_buffer();
            }
            break;

        case State::PathStart:
            if (m_special) {
                m_state = State::Path;
                if (c != '/' && c != '\\')
                    --m_pointer;
            } else if (!m_has_override && c == '?') {
                url.m_query.emplace();
                m_state = State::Query;
            } else if (!m_has_override && c == '#') {
                url.m_fragment.emplace();
                m_state = State::Fragment;
            } else if (c != kEof) {
                m_state = State::Path;
                if (c != '/')
                    --m_pointer;
            } else if (m_has_override && !url.m_host) {
                url.m_path.emplace_back();
            }
            break;

        case State::Path:
            // Under an override, '?' and '#' stay in the segment. Both are in the Path encode set,
            // so they come out percent-encoded.
            if (c == kEof || c == '/' || (m_special && c == '\\') || (!m_has_override && (c == '?' || c == '#'))) {
                end_path_segment(c == '/' || (m_special && c == '\\'));
                if (c == '?') {
                    url.m_query.emplace();
                    m_state = State::Query;
                } else if (c == '#') {
                    url.m_fragment.emplace();
                    m_state = State::Fragment;
                }
            } else {
                append_to_buffer();
                if (m_has_override)
                    take_run(m_special ? kSpecialSegmentEndOverride : kSegmentEndOverride, false);
                else
                    take_run(m_special ? kSpecialSegmentEnd : kSegmentEnd, false);
            }
            break;

        case State::OpaquePath:
            // The single opaque segment is built byte by byte, and only C0 controls and non-ASCII
            // bytes are encoded. For example, "a ?q" gives the path "a%20".
            if (c == '?') {
                url.m_query.emplace();
                m_state = State::Query;
            } else if (c == '#') {
                url.m_fragment.emplace();
                m_state = State::Fragment;
            } else if (c == ' ') {
                // A space right before the query or fragment is encoded, so that the serialised
                // URL parses back to the same path.
                const int after = next();
                url.m_path[0].append(after == '?' || after == '#' ? "%20" : " ");
            } else if (c != kEof) {
                const char byte = static_cast<char>(c);
                append_percent_encoded(url.m_path[0], std::string_view(&byte, 1), PercentEncodeSet::C0Control);
            }
            break;

        case State::Query:
            // The whole query is encoded at once, and special schemes use the set that also
            // encodes '\''. Under an override '#' is query content, and only kEof ends the query.
            if ((!m_has_override && c == '#') || c == kEof) {
                append_percent_encoded(*url.m_query, buffer(),
                                       m_special ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
                clear_buffer();
                if (c == '#') {
                    url.m_fragment.emplace();
                    m_state = State::Fragment;
                }
            } else {
                append_to_buffer();
                // The range runs to the next '#' (or to the end). The pointer jumps to its last
                // byte. For example, in "?ab#f", c='a' at 1 gives an end of 3 and a length of 2;
                // the pointer moves to 'b', and the next pass sees '#'.
                const std::size_t end =
                    m_has_override ? m_input.size() : std::min(m_input.find('#', m_buffer_begin), m_input.size());
                const std::size_t length = end - m_buffer_begin;
                m_pointer += static_cast<std::ptrdiff_t>(length - m_buffer_length);
                m_buffer_length = length;
            }
            break;

        case State::Fragment:
            // The rest of the input is encoded in one call. The '#' was consumed by the state
            // before, so "#" alone leaves an empty fragment.
            if (c != kEof) {
                append_percent_encoded(*url.m_fragment, m_input.substr(static_cast<std::size_t>(m_pointer)),
                                       PercentEncodeSet::Fragment);
                // Jumping to the end makes the loop exit below without a kEof pass.
                m_pointer = n;
            }
            break;
        }
        // The pass at position n handles kEof. A state that steps back from there sends kEof to
        // its next state as well.
        if (m_pointer >= n)
            break;
        ++m_pointer;
    }
    return true;
}

}  // namespace vildra::url
