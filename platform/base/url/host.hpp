// The URL host parser: domains through IDNA, IPv4, IPv6 and opaque hosts, each serialised.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vildra::url {

enum class HostErrorCode {
    ForbiddenCodePoint,  // a forbidden host or domain code point
    InvalidDomain,       // domain to ASCII failed (IDNA, or the result is empty)
    InvalidIpv4,         // ends in a number but is no IPv4 address
    InvalidIpv6,         // bracketed text that is no IPv6 address
};

struct HostError {
    HostErrorCode code = HostErrorCode::InvalidDomain;
    std::string detail;
};

// The host parser on UTF-8 `input`, returning the serialised host: dotted decimal for IPv4, the
// compressed form in brackets for IPv6, the ASCII domain, or for `is_opaque` (hosts of non-special
// schemes) the C0-control percent-encoded text. "" is accepted only as an opaque host.
[[nodiscard]] std::expected<std::string, HostError> parse_host(std::string_view input, bool is_opaque);

// Domain to ASCII: UTS #46 ToASCII with CheckBidi, CheckJoiners and nontransitional processing;
// with `be_strict` also CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength. Without it, the result
// must hold no forbidden domain code point. An ASCII domain with no "xn--" label is only lowered.
[[nodiscard]] std::expected<std::string, HostError> domain_to_ascii(std::string_view domain, bool be_strict = false);

namespace detail {
// Allocation-light forms of the two above, writing into `out` (left unspecified on failure).
[[nodiscard]] std::expected<void, HostErrorCode> parse_host_into(std::string_view input, bool is_opaque,
                                                                 std::string& out);
[[nodiscard]] std::expected<void, HostErrorCode> domain_to_ascii_into(std::string_view domain, bool be_strict,
                                                                      std::string& out);
}  // namespace detail

}  // namespace vildra::url
