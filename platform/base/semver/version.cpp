// Parses, prints and orders semantic versions.
#include "platform/base/semver/version.hpp"

#include <algorithm>
#include <utility>

namespace vildra::semver {

namespace {

// An ASCII test that does not depend on the locale, unlike std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Letters, digits and '-' only; '.' is left out because it separates identifiers.
bool is_identifier_byte(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// An empty identifier counts as numeric; the parser never stores one.
bool is_numeric(std::string_view identifier)
{
    for (char c : identifier)
        if (!is_digit(c))
            return false;
    return true;
}

// Printable ASCII is quoted as itself, and any other byte is shown in hex, e.g. a line feed
// becomes "byte 0x0A". This keeps control and non-ASCII bytes out of messages.
std::string describe_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F)
        return std::string("character '") + c + "'";
    constexpr std::string_view kHex = "0123456789ABCDEF";
    return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0x0F];
}

// Digits-only identifiers by value, then (only build identifiers can differ here) fewer leading
// zeros first; digits-only below the rest; the rest by bytes.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b)
{
    const bool a_numeric = is_numeric(a);
    const bool b_numeric = is_numeric(b);
    if (a_numeric != b_numeric)
        return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    if (!a_numeric)
        return a.compare(b) <=> 0;
    // Strips leading zeros. For "000", find_first_not_of gives npos, which is clamped to the size
    // and leaves an empty value, so "0" and "00" both compare as zero.
    const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    // With no leading zeros, more digits means a larger number, so identifiers of any length
    // compare without converting them: "10" against "9" is greater by size.
    if (auto order = a_value.size() <=> b_value.size(); order != 0)
        return order;
    // At equal digit counts, byte order matches numeric order.
    if (auto order = a_value.compare(b_value) <=> 0; order != 0)
        return order;
    // Equal values differ only in zero padding, and the shorter ranks first: "1" is below "01".
    return a.size() <=> b.size();
}

// Identifier by identifier; a list that begins a longer one ranks below it.
std::strong_ordering compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    // For example, [alpha] against [alpha, 1] agrees on the one common identifier and then ranks
    // lower by size.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
        if (auto order = compare_identifiers(a[i], b[i]); order != 0)
            return order;
    return a.size() <=> b.size();
}

}  // namespace

// Reads the text once from the front; each part reports its own faults with their positions.
class VersionParser {
public:
    // `start` lets a prefix be skipped while error positions stay offsets into the whole text.
    VersionParser(std::string_view text, std::size_t start) : m_text(text), m_pos(start) { }

    [[nodiscard]] std::expected<Version, VersionError> run()
    {
        // Empty is reported only when nothing follows `start`; for example "v" through
        // parse_manifest_version fails at position 1.
        if (m_pos == m_text.size())
            return fail(VersionErrorCode::Empty, m_pos, "empty string, expected a semantic version");
        Version version;
        auto major = number("major");
        if (!major)
            return std::unexpected(std::move(major.error()));
        if (auto dot = expect_dot("major"); !dot)
            return std::unexpected(std::move(dot.error()));
        auto minor = number("minor");
        if (!minor)
            return std::unexpected(std::move(minor.error()));
        if (auto dot = expect_dot("minor"); !dot)
            return std::unexpected(std::move(dot.error()));
        auto patch = number("patch");
        if (!patch)
            return std::unexpected(std::move(patch.error()));
        version.m_major = *major;
        version.m_minor = *minor;
        version.m_patch = *patch;

        // The pre-release is optional and must come first; '+' may follow either the patch or the
        // pre-release.
        if (m_pos < m_text.size() && m_text[m_pos] == '-') {
            ++m_pos;
            auto list = identifiers(Part::PreRelease);
            if (!list)
                return std::unexpected(std::move(list.error()));
            version.m_pre_release = std::move(*list);
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '+') {
            ++m_pos;
            auto list = identifiers(Part::Build);
            if (!list)
                return std::unexpected(std::move(list.error()));
            version.m_build = std::move(*list);
        }
        // Any byte left over is reported with a message naming the last part read. For example,
        // "1.2.3 " fails at position 5 "after the patch version number".
        if (m_pos < m_text.size()) {
            const char* after = version.m_build.empty()
                                    ? (version.m_pre_release.empty() ? "after the patch version number"
                                                                     : "after the pre-release identifiers")
                                    : "after the build metadata";
            return unexpected_character(after);
        }
        return version;
    }

private:
    enum class Part { PreRelease, Build };

    std::unexpected<VersionError> fail(VersionErrorCode code, std::size_t position, std::string detail) const
    {
        return std::unexpected(VersionError{code, position, std::move(detail)});
    }

    std::unexpected<VersionError> unexpected_character(std::string_view where) const
    {
        return fail(VersionErrorCode::UnexpectedCharacter, m_pos,
                    "unexpected " + describe_byte(m_text[m_pos]) + " at position " + std::to_string(m_pos) + " " +
                        std::string(where));
    }

    // Reads the whole run of digits before judging it, so both errors point at the first digit.
    [[nodiscard]] std::expected<std::uint64_t, VersionError> number(std::string_view name)
    {
        const std::string what = "the " + std::string(name) + " version number";
        if (m_pos == m_text.size())
            return fail(VersionErrorCode::UnexpectedEnd, m_pos, "unexpected end of input while parsing " + what);
        if (!is_digit(m_text[m_pos]))
            return unexpected_character("while parsing " + what);
        const std::size_t start = m_pos;
        std::uint64_t value = 0;
        bool overflow = false;
        while (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
            const auto digit = static_cast<std::uint64_t>(m_text[m_pos] - '0');
            // value*10+digit fits only if value <= (max-digit)/10. Once it does not, the flag is
            // set, but the loop keeps consuming digits so that m_pos ends after the number. The
            // wrapped unsigned value is then discarded.
            if (value > (UINT64_MAX - digit) / 10)
                overflow = true;
            value = value * 10 + digit;
            ++m_pos;
        }
        // A lone "0" is accepted, but "01" is refused at the '0'. This check runs before the
        // overflow check, so an overlong number that starts with '0' reports LeadingZero.
        if (m_text[start] == '0' && m_pos - start > 1)
            return fail(VersionErrorCode::LeadingZero, start,
                        "invalid leading zero in " + what + " at position " + std::to_string(start));
        if (overflow)
            return fail(VersionErrorCode::Overflow, start,
                        what + " at position " + std::to_string(start) + " does not fit in 64 bits");
        return value;
    }

    [[nodiscard]] std::expected<void, VersionError> expect_dot(std::string_view after)
    {
        const std::string where = "after the " + std::string(after) + " version number, expected '.'";
        if (m_pos == m_text.size())
            return fail(VersionErrorCode::UnexpectedEnd, m_pos, "unexpected end of input " + where);
        if (m_text[m_pos] != '.')
            return unexpected_character(where);
        ++m_pos;
        return {};
    }

    // m_pos is just after "-" or "+". Stops at the first byte that is neither an identifier byte
    // nor ".", which the caller then judges.
    [[nodiscard]] std::expected<std::vector<std::string>, VersionError> identifiers(Part part)
    {
        const std::string what = part == Part::PreRelease ? "pre-release identifier" : "build metadata identifier";
        std::vector<std::string> list;
        for (;;) {
            const std::size_t start = m_pos;
            while (m_pos < m_text.size() && is_identifier_byte(m_text[m_pos]))
                ++m_pos;
            const std::string_view identifier = m_text.substr(start, m_pos - start);
            if (identifier.empty()) {
                // A zero-length identifier followed by a byte other than '.' or '+' is an
                // unexpected character ("1.2.3-!"). Otherwise it is an empty identifier: "1.2.3-",
                // "1.2.3-+" and "1.2.3-a..b".
                if (m_pos < m_text.size() && m_text[m_pos] != '.' && m_text[m_pos] != '+')
                    return unexpected_character("while parsing a " + what);
                return fail(VersionErrorCode::EmptyIdentifier, start,
                            "empty " + what + " at position " + std::to_string(start));
            }
            // Only digits-only pre-release identifiers may not be zero-padded; "0a" and the build
            // identifier "001" are kept.
            if (part == Part::PreRelease && identifier.size() > 1 && identifier[0] == '0' && is_numeric(identifier))
                return fail(VersionErrorCode::LeadingZero, start,
                            "invalid leading zero in " + what + " at position " + std::to_string(start));
            list.emplace_back(identifier);
            // A '.' means another identifier must follow, so a trailing '.' ends in
            // EmptyIdentifier.
            if (m_pos < m_text.size() && m_text[m_pos] == '.') {
                ++m_pos;
                continue;
            }
            return list;
        }
    }

    std::string_view m_text;
    std::size_t m_pos;
};

// Strict form: the text must start with the major number.
std::expected<Version, VersionError> Version::parse(std::string_view text) { return VersionParser(text, 0).run(); }

[[nodiscard]] std::expected<Version, VersionError> parse_manifest_version(std::string_view text)
{
    std::size_t start = 0;
    // Skips any number of leading 'v' bytes, so "vv1.0.0" reads as 1.0.0; the prefix is not kept
    // in the Version.
    while (start < text.size() && text[start] == 'v')
        ++start;
    return VersionParser(text, start).run();
}

// Reprints the stored parts; the identifiers are text, so a build identifier like "001" keeps its
// zeros.
std::string Version::to_string() const
{
    std::string out = std::to_string(m_major) + "." + std::to_string(m_minor) + "." + std::to_string(m_patch);
    auto append_list = [&out](char lead, const std::vector<std::string>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            out += i == 0 ? lead : '.';
            out += list[i];
        }
    };
    append_list('-', m_pre_release);
    append_list('+', m_build);
    return out;
}

std::strong_ordering Version::operator<=>(const Version& other) const
{
    // The three numbers decide first, by value.
    if (auto order = m_major <=> other.m_major; order != 0)
        return order;
    if (auto order = m_minor <=> other.m_minor; order != 0)
        return order;
    if (auto order = m_patch <=> other.m_patch; order != 0)
        return order;
    // Without a pre-release a version ranks above its pre-releases.
    if (m_pre_release.empty() != other.m_pre_release.empty())
        return m_pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    // Both lists are present here, or both empty. For example, 1.0.0-alpha < 1.0.0-alpha.1 <
    // 1.0.0-beta.
    if (auto order = compare_lists(m_pre_release, other.m_pre_release); order != 0)
        return order;
    // Build metadata breaks the last tie, so 1.0.0+1 < 1.0.0+2 and no two different versions
    // compare equal.
    return compare_lists(m_build, other.m_build);
}

}  // namespace vildra::semver
