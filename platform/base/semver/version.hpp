// A Semantic Versioning 2.0.0 version: parsing, its text form, and ordering by precedence.
//
// Text form: MAJOR.MINOR.PATCH, each a decimal number without leading zeros that fits in 64 bits,
// then optionally "-" and dot-separated pre-release identifiers, then optionally "+" and
// dot-separated build identifiers. Identifiers are non-empty runs of [0-9A-Za-z-]; a pre-release
// identifier made of digits only has no leading zero ("0" is fine, "01" is not); build identifiers
// may have them. Nothing else is accepted: no blanks, no "v", no missing parts.
//
// Order (operator<=>, a strong order consistent with ==): major, minor, patch as numbers; then a
// version with a pre-release ranks below the same version without one; pre-release identifiers
// compare one by one from the left, identifiers of digits only as numbers (of any size) and below
// all others, other identifiers by their bytes, and a list that is the beginning of a longer one
// ranks below it. When all that is equal, build metadata breaks the tie, compared the same way
// (digits-only identifiers by value, and on equal values the one with fewer leading zeros first),
// with no build metadata ranking below any: 1.1.2 < 1.1.2+1.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vildra::semver {

enum class VersionErrorCode {
    Empty,                // nothing to parse
    UnexpectedEnd,        // the text stops where a part must follow
    UnexpectedCharacter,  // a byte that cannot stand where it is
    LeadingZero,          // "01" as a version number or digits-only pre-release identifier
    Overflow,             // a version number above 2^64 - 1
    EmptyIdentifier,      // "-", "+" or "." with no identifier after it
};

struct VersionError {
    VersionErrorCode code = VersionErrorCode::Empty;
    std::size_t position = 0;  // byte offset in the text given to the parser
    std::string detail;        // the whole description, for instance
                               // "unexpected character 'x' at position 3 while parsing the minor version number"

    std::string message() const { return detail; }
};

class Version {
public:
    Version() = default;
    Version(std::uint64_t major, std::uint64_t minor, std::uint64_t patch)
        : m_major(major), m_minor(minor), m_patch(patch)
    {
    }

    // Parses the whole of `text` as a version.
    [[nodiscard]] static std::expected<Version, VersionError> parse(std::string_view text);

    std::uint64_t major() const { return m_major; }
    std::uint64_t minor() const { return m_minor; }
    std::uint64_t patch() const { return m_patch; }
    const std::vector<std::string>& pre_release() const { return m_pre_release; }
    const std::vector<std::string>& build() const { return m_build; }

    // The text form; parse(v.to_string()) gives v back.
    std::string to_string() const;

    bool operator==(const Version&) const = default;
    std::strong_ordering operator<=>(const Version& other) const;

private:
    friend class VersionParser;

    std::uint64_t m_major = 0;
    std::uint64_t m_minor = 0;
    std::uint64_t m_patch = 0;
    std::vector<std::string> m_pre_release;
    std::vector<std::string> m_build;
};

// A version as an update manifest writes it: any number of leading "v" characters are dropped
// before parsing ("v1.2.0" and "vv1.2.0" are 1.2.0). Error positions count from the start of
// `text`, the dropped characters included.
[[nodiscard]] std::expected<Version, VersionError> parse_manifest_version(std::string_view text);

}  // namespace vildra::semver
