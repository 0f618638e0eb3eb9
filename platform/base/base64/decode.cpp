// Base64 decoding: a vector prefix where the processor has AVX2, table-driven groups, then the last group's checks.
#include "platform/base/base64/decode.hpp"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VILDRA_BASE64_AVX2 1
#endif

namespace vildra::base64 {

namespace {

constexpr std::uint8_t kNotSymbol = 0xFF;
constexpr char kPad = '=';

constexpr std::array<std::uint8_t, 256> make_symbol_values()
{
    std::array<std::uint8_t, 256> values{};
    values.fill(kNotSymbol);
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return values;
}

// The six-bit value of each symbol; kNotSymbol for every other byte, "=" included.
constexpr std::array<std::uint8_t, 256> kSymbolValues = make_symbol_values();

// One table per position in a group: the symbol's six bits already shifted into place within the
// group's 24 bits, so a group is four lookups and three ORs. Non-symbols set bits 24 to 31, which no
// valid group reaches, so one test of the OR finds any of them.
constexpr std::uint32_t kBadGroup = 0xFF000000u;

constexpr std::array<std::uint32_t, 256> make_shifted(unsigned shift)
{
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c)
        table[c] = kSymbolValues[c] == kNotSymbol ? kBadGroup : std::uint32_t{kSymbolValues[c]} << shift;
    return table;
}

constexpr std::array<std::uint32_t, 256> kShifted0 = make_shifted(18);
constexpr std::array<std::uint32_t, 256> kShifted1 = make_shifted(12);
constexpr std::array<std::uint32_t, 256> kShifted2 = make_shifted(6);
constexpr std::array<std::uint32_t, 256> kShifted3 = make_shifted(0);

inline std::uint32_t group_bits(const unsigned char* in)
{
    return kShifted0[in[0]] | kShifted1[in[1]] | kShifted2[in[2]] | kShifted3[in[3]];
}

DecodeError invalid_symbol(std::size_t offset, unsigned char c)
{
    return DecodeError{DecodeErrorCode::InvalidSymbol, c, offset};
}

// The first non-symbol among `count` characters from `offset`; called only when one is there.
DecodeError first_invalid_symbol(const unsigned char* text, std::size_t offset, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (kSymbolValues[text[offset + i]] == kNotSymbol)
            return invalid_symbol(offset + i, text[offset + i]);
    return invalid_symbol(offset, text[offset]);  // unreachable while the tables agree
}

inline void store_group(std::byte* out, std::uint32_t bits)
{
    out[0] = static_cast<std::byte>(bits >> 16);
    out[1] = static_cast<std::byte>(bits >> 8);
    out[2] = static_cast<std::byte>(bits);
}

// Six output bytes of two groups with one eight-byte store; the two bytes beyond are overwritten
// later or lie inside the reserved capacity (see the caller).
inline void store_two_groups(std::byte* out, std::uint32_t first, std::uint32_t second)
{
    std::uint64_t word = (std::uint64_t{first} << 40) | (std::uint64_t{second} << 16);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    std::memcpy(out, &word, sizeof word);
}

#if defined(VILDRA_BASE64_AVX2)
// Decodes blocks of 32 symbols from the front of `in[0, count)` and returns how many characters it
// consumed: it stops before the first block holding anything but a symbol, and before the last 48
// characters, because each block's 32-byte store runs 8 bytes past its 24 and must stay inside the
// capacity. The caller decodes and checks everything after that point, so errors are found there.
//
// Classification by nibbles: one shuffle of the low nibble and one of the high nibble give two
// bit sets whose AND is zero exactly for symbols; a third shuffle picks the offset that turns each
// symbol's byte into its six-bit value ("/" shares its high nibble with "+", hence the compare).
__attribute__((target("avx2"))) std::size_t decode_blocks_avx2(const unsigned char* in, std::size_t count,
                                                               std::byte* out)
{
    const __m256i low_classes = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                                 0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                                 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i high_classes = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10,
                                                  0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08,
                                                  0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                                             -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i slash = _mm256_set1_epi8(0x2F);
    // Six-bit values to 12-bit pairs to 24-bit groups, then the groups' three bytes packed in order.
    const __m256i pair_weights = _mm256_set1_epi32(0x01400140);
    const __m256i group_weights = _mm256_set1_epi32(0x00011000);
    const __m256i pack_lanes = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5,
                                                4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join_lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);

    std::size_t i = 0;
    std::size_t o = 0;
    for (; i + 48 <= count; i += 32, o += 24) {
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        // Masking with 0x2F clears bit 7 (which would make a shuffle yield zero); bit 5 is ignored
        // by the shuffles.
        const __m256i high_nibbles = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
        const __m256i low_nibbles = _mm256_and_si256(text, slash);
        const __m256i low = _mm256_shuffle_epi8(low_classes, low_nibbles);
        const __m256i high = _mm256_shuffle_epi8(high_classes, high_nibbles);
        if (!_mm256_testz_si256(low, high))
            break;
        const __m256i is_slash = _mm256_cmpeq_epi8(text, slash);
        const __m256i offset = _mm256_shuffle_epi8(offsets, _mm256_add_epi8(is_slash, high_nibbles));
        const __m256i values = _mm256_add_epi8(text, offset);
        const __m256i pairs = _mm256_maddubs_epi16(values, pair_weights);
        const __m256i groups = _mm256_madd_epi16(pairs, group_weights);
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, pack_lanes), join_lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), packed);
    }
    return i;
}
#endif

}  // namespace

std::string DecodeError::message() const
{
    switch (code) {
    case DecodeErrorCode::InvalidSymbol:
        return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(position) + ".";
    case DecodeErrorCode::InvalidLength:
        return "Invalid input length: " + std::to_string(position);
    case DecodeErrorCode::InvalidLastSymbol:
        return "Invalid last symbol " + std::to_string(symbol) + ", offset " + std::to_string(position) + ".";
    case DecodeErrorCode::InvalidPadding:
        return "Invalid padding";
    }
    return "Invalid padding";
}

[[nodiscard]] std::expected<std::size_t, DecodeError> decode_into(std::string_view text, std::span<std::byte> output)
{
    const std::size_t length = text.size();
    if (output.size() < decoded_capacity(length))
        std::abort();  // a caller's bug: writing on would overrun its buffer
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::byte* out = output.data();

    // A single character over after whole groups that is neither a symbol nor "=" (typically a
    // final line break) is named before anything else.
    const std::size_t remainder = length % 4;
    if (remainder == 1) {
        const unsigned char last = in[length - 1];
        if (last != kPad && kSymbolValues[last] == kNotSymbol)
            return std::unexpected(invalid_symbol(length - 1, last));
    }

    // Whole groups before the last group, which may hold padding and is checked on its own. An "="
    // here is not a symbol, so it is reported like any other stray character.
    const std::size_t body = length == 0 ? 0 : (remainder != 0 ? length - remainder : length - 4);
    std::size_t i = 0;
#if defined(VILDRA_BASE64_AVX2)
    if (__builtin_cpu_supports("avx2"))
        i = decode_blocks_avx2(in, body, out);
#endif
    std::size_t o = i / 4 * 3;
    // Four groups per round with one test for them all. Each eight-byte store ends at most two bytes
    // past its six, and the last group's three reserved bytes always follow, so it stays inside the
    // capacity.
    for (; i + 16 <= body; i += 16, o += 12) {
        const std::uint32_t g0 = group_bits(in + i);
        const std::uint32_t g1 = group_bits(in + i + 4);
        const std::uint32_t g2 = group_bits(in + i + 8);
        const std::uint32_t g3 = group_bits(in + i + 12);
        if (((g0 | g1 | g2 | g3) & kBadGroup) != 0)
            return std::unexpected(first_invalid_symbol(in, i, 16));
        store_two_groups(out + o, g0, g1);
        store_two_groups(out + o + 6, g2, g3);
    }
    for (; i < body; i += 4, o += 3) {
        const std::uint32_t bits = group_bits(in + i);
        if ((bits & kBadGroup) != 0)
            return std::unexpected(first_invalid_symbol(in, i, 4));
        store_group(out + o, bits);
    }

    // The last group: symbols, then only "=" after at least two symbols.
    std::uint32_t values[4] = {0, 0, 0, 0};
    std::size_t symbols = 0;
    std::size_t pads = 0;
    std::size_t first_pad = 0;
    unsigned char last_symbol = 0;
    for (std::size_t k = body; k < length; ++k) {
        const unsigned char c = in[k];
        if (c == kPad) {
            if (k - body < 2)
                return std::unexpected(invalid_symbol(k, c));
            if (pads == 0)
                first_pad = k;
            ++pads;
            continue;
        }
        if (pads > 0)
            return std::unexpected(invalid_symbol(first_pad, static_cast<unsigned char>(kPad)));
        if (kSymbolValues[c] == kNotSymbol)
            return std::unexpected(invalid_symbol(k, c));
        values[symbols++] = kSymbolValues[c];
        last_symbol = c;
    }
    if (length != 0 && symbols < 2)
        return std::unexpected(DecodeError{DecodeErrorCode::InvalidLength, 0, length});
    if ((symbols + pads) % 4 != 0)
        return std::unexpected(DecodeError{DecodeErrorCode::InvalidPadding, 0, 0});

    const std::uint32_t bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    const std::size_t tail_bytes = symbols * 6 / 8;
    const std::uint32_t unused_mask = (std::uint32_t{1} << (24 - 8 * tail_bytes)) - 1;
    if ((bits & unused_mask) != 0)
        return std::unexpected(DecodeError{DecodeErrorCode::InvalidLastSymbol, last_symbol, body + symbols - 1});
    for (std::size_t b = 0; b < tail_bytes; ++b)
        out[o++] = static_cast<std::byte>(bits >> (16 - 8 * b));
    return o;
}

[[nodiscard]] std::expected<std::vector<std::byte>, DecodeError> decode(std::string_view text)
{
    std::vector<std::byte> bytes(decoded_capacity(text.size()));
    auto written = decode_into(text, bytes);
    if (!written)
        return std::unexpected(written.error());
    bytes.resize(*written);
    return bytes;
}

}  // namespace vildra::base64
