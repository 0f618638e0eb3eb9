// IPv4 numbers in every numeric form and IPv6 with compression, parsed and serialised.
#include "platform/base/url/ip_address.hpp"

#include <cstddef>

namespace vildra::url {

namespace {

// Both letter cases are accepted, and any digit not below `radix` is rejected: '8' fails in radix
// 8 and 'a' fails in radix 10.
int digit_value(char ch, unsigned radix) noexcept
{
    int value = -1;
    if (ch >= '0' && ch <= '9')
        value = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
        value = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
        value = ch - 'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < radix ? value : -1;
}

// One IPv4 part. Values past 2^32 are clamped (any of them fails later), so long digit runs
// cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) noexcept
{
    // An empty part fails, so "1..2" and a leading dot are rejected.
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    // The prefix is removed before the digits are read. "0x" alone leaves nothing and parses as 0,
    // "0" alone stays decimal 0, and "09" becomes octal "9", which fails.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    // 2^33 is past every 32-bit address, so a clamped value still fails the later range tests.
    // Because value never exceeds 2^33 here, value * 16 + 15 stays well inside 64 bits.
    constexpr std::uint64_t kClamp = std::uint64_t{1} << 33;
    for (const char ch : input) {
        const int digit = digit_value(ch, radix);
        if (digit < 0)
            return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        if (value > kClamp)
            value = kClamp;
    }
    return value;
}

bool is_digit(char ch) noexcept { return ch >= '0' && ch <= '9'; }

}  // namespace

// "example.com." drops its dot and ends in "com", which fails as decimal, so the result is false.
// "a.0x" ends in the valid number 0, so it is true. "1.09" is all digits and gives true, leaving
// parse_ipv4 to reject it.
bool ends_in_a_number(std::string_view ascii_domain) noexcept
{
    std::string_view rest = ascii_domain;
    if (!rest.empty() && rest.back() == '.') {
        if (rest.size() == 1)
            return false;  // a single empty label
        rest.remove_suffix(1);
    }
    const std::size_t dot = rest.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
    if (last.empty())
        return false;
    bool all_digits = true;
    for (const char ch : last)
        all_digits = all_digits && is_digit(ch);
    if (all_digits)
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) noexcept
{
    std::array<std::uint64_t, 4> numbers{};
    std::size_t count = 0;
    std::string_view rest = input;
    // A lone "." keeps its dot and splits into empty parts, the first of which fails.
    if (!rest.empty() && rest.back() == '.' && rest.size() > 1)
        rest.remove_suffix(1);  // one trailing dot is allowed
    while (true) {
        const std::size_t dot = rest.find('.');
        const std::string_view part = rest.substr(0, dot);
        if (count == numbers.size())
            return std::nullopt;  // more than four parts
        const auto number = parse_ipv4_number(part);
        if (!number)
            return std::nullopt;
        numbers[count++] = *number;
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // The loop runs at least once, so count is one to four, and the last part fills the remaining
    // 5 - count bytes. "192.168.1" gives 192 << 24 plus 168 << 16 plus 1.
    const std::uint64_t last = numbers[count - 1];
    if (last >= (std::uint64_t{1} << (8 * (5 - count))))
        return std::nullopt;
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < count; ++i)
        address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

// `compress` holds the piece index where "::" stands. Pieces after it are written in sequence and
// moved to the end once all the text is read.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) noexcept
{
    Ipv6Address address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    const std::size_t n = input.size();
    auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };

    // A leading colon must begin "::". Piece 0 is left zero and compression starts at index 1.
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        ++piece_index;
        compress = piece_index;
    }
    while (at(p) != -1) {
        if (piece_index == 8)
            return std::nullopt;
        if (at(p) == ':') {
            if (compress)
                return std::nullopt;
            ++p;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits form a piece. A fifth digit is left at `p` and rejected below as
        // an unexpected character.
        while (length < 4 && at(p) != -1 && digit_value(input[p], 16) >= 0) {
            value = value * 16 + static_cast<unsigned>(digit_value(input[p], 16));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0)
                return std::nullopt;
            p -= length;
            if (piece_index > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4)
                        ++p;
                    else
                        return std::nullopt;
                }
                if (at(p) == -1 || !is_digit(input[p]))
                    return std::nullopt;
                while (at(p) != -1 && is_digit(input[p])) {
                    const int number = input[p] - '0';
                    if (ipv4_piece == -1)
                        ipv4_piece = number;
                    else if (ipv4_piece == 0)
                        return std::nullopt;  // no leading zeros
                    else
                        ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece_index;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        // A colon must be followed by more text, so "1:" fails. A second colon is left for the
        // loop to treat as "::".
        if (at(p) == ':') {
            ++p;
            if (at(p) == -1)
                return std::nullopt;
        } else if (at(p) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // The pieces after `compress` are moved to the end, last first. For "::1", compress is 1 and
    // the 1 sits in piece 1, so one swap moves it to piece 7.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

void append_ipv4(std::string& out, std::uint32_t address)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned byte = (address >> shift) & 0xFF;
        if (byte >= 100)
            out.push_back(static_cast<char>('0' + byte / 100));
        if (byte >= 10)
            out.push_back(static_cast<char>('0' + byte / 10 % 10));
        out.push_back(static_cast<char>('0' + byte % 10));
        if (shift != 0)
            out.push_back('.');
    }
}

void append_ipv6(std::string& out, const Ipv6Address& address)
{
    // The first longest run of at least two zero pieces is the one written as "::".
    std::size_t best_start = 8;
    // Starting at 1 lets only runs of two or more win, and the strict comparison keeps the first
    // of equal runs. best_start stays 8, a value the writing loop never reaches, when no such run
    // exists.
    std::size_t best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0)
            continue;
        ignore0 = false;
        // The piece before the run has already written its ':', so only a run at index 0 needs
        // both colons. `ignore0` then skips the rest of the run. [1,0,0,0,0,0,0,1] gives "1::1".
        if (i == best_start) {
            out.append(i == 0 ? "::" : ":");
            ignore0 = true;
            continue;
        }
        const unsigned piece = address[i];
        bool started = false;
        // Leading zero nibbles are dropped, but the last nibble is always written, so a zero piece
        // outside the run shows as "0".
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned nibble = (piece >> shift) & 0xF;
            if (nibble != 0 || started || shift == 0) {
                out.push_back(kHex[nibble]);
                started = true;
            }
        }
        if (i != 7)
            out.push_back(':');
    }
}

}  // namespace vildra::url
