// Tests of minisign verification against key pairs and signatures made by the minisign tool itself.
#include "platform/plugins/updater/verify/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.hpp"

namespace fs = std::filesystem;
using vildra::updater::verify_minisign;
using vildra::updater::VerifyErrorCode;

namespace {

std::string base64_encode(std::string_view bytes)
{
    // sodium_base64_encoded_len counts the terminating NUL that sodium_bin2base64 writes, so the
    // string is sized one past the text and trimmed below. With empty input the buffer is a lone
    // NUL and the result is empty.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::string base64_decode(std::string_view text)
{
    // Base64 decodes to fewer bytes than its text, so the text's length is enough room; size then
    // receives the real count.
    std::string out(text.size(), '\0');
    std::size_t size = 0;
    // Passing nullptr for the characters to ignore makes any line feed, CR or blank a decoding
    // failure. A failure is recorded against the test, but the function still returns, so the
    // caller carries on with whatever size reports.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &size, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        ADD_FAILURE() << "test data is not base64: " << text;
    out.resize(size);
    return out;
}

// Binary mode keeps every byte as stored, which the signature and key checks depend on.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// std::getline drops each '\n' but keeps any '\r'. A last line without a line feed is still
// returned, and a final line feed adds no empty line, so "a\nb\n" and "a\nb" both give {"a", "b"}.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every line, the last included, gets a line feed, so rebuilt text always ends in one even when
// the source did not.
std::string join_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The file text with line `index` passed through `edit`.
template <typename Edit>
std::string edit_line(const std::string& text, std::size_t index, Edit edit)
{
    auto lines = split_lines(text);
    // at() throws std::out_of_range for an index past the last line instead of writing beyond the
    // vector.
    edit(lines.at(index));
    return join_lines(lines);
}

// The file text with the bytes that line `index` encodes passed through `edit`.
template <typename Edit>
std::string edit_line_bytes(const std::string& text, std::size_t index, Edit edit)
{
    // The line is decoded, edited as raw bytes and encoded again, so it stays well-formed base64
    // and only the bytes it carries change. The line must hold no CR, since base64_decode accepts
    // no other characters.
    return edit_line(text, index, [&](std::string& line) {
        std::string bytes = base64_decode(line);
        edit(bytes);
        line = base64_encode(bytes);
    });
}

// For a signature file, keep_lines(text, 3) drops the global signature line and keep_lines(text,
// 2) also drops the trusted comment. A count above the number of lines would pad with empty lines.
std::string keep_lines(const std::string& text, std::size_t count)
{
    auto lines = split_lines(text);
    lines.resize(count);
    return join_lines(lines);
}

// Puts a CR before each line feed, so "a\nb\n" becomes "a\r\nb\r\n". Existing CRs are not looked
// for.
std::string to_crlf(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// Key pairs and signatures made once for the whole suite by the minisign tool.
class MinisignTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; a failing ASSERT here returns from this function
    // only. sodium_init gives 0 on its first call and 1 when libsodium is already initialised, and
    // both pass.
    static void SetUpTestSuite()
    {
        ASSERT_GE(sodium_init(), 0);
        // The folder must exist before run() and file(), which dereference s_folder.
        s_folder.emplace("minisign-test");

        // A fixed-seed linear congruential generator fills 200,000 bytes that are the same on
        // every run. Each byte is the top eight bits of the 32-bit state, which wraps modulo 2^32.
        s_package.resize(200'000);
        std::uint32_t state = 12345;
        for (auto& byte : s_package) {
            state = state * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(state >> 24);
        }
        write_file(*s_folder / "package.tar.gz", as_text(s_package));
        write_file(*s_folder / "empty", "");

        // -W makes keys without a password, so the signing commands below need no input; run()
        // also gives them /dev/null as stdin.
        ASSERT_TRUE(run("minisign -G -W -p a.pub -s a.key"));
        ASSERT_TRUE(run("minisign -G -W -p b.pub -s b.key"));
        // hashed.sig is the prehashed signature ("ED" in the cases below) and legacy.sig, made
        // with -l, the plain one ("Ed"). Both cover the same package, with key a and the same
        // trusted comment.
        ASSERT_TRUE(run("minisign -S -s a.key -m package.tar.gz -x hashed.sig -t 'release 1.2.3'"));
        ASSERT_TRUE(run("minisign -S -l -s a.key -m package.tar.gz -x legacy.sig -t 'release 1.2.3'"));
        // Made with key b and no -t, so only b.pub should accept it.
        ASSERT_TRUE(run("minisign -S -s b.key -m package.tar.gz -x other.sig"));
        // Signatures of a zero-byte file, one for each algorithm.
        ASSERT_TRUE(run("minisign -S -s a.key -m empty -x empty.sig"));
        ASSERT_TRUE(run("minisign -S -l -s a.key -m empty -x empty-legacy.sig"));
    }

    // Destroys the TempFolder after the suite's last test.
    static void TearDownTestSuite() { s_folder.reset(); }

    // Runs the command inside the suite folder with all output discarded. Any nonzero status from
    // std::system, a missing tool included, records a failure and returns false, so the caller's
    // ASSERT_TRUE ends the setup.
    static bool run(const std::string& command)
    {
        const std::string line = "cd '" + s_folder->text() + "' && " + command + " </dev/null >/dev/null 2>&1";
        const int status = std::system(line.c_str());
        if (status != 0)
            ADD_FAILURE() << "failed (is minisign installed?): " << command;
        return status == 0;
    }

    // Copies each byte into a char, keeping the length.
    static std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

    // A file of the suite's folder as its raw text.
    static std::string file(std::string_view name) { return read_file(*s_folder / name); }

    // The optional lets the folder be made in SetUpTestSuite and destroyed in TearDownTestSuite
    // rather than at static construction.
    static inline std::optional<vildra::testing::TempFolder> s_folder;
    static inline std::vector<std::uint8_t> s_package;
};

// Each case here must verify.
TEST_F(MinisignTest, AcceptsGenuineSignatures)
{
    // Outlives the cases array, which points at it.
    const std::vector<std::uint8_t> empty;
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* data;
        std::string signature_file;
        std::string key_file;
    };
    // The variants cover CR LF in either file, a dropped final line feed (substr removes the last
    // byte), both algorithms, a second key pair, an empty package, and a rewritten first line that
    // must not affect the outcome.
    const Case cases[] = {
        {"prehashed ED", &s_package, file("hashed.sig"), file("a.pub")},
        {"legacy Ed", &s_package, file("legacy.sig"), file("a.pub")},
        {"signature with CR LF line ends", &s_package, to_crlf(file("hashed.sig")), file("a.pub")},
        {"legacy with CR LF line ends", &s_package, to_crlf(file("legacy.sig")), file("a.pub")},
        {"key with CR LF line ends", &s_package, file("hashed.sig"), to_crlf(file("a.pub"))},
        {"last line without line feed", &s_package, file("hashed.sig").substr(0, file("hashed.sig").size() - 1),
         file("a.pub")},
        {"another key's own signature", &s_package, file("other.sig"), file("b.pub")},
        {"empty package, ED", &empty, file("empty.sig"), file("a.pub")},
        {"empty package, Ed", &empty, file("empty-legacy.sig"), file("a.pub")},
        {"untrusted comment in any text", &s_package,
         edit_line(file("hashed.sig"), 0, [](std::string& l) { l = "anything at all: \xc3\xa9"; }), file("a.pub")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file's whole text, line ends included, is base64-encoded as one string, the form
        // the verifier takes.
        const auto result = verify_minisign(*c.data, base64_encode(c.signature_file), base64_encode(c.key_file));
        // error() is read only when there is no value.
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    }
}

TEST_F(MinisignTest, RefusesEachFault)
{
    const std::string signature = file("hashed.sig");
    const std::string legacy = file("legacy.sig");
    const std::string key = file("a.pub");
    const std::string other_key = file("b.pub");

    std::vector<std::uint8_t> tampered = s_package;
    // Flips the lowest bit of byte 100,000, so the headers still match and only the content check
    // can notice.
    tampered[tampered.size() / 2] ^= 0x01;

    // Builds an edit that overwrites the first two decoded bytes of a key or signature line, where
    // the algorithm tag sits.
    const auto set_algorithm = [](std::string_view algorithm) {
        return [algorithm](std::string& bytes) { bytes.replace(0, 2, algorithm); };
    };
    // b.pub's public key under a.pub's key id: the id matches, the key does not.
    const std::string forged_key = edit_line_bytes(other_key, 1, [&](std::string& bytes) {
        // Bytes 2 to 9 of the decoded key line, the eight bytes after the tag, are copied from
        // a.pub's line.
        bytes.replace(2, 8, base64_decode(split_lines(key)[1]).substr(2, 8));
    });

    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* data;
        std::string signature_text;  // already base64, as the manifest carries it
        std::string key_text;
        VerifyErrorCode code;
        const char* message;  // the whole text, or its beginning for the decoding failures
    };
    // Encodes a file's text the way it reaches the verifier.
    const auto enc = [](const std::string& text) { return base64_encode(text); };
    const char* const kEncoding = "Invalid encoding in minisign data";
    const char* const kFailed = "The signature verification failed";
    // Decoding failures append their cause, so only this beginning is fixed.
    const char* const kSignatureUndecodable =
        "The signature could not be decoded; it must be the contents of the signature file, as a string: ";
    const char* const kKeyUndecodable =
        "The public key could not be decoded; it must be the contents of the public key file, as a string: ";

    // The cases below fix an order of checks. The key text is decoded before the signature text,
    // and key ids are compared before any signature is checked. The trusted-comment prefix must be
    // "trusted comment: " exactly. A known but wrong tag ("Ed" on a prehashed signature) fails
    // only at verification, while an unknown tag ("Ex", "ed") is refused earlier. An empty
    // signature text decodes and then fails as InvalidEncoding.
    const Case cases[] = {
        {"tampered package, ED", &tampered, enc(signature), enc(key), VerifyErrorCode::VerificationFailed, kFailed},
        {"tampered package, Ed", &tampered, enc(legacy), enc(key), VerifyErrorCode::VerificationFailed, kFailed},
        {"signed with another key", &s_package, enc(file("other.sig")), enc(key), VerifyErrorCode::KeyMismatch,
         "The signature was created with a different key than the one provided"},
        {"key id of the signature altered", &s_package,
         enc(edit_line_bytes(signature, 1, [](std::string& b) { b[5] ^= 0x40; })), enc(key),
         VerifyErrorCode::KeyMismatch, "The signature was created with a different key than the one provided"},
        {"another key under the same key id", &s_package, enc(signature), enc(forged_key),
         VerifyErrorCode::VerificationFailed, kFailed},
        {"signature text not base64", &s_package, "not base64!", enc(key), VerifyErrorCode::SignatureNotDecodable,
         kSignatureUndecodable},
        {"signature text with a line break", &s_package, enc(signature) + "\n", enc(key),
         VerifyErrorCode::SignatureNotDecodable, kSignatureUndecodable},
        {"signature text in URL-safe base64", &s_package, "_-_-", enc(key), VerifyErrorCode::SignatureNotDecodable,
         kSignatureUndecodable},
        {"signature file not UTF-8", &s_package, enc(edit_line(signature, 0, [](std::string& l) { l += "\xff"; })),
         enc(key), VerifyErrorCode::SignatureNotDecodable, kSignatureUndecodable},
        {"key text not base64", &s_package, enc(signature), "RWT5*", VerifyErrorCode::KeyNotDecodable, kKeyUndecodable},
        {"key file not UTF-8", &s_package, enc(signature),
         enc(edit_line(key, 0, [](std::string& l) { l += "\xc0\xaf"; })), VerifyErrorCode::KeyNotDecodable,
         kKeyUndecodable},
        {"both texts bad: the key is read first", &s_package, "!", "!", VerifyErrorCode::KeyNotDecodable,
         kKeyUndecodable},
        {"trusted comment edited", &s_package,
         enc(edit_line(signature, 2, [](std::string& l) { l = "trusted comment: release 9.9.9"; })), enc(key),
         VerifyErrorCode::VerificationFailed, kFailed},
        {"trusted comment lengthened", &s_package, enc(edit_line(signature, 2, [](std::string& l) { l += " "; })),
         enc(key), VerifyErrorCode::VerificationFailed, kFailed},
        {"trusted comment prefix missing", &s_package, enc(edit_line(signature, 2, [](std::string& l) { l[0] = 'T'; })),
         enc(key), VerifyErrorCode::InvalidEncoding, kEncoding},
        {"trusted comment prefix without its blank", &s_package,
         enc(edit_line(signature, 2, [](std::string& l) { l = "trusted comment:release 1.2.3"; })), enc(key),
         VerifyErrorCode::InvalidEncoding, kEncoding},
        {"global signature altered", &s_package,
         enc(edit_line_bytes(signature, 3, [](std::string& b) { b[10] ^= 0x01; })), enc(key),
         VerifyErrorCode::VerificationFailed, kFailed},
        {"global signature of another signature", &s_package,
         enc(edit_line(signature, 3, [&](std::string& l) { l = split_lines(legacy)[3]; })), enc(key),
         VerifyErrorCode::VerificationFailed, kFailed},
        {"signature bytes altered", &s_package,
         enc(edit_line_bytes(signature, 1, [](std::string& b) { b[40] ^= 0x01; })), enc(key),
         VerifyErrorCode::VerificationFailed, kFailed},
        {"unknown signature algorithm", &s_package, enc(edit_line_bytes(signature, 1, set_algorithm("Ex"))), enc(key),
         VerifyErrorCode::UnexpectedAlgorithm, "Unexpected signature algorithm"},
        {"signature algorithm in lower case", &s_package, enc(edit_line_bytes(signature, 1, set_algorithm("ed"))),
         enc(key), VerifyErrorCode::UnexpectedAlgorithm, "Unexpected signature algorithm"},
        {"prehashed signature labelled plain", &s_package, enc(edit_line_bytes(signature, 1, set_algorithm("Ed"))),
         enc(key), VerifyErrorCode::VerificationFailed, kFailed},
        {"plain signature labelled prehashed", &s_package, enc(edit_line_bytes(legacy, 1, set_algorithm("ED"))),
         enc(key), VerifyErrorCode::VerificationFailed, kFailed},
        {"unknown key algorithm", &s_package, enc(signature), enc(edit_line_bytes(key, 1, set_algorithm("Ex"))),
         VerifyErrorCode::UnsupportedAlgorithm, "This signature algorithm is not supported by this implementation"},
        {"key algorithm not starting with E", &s_package, enc(signature),
         enc(edit_line_bytes(key, 1, set_algorithm("Fd"))), VerifyErrorCode::UnsupportedAlgorithm,
         "This signature algorithm is not supported by this implementation"},
        {"signature line one byte short", &s_package,
         enc(edit_line_bytes(signature, 1, [](std::string& b) { b.pop_back(); })), enc(key),
         VerifyErrorCode::InvalidEncoding, kEncoding},
        {"signature line one byte long", &s_package,
         enc(edit_line_bytes(signature, 1, [](std::string& b) { b += 'x'; })), enc(key),
         VerifyErrorCode::InvalidEncoding, kEncoding},
        {"signature line not base64", &s_package, enc(edit_line(signature, 1, [](std::string& l) { l[3] = '*'; })),
         enc(key), VerifyErrorCode::InvalidEncoding, kEncoding},
        {"global signature one byte short", &s_package,
         enc(edit_line_bytes(signature, 3, [](std::string& b) { b.pop_back(); })), enc(key),
         VerifyErrorCode::InvalidEncoding, kEncoding},
        {"global signature line missing", &s_package, enc(keep_lines(signature, 3)), enc(key),
         VerifyErrorCode::InvalidEncoding, kEncoding},
        {"trusted comment line missing", &s_package, enc(keep_lines(signature, 2)), enc(key),
         VerifyErrorCode::InvalidEncoding, kEncoding},
        {"signature lines shifted down", &s_package, enc("\n" + signature), enc(key), VerifyErrorCode::InvalidEncoding,
         kEncoding},
        {"empty signature text", &s_package, "", enc(key), VerifyErrorCode::InvalidEncoding, kEncoding},
        {"key file of one line", &s_package, enc(signature), enc(keep_lines(key, 1)), VerifyErrorCode::InvalidEncoding,
         kEncoding},
        {"key line one byte short", &s_package, enc(signature),
         enc(edit_line_bytes(key, 1, [](std::string& b) { b.pop_back(); })), VerifyErrorCode::InvalidEncoding,
         kEncoding},
        {"signature file given as the key", &s_package, enc(signature), enc(signature),
         VerifyErrorCode::InvalidEncoding, kEncoding},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // signature_text and key_text are passed as they stand, since each case encodes them
        // itself.
        const auto result = verify_minisign(*c.data, c.signature_text, c.key_text);
        // ASSERT stops at the first accepted case, so error() below is never read from a value.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, c.code);
        // Every code is checked for its beginning. All but the two decoding failures, which add a
        // cause, must also match the message whole.
        EXPECT_TRUE(result.error().message.starts_with(c.message)) << result.error().message;
        if (c.code != VerifyErrorCode::SignatureNotDecodable && c.code != VerifyErrorCode::KeyNotDecodable) {
            EXPECT_EQ(result.error().message, c.message);
        }
    }
}

TEST_F(MinisignTest, DecodingFailureNamesTheCause)
{
    // The first four characters are valid base64; the line feed, character 10, sits at offset 4.
    const auto bad_base64 = verify_minisign(s_package, "Zm9v\n", base64_encode(file("a.pub")));
    ASSERT_FALSE(bad_base64.has_value());
    EXPECT_TRUE(bad_base64.error().message.ends_with("Invalid symbol 10, offset 4.")) << bad_base64.error().message;

    // The outer text is valid base64 but decodes to a 0xff byte, which never occurs in UTF-8 text.
    const auto not_utf8 = verify_minisign(s_package, base64_encode("\xff\n"), base64_encode(file("a.pub")));
    ASSERT_FALSE(not_utf8.has_value());
    EXPECT_TRUE(not_utf8.error().message.ends_with("the decoded bytes are not UTF-8 text."))
        << not_utf8.error().message;
}

}  // namespace
