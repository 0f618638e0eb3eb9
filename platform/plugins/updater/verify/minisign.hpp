// Verification of a downloaded update package against a minisign signature and public key.
//
// Both texts are what the manifest and the configuration carry: standard base64 (padding required and
// canonical) of the UTF-8 text of the .minisig signature file and of the .pub public-key file.
//
// The key file's second line is base64 of 42 bytes: algorithm "Ed" or "ED", key id (8), Ed25519 public
// key (32). The signature file's lines end in a line feed (a carriage return before it is dropped):
// line 1 an untrusted comment (not checked); line 2 base64 of 74 bytes: algorithm (2), key id (8),
// Ed25519 signature (64), where "Ed" signs the data itself and "ED" its BLAKE2b-512 digest; line 3
// "trusted comment: " and the trusted comment; line 4 base64 of the 64-byte global signature over the
// 64 signature bytes followed by the trusted comment. Verification succeeds only when the key ids are
// equal and both signatures verify with the key.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vildra::updater {

enum class VerifyErrorCode {
    SignatureNotDecodable,  // the signature text is not canonical base64, or its bytes are not UTF-8
    KeyNotDecodable,        // the public-key text is not canonical base64, or its bytes are not UTF-8
    InvalidEncoding,        // a line missing or malformed, a wrong byte count, no "trusted comment: "
    UnexpectedAlgorithm,    // the signature's algorithm is neither "Ed" nor "ED"
    UnsupportedAlgorithm,   // the public key's algorithm is neither "Ed" nor "ED"
    KeyMismatch,            // the signature's key id differs from the key's
    VerificationFailed,     // the signature or the global signature does not verify
};

struct VerifyError {
    VerifyErrorCode code = VerifyErrorCode::VerificationFailed;
    std::string message;  // for instance "The signature verification failed"
};

// Succeeds when `signature_text` is a valid signature of `data` by the key in `public_key_text`.
// Thread-safe; allocates only small buffers (the data is hashed or verified in place).
[[nodiscard]] std::expected<void, VerifyError> verify_minisign(std::span<const std::uint8_t> data,
                                                               std::string_view signature_text,
                                                               std::string_view public_key_text);

}  // namespace vildra::updater
