// IPv4 and IPv6 host parsing and serialisation for the URL host parser.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vildra::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

// True when the last dot-separated label (ignoring one trailing empty label) is all digits or
// parses as an IPv4 number ("0x" + hexadecimal): such a domain must be an IPv4 address.
bool ends_in_a_number(std::string_view ascii_domain) noexcept;

// Up to four parts, each decimal, octal (leading "0") or hexadecimal ("0x"); fewer parts fill the
// low bytes from the last one. Nothing on failure.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) noexcept;

// The text between the brackets: eight 16-bit pieces, "::" compression, an embedded dotted IPv4.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) noexcept;

void append_ipv4(std::string& out, std::uint32_t address);
// Lower-case hexadecimal pieces, the first longest run of two or more zero pieces written "::";
// no brackets.
void append_ipv6(std::string& out, const Ipv6Address& address);

}  // namespace vildra::url
