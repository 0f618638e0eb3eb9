// Compiles glob pattern text into tokens and matches texts against them with the two-pointer star walk.
#include "platform/base/glob/glob_pattern.hpp"

#include <array>
#include <optional>
#include <utility>

namespace vildra::glob {

namespace {

// The text is wrapped as it is; quotes inside it are not escaped.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

// Only lowercase letters can form a class name, so "[:ALPHA:]" is not read as a named class and
// its "[" becomes a plain member.
bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

// The twelve POSIX class names, with the bytes of the C locale's meaning (ASCII only).
std::optional<std::bitset<256>> named_class(std::string_view name)
{
    using Test = bool (*)(unsigned char);
    struct Entry {
        std::string_view name;
        Test test;
    };
    static constexpr Test kUpper = [](unsigned char c) { return c >= 'A' && c <= 'Z'; };
    static constexpr Test kLower = [](unsigned char c) { return c >= 'a' && c <= 'z'; };
    static constexpr Test kDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
    static constexpr Test kAlpha = [](unsigned char c) { return kUpper(c) || kLower(c); };
    static constexpr Test kGraph = [](unsigned char c) { return c >= 0x21 && c <= 0x7E; };
    static constexpr std::array<Entry, 12> kEntries = {{
        {"alnum", [](unsigned char c) { return kAlpha(c) || kDigit(c); }},
        {"alpha", kAlpha},
        {"blank", [](unsigned char c) { return c == ' ' || c == '\t'; }},
        {"cntrl", [](unsigned char c) { return c < 0x20 || c == 0x7F; }},
        {"digit", kDigit},
        {"graph", kGraph},
        {"lower", kLower},
        {"print", [](unsigned char c) { return c >= 0x20 && c <= 0x7E; }},
        {"punct", [](unsigned char c) { return kGraph(c) && !kAlpha(c) && !kDigit(c); }},
        {"space", [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }},
        {"upper", kUpper},
        {"xdigit", [](unsigned char c) { return kDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }},
    }};
    // Linear search over the twelve names; the set is built by testing all 256 byte values, and no
    // test accepts a byte above 0x7E, so bytes from 0x80 up are never in a named class.
    for (const Entry& entry : kEntries) {
        if (entry.name != name)
            continue;
        std::bitset<256> set;
        for (unsigned c = 0; c < 256; ++c)
            set[c] = entry.test(static_cast<unsigned char>(c));
        return set;
    }
    return std::nullopt;
}

}  // namespace

// Walks the pattern once; each method reads from m_pos and leaves m_pos after what it consumed.
class GlobPattern::Compiler {
public:
    // Only a view is kept, so the pattern text must outlive the Compiler; run() copies it into
    // m_text so the result does not depend on it.
    explicit Compiler(std::string_view pattern) : m_pattern(pattern) { }

    [[nodiscard]] std::expected<GlobPattern, GlobError> run()
    {
        GlobPattern result;
        result.m_text = std::string(m_pattern);
        while (m_pos < m_pattern.size()) {
            const char c = m_pattern[m_pos];
            if (c == '*') {
                ++m_pos;
                // Runs of stars fold into one token, which matches the same texts: "a**b" becomes
                // Byte, Star, Byte. An escaped "\*" becomes a Byte and is never folded.
                if (result.m_tokens.empty() || result.m_tokens.back().kind != TokenKind::Star)
                    result.m_tokens.push_back({TokenKind::Star, 0, 0});
            } else if (c == '?') {
                ++m_pos;
                result.m_tokens.push_back({TokenKind::AnyByte, 0, 0});
            } else if (c == '[') {
                // read_class leaves m_pos after the closing "]"; its error is passed on unchanged.
                auto set = read_class();
                if (!set)
                    return std::unexpected(std::move(set.error()));
                const auto index = static_cast<std::uint32_t>(result.m_classes.size());
                result.m_classes.push_back(*set);
                result.m_tokens.push_back({TokenKind::Class, 0, index});
            } else if (c == '\\') {
                // A backslash as the last byte is refused; otherwise the next byte, even "*", "?"
                // or "[", is taken literally.
                if (m_pos + 1 == m_pattern.size())
                    return fail(GlobErrorCode::TrailingEscape, m_pos,
                                "the pattern ends with an escape character \"\\\" that escapes nothing");
                result.m_tokens.push_back({TokenKind::Byte, static_cast<std::uint8_t>(m_pattern[m_pos + 1]), 0});
                m_pos += 2;
            } else {
                ++m_pos;
                result.m_tokens.push_back({TokenKind::Byte, static_cast<std::uint8_t>(c), 0});
            }
        }
        return result;
    }

private:
    // One member of a class as read: a single byte (which may start a range) or a named class.
    struct Member {
        bool is_named = false;
        unsigned char byte = 0;
        std::bitset<256> named;
    };

    // Builds the full message, e.g. for "[a": character class "[" has no closing "]" at offset 0
    // in glob pattern "[a".
    std::unexpected<GlobError> fail(GlobErrorCode code, std::size_t position, std::string_view what) const
    {
        std::string detail(what);
        detail += " at offset ";
        detail += std::to_string(position);
        detail += " in glob pattern ";
        detail += quoted(m_pattern);
        return std::unexpected(GlobError{code, position, std::move(detail)});
    }

    // Reports the offset of the opening "[", not the point where the text ran out.
    std::unexpected<GlobError> unterminated(std::size_t class_start) const
    {
        return fail(GlobErrorCode::UnterminatedClass, class_start, "character class \"[\" has no closing \"]\"");
    }

    // m_pos is at "[". Reads up to and including the closing "]".
    [[nodiscard]] std::expected<std::bitset<256>, GlobError> read_class()
    {
        const std::size_t class_start = m_pos;
        ++m_pos;
        bool negated = false;
        // The negation mark is consumed before `first` is set, so in "[!]a]" the "]" is still a
        // member and the class matches any byte but "]" and "a"; "[!]" alone is unterminated.
        if (m_pos < m_pattern.size() && (m_pattern[m_pos] == '!' || m_pattern[m_pos] == '^')) {
            negated = true;
            ++m_pos;
        }
        std::bitset<256> set;
        bool first = true;
        for (;;) {
            if (m_pos >= m_pattern.size())
                return unterminated(class_start);
            // `first` makes a "]" right after "[" or "[!" a member: "[]]" matches "]".
            if (m_pattern[m_pos] == ']' && !first) {
                ++m_pos;
                break;
            }
            first = false;
            const std::size_t member_start = m_pos;
            auto member = read_member(class_start);
            if (!member)
                return std::unexpected(std::move(member.error()));
            // A named class never starts a range, so in "[[:digit:]-a]" the "-" is read as the
            // next, plain member.
            if (member->is_named) {
                set |= member->named;
                continue;
            }
            // "-" makes a range only between two members and never right before the closing "]".
            if (m_pos + 1 < m_pattern.size() && m_pattern[m_pos] == '-' && m_pattern[m_pos + 1] != ']') {
                // Example "[a-c]": member "a", m_pos at "-", next byte "c" is not "]", so this is
                // a range. In "[a-]" the "-" is left for the next turn as a plain member, and
                // after "[a-c-e]" forms its range the second "-" is plain too.
                ++m_pos;
                const std::size_t end_start = m_pos;
                auto end = read_member(class_start);
                if (!end)
                    return std::unexpected(std::move(end.error()));
                if (end->is_named)
                    return fail(GlobErrorCode::RangeWithNamedClass, end_start,
                                "a range cannot end at a named character class");
                // Equal ends such as "[a-a]" are allowed; the message quotes the range text from
                // its start up to m_pos.
                if (end->byte < member->byte)
                    return fail(GlobErrorCode::ReversedRange, member_start,
                                "range \"" + std::string(m_pattern.substr(member_start, m_pos - member_start)) +
                                    "\" ends below its start");
                // `c` is unsigned rather than unsigned char, so an end byte of 255 stops the loop
                // at 256 instead of wrapping.
                for (unsigned c = member->byte; c <= end->byte; ++c)
                    set.set(c);
                continue;
            }
            set.set(member->byte);
        }
        // Negation comes after all members, so "[!a]" also matches every byte above 0x7F.
        if (negated)
            set.flip();
        return set;
    }

    // m_pos is at a member inside a class (never the closing "]" unless it is the first member).
    [[nodiscard]] std::expected<Member, GlobError> read_member(std::size_t class_start)
    {
        if (m_pos >= m_pattern.size())
            return unterminated(class_start);
        const char c = m_pattern[m_pos];
        // Inside a class a backslash at the end of the pattern reports an unterminated class, not
        // TrailingEscape.
        if (c == '\\') {
            if (m_pos + 1 >= m_pattern.size())
                return unterminated(class_start);
            Member member;
            member.byte = static_cast<unsigned char>(m_pattern[m_pos + 1]);
            m_pos += 2;
            return member;
        }
        if (c == '[' && m_pos + 1 < m_pattern.size()) {
            const char next = m_pattern[m_pos + 1];
            // These are refused as soon as "[." or "[=" appears as a member, even with no matching
            // close, e.g. "[[.]".
            if (next == '.' || next == '=')
                return fail(GlobErrorCode::UnsupportedClassElement, m_pos,
                            std::string("collating symbols and equivalence classes (\"[") + next +
                                "\") are not supported");
            if (next == ':') {
                // "[:" opens a named class only as "[:letters:]" (no letters at all is an unknown
                // name too); otherwise "[" is a plain member, as fnmatch reads it.
                std::size_t end = m_pos + 2;
                // Example "[[:digit:]]": the scan stops at ":" after "digit", ":]" follows, and
                // m_pos moves past ":]". In "[[:]" no ":]" follows the letters, so "[" is plain;
                // "[[::]]" gives an empty name and the unknown-name error.
                while (end < m_pattern.size() && is_lower_letter(m_pattern[end]))
                    ++end;
                if (end + 1 < m_pattern.size() && m_pattern[end] == ':' && m_pattern[end + 1] == ']') {
                    const std::string_view name = m_pattern.substr(m_pos + 2, end - (m_pos + 2));
                    auto set = named_class(name);
                    if (!set)
                        return fail(GlobErrorCode::UnknownNamedClass, m_pos,
                                    "unknown character class name \"" + std::string(name) + "\"");
                    Member member;
                    member.is_named = true;
                    member.named = *set;
                    m_pos = end + 2;
                    return member;
                }
            }
        }
        Member member;
        member.byte = static_cast<unsigned char>(c);
        ++m_pos;
        return member;
    }

    std::string_view m_pattern;
    std::size_t m_pos = 0;
};

std::expected<GlobPattern, GlobError> GlobPattern::compile(std::string_view pattern) { return Compiler(pattern).run(); }

bool GlobPattern::token_matches(const Token& token, unsigned char c) const
{
    switch (token.kind) {
    case TokenKind::Byte:
        return token.byte == c;
    case TokenKind::AnyByte:
        return true;
    case TokenKind::Class:
        // The byte indexes the compiled bitset directly; negation is already applied.
        return m_classes[token.class_index][c];
    case TokenKind::Star:
        // Stars are handled in matches() before token_matches is called.
        return false;
    }
    return false;
}

bool GlobPattern::matches(std::string_view text) const
{
    // Every token but a star consumes exactly one byte, so when a mismatch follows a star it is
    // enough to let the most recent star swallow one more byte: earlier stars never need to change.
    constexpr std::size_t kNoStar = static_cast<std::size_t>(-1);
    // t is the next token and s the next text byte; star_token is the last star seen and star_text
    // the text offset where that star's match currently ends.
    std::size_t t = 0;
    std::size_t s = 0;
    std::size_t star_token = kNoStar;
    std::size_t star_text = 0;
    const std::size_t token_count = m_tokens.size();
    while (s < text.size()) {
        if (t < token_count) {
            const Token& token = m_tokens[t];
            if (token.kind == TokenKind::Star) {
                // A star first matches nothing; t moves past it while s stays put.
                star_token = t++;
                star_text = s;
                continue;
            }
            if (token_matches(token, static_cast<unsigned char>(text[s]))) {
                ++t;
                ++s;
                continue;
            }
        }
        // Reached on a mismatch or when tokens run out with text left. Example "a*c" on "abc": "c"
        // fails against "b", so the star takes "b", s becomes 2, and "c" then matches.
        if (star_token == kNoStar)
            return false;
        t = star_token + 1;
        s = ++star_text;
    }
    // Trailing stars match the empty rest: "ab*" matches "ab". An empty pattern matches only the
    // empty text.
    while (t < token_count && m_tokens[t].kind == TokenKind::Star)
        ++t;
    return t == token_count;
}

}  // namespace vildra::glob
