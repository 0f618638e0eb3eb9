// Decodes minisign key and signature texts and checks both Ed25519 signatures with libsodium.
#include "platform/plugins/updater/verify/minisign.hpp"

#include "platform/base/base64/decode.hpp"
#include "platform/base/utf8/utf8.hpp"

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace vildra::updater {

namespace {

// Each key and signature line begins with two algorithm bytes, then this many key id bytes.
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kPublicKeyBytes = crypto_sign_PUBLICKEYBYTES;             // 32
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;                      // 64
// For example, 2 algorithm bytes + 8 key id bytes + 32 key bytes = 42 decoded bytes on the key
// file's second line.
constexpr std::size_t kKeyLineBytes = 2 + kKeyIdBytes + kPublicKeyBytes;        // 42
// Likewise 2 + 8 + 64 = 74 decoded bytes on the signature file's second line.
constexpr std::size_t kSignatureLineBytes = 2 + kKeyIdBytes + kSignatureBytes;  // 74
constexpr std::size_t kDigestBytes = crypto_generichash_BYTES_MAX;              // 64: BLAKE2b-512
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kUnsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kKeyMismatch = "The signature was created with a different key than the one provided";
constexpr std::string_view kVerificationFailed = "The signature verification failed";

static_assert(kDigestBytes == 64);

// Plain ("Ed") signs the data itself; Prehashed ("ED") signs its 64-byte BLAKE2b digest.
enum class Algorithm { Plain, Prehashed };

struct PublicKey {
    std::array<std::uint8_t, kKeyIdBytes> key_id{};
    std::array<std::uint8_t, kPublicKeyBytes> key{};
};

// The default algorithm is always replaced by the one parse_signature reads from the file.
struct Signature {
    Algorithm algorithm = Algorithm::Prehashed;
    std::array<std::uint8_t, kKeyIdBytes> key_id{};
    std::array<std::uint8_t, kSignatureBytes> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

std::unexpected<VerifyError> fail(VerifyErrorCode code, std::string_view message)
{
    return std::unexpected(VerifyError{code, std::string(message)});
}

// What stands for a file's text: its role names which text could not be read.
enum class Text { Signature, PublicKey };

// The outer layer of both texts: canonical base64 whose bytes must be UTF-8 text.
[[nodiscard]] std::expected<std::string, VerifyError> decode_file_text(std::string_view text, Text role)
{
    // The same decoding path serves both texts; only the error code and the lead of the message
    // depend on the role.
    const auto code =
        role == Text::Signature ? VerifyErrorCode::SignatureNotDecodable : VerifyErrorCode::KeyNotDecodable;
    const std::string_view lead =
        role == Text::Signature
            ? "The signature could not be decoded; it must be the contents of the signature file, as a string: "
            : "The public key could not be decoded; it must be the contents of the public key file, as a string: ";

    // Base64 failures keep the decoder's own message after the lead, so the caller learns what was
    // wrong with the text.
    auto bytes = base64::decode(text);
    if (!bytes)
        return fail(code, std::string(lead) + bytes.error().message());
    // The decoded bytes are copied into a string so that lines can be cut out of it as views.
    std::string decoded(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!utf8::is_valid_utf8(decoded))
        return fail(code, std::string(lead) + "the decoded bytes are not UTF-8 text.");
    return decoded;
}

// Line `index` (from 0) of `text`, lines ending in a line feed with one carriage return before it
// dropped; the last line needs no line feed. Nothing when the text has fewer lines.
std::optional<std::string_view> line_at(std::string_view text, std::size_t index)
{
    // Walks line by line from the start; for "a\r\nb", index 0 gives "a" and index 1 gives "b",
    // while for "a\n" index 1 gives nothing because the text ends right after the line feed.
    std::size_t start = 0;
    for (std::size_t i = 0;; ++i) {
        if (start >= text.size())
            return std::nullopt;
        const std::size_t end = text.find('\n', start);
        std::string_view line = end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
        // Only one carriage return is dropped, and only from the line that is returned.
        if (i == index) {
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            return line;
        }
        if (end == std::string_view::npos)
            return std::nullopt;
        start = end + 1;
    }
}

// A minisign line: standard base64 of exactly `size` bytes.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_line(std::optional<std::string_view> line)
{
    if (!line)
        return std::nullopt;
    auto bytes = base64::decode(*line);
    // A line that decodes to any other length is rejected the same way as a missing line.
    if (!bytes || bytes->size() != N)
        return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), bytes->data(), N);
    return out;
}

// A key or signature file's text and its second line, the one both kinds of file begin with.
template <std::size_t N>
struct DecodedFile {
    std::string text;
    std::array<std::uint8_t, N> line{};
};

// Line index 1 is the second line; the first, the untrusted comment, is never read.
template <std::size_t N>
[[nodiscard]] std::expected<DecodedFile<N>, VerifyError> decode_file(std::string_view file_text, Text role)
{
    auto text = decode_file_text(file_text, role);
    if (!text)
        return std::unexpected(text.error());
    // Both kinds of file keep their algorithm, key id and payload on this line, so it is decoded
    // here once for either.
    const auto line = decode_line<N>(line_at(*text, 1));
    if (!line)
        return fail(VerifyErrorCode::InvalidEncoding, kInvalidEncoding);
    return DecodedFile<N>{std::move(*text), *line};
}

std::optional<Algorithm> algorithm_of(std::uint8_t first, std::uint8_t second)
{
    if (first != 'E')
        return std::nullopt;
    if (second == 'd')
        return Algorithm::Plain;
    if (second == 'D')
        return Algorithm::Prehashed;
    return std::nullopt;
}

[[nodiscard]] std::expected<PublicKey, VerifyError> parse_public_key(std::string_view public_key_text)
{
    auto file = decode_file<kKeyLineBytes>(public_key_text, Text::PublicKey);
    if (!file)
        return std::unexpected(file.error());
    const auto& line = file->line;
    // The key's algorithm only has to be one of the two known ones; it is not stored, and the
    // signature's own algorithm decides hashing later.
    if (!algorithm_of(line[0], line[1]))
        return fail(VerifyErrorCode::UnsupportedAlgorithm, kUnsupportedAlgorithm);
    PublicKey key;
    std::memcpy(key.key_id.data(), line.data() + 2, kKeyIdBytes);
    std::memcpy(key.key.data(), line.data() + 2 + kKeyIdBytes, kPublicKeyBytes);
    return key;
}

[[nodiscard]] std::expected<Signature, VerifyError> parse_signature(std::string_view signature_text)
{
    auto file = decode_file<kSignatureLineBytes>(signature_text, Text::Signature);
    if (!file)
        return std::unexpected(file.error());
    const std::string& text = file->text;
    const auto& line = file->line;
    const auto algorithm = algorithm_of(line[0], line[1]);
    if (!algorithm)
        return fail(VerifyErrorCode::UnexpectedAlgorithm, kUnexpectedAlgorithm);
    // Line index 2 must start with the trusted comment prefix; a line that merely contains it
    // elsewhere is rejected.
    const auto comment_line = line_at(text, 2);
    if (!comment_line || !comment_line->starts_with(kTrustedCommentPrefix))
        return fail(VerifyErrorCode::InvalidEncoding, kInvalidEncoding);
    // Line index 3 must decode to exactly the 64 global signature bytes; lines after it are
    // ignored.
    const auto global = decode_line<kSignatureBytes>(line_at(text, 3));
    if (!global)
        return fail(VerifyErrorCode::InvalidEncoding, kInvalidEncoding);

    Signature signature;
    signature.algorithm = *algorithm;
    std::memcpy(signature.key_id.data(), line.data() + 2, kKeyIdBytes);
    std::memcpy(signature.signature.data(), line.data() + 2 + kKeyIdBytes, kSignatureBytes);
    // The stored comment excludes the prefix and any carriage return, and it is what the global
    // signature covers.
    signature.trusted_comment = std::string(comment_line->substr(kTrustedCommentPrefix.size()));
    signature.global_signature = *global;
    return signature;
}

bool sodium_ready()
{
    // sodium_init is idempotent and thread-safe; the static only spares the repeated call.
    static const bool ready = sodium_init() >= 0;
    // A failed initialisation is remembered too, so every later call also reports false.
    return ready;
}

}  // namespace

[[nodiscard]] std::expected<void, VerifyError> verify_minisign(std::span<const std::uint8_t> data,
                                                               std::string_view signature_text,
                                                               std::string_view public_key_text)
{
    auto key = parse_public_key(public_key_text);
    if (!key)
        return std::unexpected(key.error());
    auto signature = parse_signature(signature_text);
    if (!signature)
        return std::unexpected(signature.error());
    // Comparing key ids first gives a distinct KeyMismatch error before any cryptographic work is
    // done.
    if (key->key_id != signature->key_id)
        return fail(VerifyErrorCode::KeyMismatch, kKeyMismatch);
    // A library that cannot be initialised is reported as a failed verification, never as a
    // success.
    if (!sodium_ready())
        return fail(VerifyErrorCode::VerificationFailed, kVerificationFailed);

    // libsodium wants a valid pointer even for no bytes.
    static constexpr std::uint8_t kNoBytes = 0;
    const std::uint8_t* bytes = data.empty() ? &kNoBytes : data.data();

    std::array<std::uint8_t, kDigestBytes> digest{};
    const std::uint8_t* message = bytes;
    unsigned long long message_size = data.size();
    // With Prehashed, the whole data is hashed once and the 64-byte digest replaces it as the
    // signed message.
    if (signature->algorithm == Algorithm::Prehashed) {
        crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
        message = digest.data();
        message_size = digest.size();
    }
    if (crypto_sign_verify_detached(signature->signature.data(), message, message_size, key->key.data()) != 0)
        return fail(VerifyErrorCode::VerificationFailed, kVerificationFailed);

    // The global message is the 64 signature bytes followed by the comment's bytes; a 10-byte
    // comment gives 74 bytes.
    std::vector<std::uint8_t> global_message(signature->signature.begin(), signature->signature.end());
    global_message.insert(global_message.end(), signature->trusted_comment.begin(), signature->trusted_comment.end());
    if (crypto_sign_verify_detached(signature->global_signature.data(), global_message.data(), global_message.size(),
                                    key->key.data()) != 0)
        return fail(VerifyErrorCode::VerificationFailed, kVerificationFailed);
    // Success requires the key ids to match and both the data signature and the global signature
    // to verify.
    return {};
}

}  // namespace vildra::updater
