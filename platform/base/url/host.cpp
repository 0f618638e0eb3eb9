// The host parser: brackets to IPv6, non-special hosts to opaque hosts, the rest through domain
// to ASCII and, when the domain ends in a number, IPv4.
#include "platform/base/url/host.hpp"

#include "platform/base/url/forbidden_code_points.hpp"
#include "platform/base/url/ip_address.hpp"
#include "platform/base/url/percent_encode.hpp"
#include "platform/base/utf8/utf8.hpp"

namespace vildra::url {

namespace detail {

// Bracketed input is tried first, so "[...]" is read as IPv6 whether or not the host is opaque.
// Opaque hosts are only screened for forbidden host code points and then percent-encoded. Every
// other host goes through lenient domain to ASCII, then through IPv4 when its last label is
// numeric. `out` is cleared first, so a caller may reuse one buffer across calls.
[[nodiscard]] std::expected<void, HostErrorCode> parse_host_into(std::string_view input, bool is_opaque,
                                                                 std::string& out)
{
    out.clear();
    if (!input.empty() && input.front() == '[') {
        // A lone "[" has "[" at both ends, hence the size test. "[]" passes it and reaches
        // parse_ipv6 with empty text, which fails for having fewer than eight pieces.
        if (input.size() < 2 || input.back() != ']')
            return std::unexpected(HostErrorCode::InvalidIpv6);
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return std::unexpected(HostErrorCode::InvalidIpv6);
        out.push_back('[');
        append_ipv6(out, *address);
        out.push_back(']');
        return {};
    }
    if (is_opaque) {
        for (const char ch : input) {
            if (is_forbidden_host_code_point(static_cast<unsigned char>(ch)))
                return std::unexpected(HostErrorCode::ForbiddenCodePoint);
        }
        append_percent_encoded(out, input, PercentEncodeSet::C0Control);
        return {};
    }

    // Percent-decoded bytes may be ill-formed UTF-8; decoding them turns those into U+FFFD, which
    // domain to ASCII then refuses.
    std::string decoded;
    // `domain` may view `decoded`, so `decoded` must stay alive until domain to ASCII has run.
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
        decoded = percent_decode(input);
        if (!utf8::is_valid_utf8(decoded))
            decoded = utf8::replace_invalid_utf8(decoded);
        domain = decoded;
    }
    auto ascii = domain_to_ascii_into(domain, false, out);
    if (!ascii)
        return ascii;
    if (ends_in_a_number(out)) {
        const auto address = parse_ipv4(out);
        if (!address)
            return std::unexpected(HostErrorCode::InvalidIpv4);
        out.clear();
        append_ipv4(out, *address);
    }
    return {};
}

}  // namespace detail

namespace {

// The closing return covers values outside the four named codes.
std::string_view describe(HostErrorCode code)
{
    switch (code) {
    case HostErrorCode::ForbiddenCodePoint:
        return "the host holds a forbidden code point";
    case HostErrorCode::InvalidDomain:
        return "the domain does not convert to ASCII";
    case HostErrorCode::InvalidIpv4:
        return "the host ends in a number but is no IPv4 address";
    case HostErrorCode::InvalidIpv6:
        return "invalid IPv6 address";
    }
    return "invalid host";
}

}  // namespace

[[nodiscard]] std::expected<std::string, HostError> parse_host(std::string_view input, bool is_opaque)
{
    // `text` stays empty for valid UTF-8, so no copy is made. Ill-formed bytes are replaced before
    // the parser sees them.
    std::string text = utf8::is_valid_utf8(input) ? std::string() : utf8::replace_invalid_utf8(input);
    const std::string_view valid = text.empty() ? input : std::string_view(text);
    std::string out;
    const auto result = detail::parse_host_into(valid, is_opaque, out);
    if (!result)
        return std::unexpected(HostError{result.error(), std::string(describe(result.error()))});
    return out;
}

[[nodiscard]] std::expected<std::string, HostError> domain_to_ascii(std::string_view domain, bool be_strict)
{
    std::string text = utf8::is_valid_utf8(domain) ? std::string() : utf8::replace_invalid_utf8(domain);
    const std::string_view valid = text.empty() ? domain : std::string_view(text);
    std::string out;
    const auto result = detail::domain_to_ascii_into(valid, be_strict, out);
    if (!result)
        return std::unexpected(HostError{result.error(), std::string(describe(result.error()))});
    return out;
}

}  // namespace vildra::url
