// The ECMAScript-to-ICU rewriter: a recursive-descent reader of the "v"-flag grammar that writes
// ICU syntax as it goes.
#include "platform/base/url_pattern/ecmascript_regexp.hpp"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/url_pattern/code_points.hpp"
#include "platform/base/url_pattern/tokenizer.hpp"

namespace vildra::url_pattern {

namespace {

// The word and digit sets are spelled out as ASCII ranges rather than passed to ICU as \w or \d.
// \b and \B reuse kWordSet, so all of them agree on what a word character is.
constexpr std::string_view kWordSet = "[a-zA-Z0-9_]";
constexpr std::string_view kNotWordSet = "[^a-zA-Z0-9_]";
constexpr std::string_view kDigitSet = "[0-9]";
constexpr std::string_view kNotDigitSet = "[^0-9]";
// Written without brackets so that class_escape_set can wrap it as "[...]" for \s or "[^...]" for
// \S.
constexpr std::string_view kSpaceBody =
    "\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
// Used by "." without dotAll, and by "^" and "$" in multiline mode.
constexpr std::string_view kLineTerminators = "\\x{A}\\x{D}\\x{2028}\\x{2029}";
// Both cover the whole code point range. An empty class "[]" becomes kNoCodePoint and "[^]"
// becomes kAnyCodePoint; kNoCodePoint also stands for an alternation with no alternatives.
constexpr std::string_view kAnyCodePoint = "[\\x{0}-\\x{10FFFF}]";
constexpr std::string_view kNoCodePoint = "[^\\x{0}-\\x{10FFFF}]";

// Binary properties that ECMAScript accepts in \p{...}, long name then short alias.
constexpr std::array<std::pair<std::string_view, std::string_view>, 53> kBinaryProperties{{
    {"ASCII", ""},
    {"ASCII_Hex_Digit", "AHex"},
    {"Alphabetic", "Alpha"},
    {"Any", ""},
    {"Assigned", ""},
    {"Bidi_Control", "Bidi_C"},
    {"Bidi_Mirrored", "Bidi_M"},
    {"Case_Ignorable", "CI"},
    {"Cased", ""},
    {"Changes_When_Casefolded", "CWCF"},
    {"Changes_When_Casemapped", "CWCM"},
    {"Changes_When_Lowercased", "CWL"},
    {"Changes_When_NFKC_Casefolded", "CWKCF"},
    {"Changes_When_Titlecased", "CWT"},
    {"Changes_When_Uppercased", "CWU"},
    {"Dash", ""},
    {"Default_Ignorable_Code_Point", "DI"},
    {"Deprecated", "Dep"},
    {"Diacritic", "Dia"},
    {"Emoji", ""},
    {"Emoji_Component", "EComp"},
    {"Emoji_Modifier", "EMod"},
    {"Emoji_Modifier_Base", "EBase"},
    {"Emoji_Presentation", "EPres"},
    {"Extended_Pictographic", "ExtPict"},
    {"Extender", "Ext"},
    {"Grapheme_Base", "Gr_Base"},
    {"Grapheme_Extend", "Gr_Ext"},
    {"Hex_Digit", "Hex"},
    {"IDS_Binary_Operator", "IDSB"},
    {"IDS_Trinary_Operator", "IDST"},
    {"ID_Continue", "IDC"},
    {"ID_Start", "IDS"},
    {"Ideographic", "Ideo"},
    {"Join_Control", "Join_C"},
    {"Logical_Order_Exception", "LOE"},
    {"Lowercase", "Lower"},
    {"Math", ""},
    {"Noncharacter_Code_Point", "NChar"},
    {"Pattern_Syntax", "Pat_Syn"},
    {"Pattern_White_Space", "Pat_WS"},
    {"Quotation_Mark", "QMark"},
    {"Radical", ""},
    {"Regional_Indicator", "RI"},
    {"Sentence_Terminal", "STerm"},
    {"Soft_Dotted", "SD"},
    {"Terminal_Punctuation", "Term"},
    {"Unified_Ideograph", "UIdeo"},
    {"Uppercase", "Upper"},
    {"Variation_Selector", "VS"},
    {"White_Space", "space"},
    {"XID_Continue", "XIDC"},
    {"XID_Start", "XIDS"},
}};

// Properties of strings: valid with the "v" flag; ICU's regular-expression sets cannot hold
// strings, so a class with strings becomes an alternation (see class_as_alternation).
constexpr std::array<std::string_view, 7> kStringProperties{
    "Basic_Emoji",
    "Emoji_Keycap_Sequence",
    "RGI_Emoji_Modifier_Sequence",
    "RGI_Emoji_Flag_Sequence",
    "RGI_Emoji_Tag_Sequence",
    "RGI_Emoji_ZWJ_Sequence",
    "RGI_Emoji",
};

// Outside a class, these and "/" are the only characters that parse_character_escape accepts as
// identity escapes.
constexpr bool is_syntax_character(char32_t c)
{
    return std::u32string_view(U"^$\\.*+?()[]{}|").find(c) != std::u32string_view::npos;
}

// None of these may appear unescaped as a class-set character; parse_class_set_character rejects
// them.
constexpr bool is_class_set_syntax_character(char32_t c)
{
    return std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
}

// These may be escaped inside a class, as in "\&", and stand for themselves.
constexpr bool is_class_set_reserved_punctuator(char32_t c)
{
    return std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos;
}

// One of these written twice in a row inside a class is rejected as a reserved double punctuator;
// for example, "!!" fails.
constexpr bool is_class_set_double_punctuator_char(char32_t c)
{
    return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
}

// The caller must pass a hex digit: 'b' gives 11 and 'F' gives 15. Other input is not checked.
unsigned hex_value(char32_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// A code point written so that ICU reads it as itself, inside or outside a set.
void append_literal(std::string& out, char32_t c)
{
    // Letters and digits go out as is. Every other code point becomes \x{HEX}, so no character can
    // be read by ICU as syntax. For example, '-' becomes "\x{2D}". The do-while makes 0 give
    // "\x{0}".
    if (is_ascii_alpha(c) || is_ascii_digit(c)) {
        out += static_cast<char>(c);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string digits;
    do {
        digits.insert(digits.begin(), kHex[c & 0xF]);
        c >>= 4;
    } while (c != 0);
    out += "\\x{" + digits + "}";
}

// Whether `name` is exactly (same case, same spelling) one of ICU's aliases for a value of `property`.
bool is_exact_value_alias(UProperty property, const std::string& name)
{
    // ICU's value lookup matches names loosely, so each alias ICU has for the value, from the
    // short name through name choice 3, is compared exactly with `name`.
    const std::int32_t value = u_getPropertyValueEnum(property, name.c_str());
    if (value == UCHAR_INVALID_CODE)
        return false;
    for (int choice = U_SHORT_PROPERTY_NAME; choice <= 3; ++choice) {
        const char* alias = u_getPropertyValueName(property, value, static_cast<UPropertyNameChoice>(choice));
        if (alias && name == alias)
            return true;
    }
    return false;
}

// One item of a class, already in ICU syntax. as_set brackets it when it is not a set, and a range
// may not be an operand of "&&" or "--".
struct ClassOperand {
    std::string text;     // ICU set syntax: one item of a union, or a whole set
    bool is_set = false;  // already a bracketed set or property
    bool is_range = false;
};

// Decodes the UTF-8 source into code points up front, then reads it by recursive descent and
// appends ICU syntax to m_out. Every parse step returns false on error; only the first error
// message is kept, in m_error, for run to return.
class Translator {
public:
    explicit Translator(std::string_view source)
    {
        // next_code_point moves pos past each code point it decodes.
        std::size_t pos = 0;
        while (pos < source.size())
            m_src.push_back(next_code_point(source, pos));
    }

    [[nodiscard]] std::expected<std::string, UrlPatternError> run()
    {
        // Capture groups are numbered and named before reading, so a back reference can point to a
        // group that comes later.
        scan_groups();
        if (!parse_disjunction())
            return std::unexpected(*m_error);
        // At the top level, parse_disjunction stops at a ")" without consuming it, so anything
        // left over is an unmatched ")".
        if (!at_end())
            return std::unexpected(error_value("unmatched \")\""));
        return std::move(m_out);
    }

private:
    // Group numbers and names are known before reading, since a back reference may come first.
    void scan_groups()
    {
        // A "\" skips the next code point, and inside any nesting of "[...]" parentheses are
        // literal. "(" not followed by "?" is an unnamed capture. "(?<" is a named capture unless
        // a "=" or "!" follows, which makes it a lookbehind. Other "(?" forms are not counted. For
        // "(a)(?<x>b)" the names are {"", "x"}, so \2 and \k<x> both mean group 2. A name that
        // fails to read is stored as "".
        int class_depth = 0;
        for (std::size_t i = 0; i < m_src.size(); ++i) {
            const char32_t c = m_src[i];
            if (c == '\\') {
                ++i;
                continue;
            }
            if (class_depth > 0) {
                if (c == '[')
                    ++class_depth;
                else if (c == ']')
                    --class_depth;
                continue;
            }
            if (c == '[') {
                class_depth = 1;
            } else if (c == '(') {
                if (i + 1 < m_src.size() && m_src[i + 1] == '?') {
                    if (i + 3 < m_src.size() && m_src[i + 2] == '<' && m_src[i + 3] != '=' && m_src[i + 3] != '!') {
                        std::size_t pos = i + 3;
                        auto name = read_group_name(pos);
                        m_group_names.push_back(name.value_or(U""));
                    }
                } else {
                    m_group_names.emplace_back();
                }
            }
        }
    }

    // ---- helpers ----
    bool at_end() const { return m_pos >= m_src.size(); }
    char32_t peek(std::size_t ahead = 0) const
    {
        // Past the end it returns char32_t(-1), which matches no character the parser compares
        // against.
        return m_pos + ahead < m_src.size() ? m_src[m_pos + ahead] : char32_t(-1);
    }
    bool looking_at(std::u32string_view text) const
    {
        // Checks the remaining length first, so substr never reads past the end.
        return m_src.size() - m_pos >= text.size() && std::u32string_view(m_src).substr(m_pos, text.size()) == text;
    }

    // The offset counts code points in m_src, not bytes.
    UrlPatternError error_value(std::string_view what) const
    {
        return UrlPatternError{UrlPatternErrorCode::InvalidRegExp,
                               std::string(what) + " at offset " + std::to_string(m_pos)};
    }
    bool fail(std::string_view what)
    {
        // Later failures do not replace the first message.
        if (!m_error)
            m_error = error_value(what);
        return false;
    }

    // ---- disjunctions, terms, quantifiers ----
    // What a disjunction turned out to be, for the empty-iteration rule of parse_group: a single
    // term that is a one-code-point atom under "*" (or "*?"), and where that "*" was written.
    struct Shape {
        // Counted across every alternative of the disjunction, so "a*|b" has 2 alternatives and 2
        // terms.
        std::size_t alternatives = 0;
        std::size_t terms = 0;
        std::size_t star_at = std::string::npos;
    };

    // Alternatives are written separated by "|". When no Shape is asked for, a local one collects
    // the counts and is discarded.
    bool parse_disjunction(Shape* shape = nullptr)
    {
        Shape local;
        Shape& out = shape ? *shape : local;
        if (!parse_alternative(out))
            return false;
        while (peek() == '|') {
            ++m_pos;
            m_out += '|';
            if (!parse_alternative(out))
                return false;
        }
        return true;
    }

    bool parse_alternative(Shape& shape)
    {
        // An alternative ends at "|" or ")", which it leaves for the caller, or at the end of
        // input.
        ++shape.alternatives;
        while (!at_end() && peek() != '|' && peek() != ')') {
            m_last_star_at = std::string::npos;  // assertions leave it so
            if (!parse_term())
                return false;
            ++shape.terms;
            // Ends holding the last term's value, which only matters when there is exactly one
            // term.
            shape.star_at = m_last_star_at;
        }
        return true;
    }

    bool parse_term()
    {
        const char32_t c = peek();
        // Without multiline, "^" passes to ICU unchanged. With multiline, it matches at the start
        // of input or just after a line terminator, using a lookbehind on kLineTerminators.
        if (c == '^') {
            ++m_pos;
            m_out += m_multiline.back() ? "(?:^|(?<=[" + std::string(kLineTerminators) + "]))" : std::string("^");
            return no_quantifier_follows();
        }
        // Without multiline, "$" becomes \z, which matches only at the very end of input, never
        // before a trailing line terminator. With multiline, it matches before a line terminator
        // or at the end.
        if (c == '$') {
            ++m_pos;
            m_out += m_multiline.back() ? "(?=[" + std::string(kLineTerminators) + "]|\\z)" : std::string("\\z");
            return no_quantifier_follows();
        }
        // Word boundaries are written as lookarounds over kWordSet. \b requires a word character
        // on exactly one side; \B requires one on both sides or on neither.
        if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
            const bool boundary = peek(1) == 'b';
            m_pos += 2;
            const std::string w(kWordSet);
            if (boundary)
                m_out += "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
            else
                m_out += "(?:(?<=" + w + ")(?=" + w + ")|(?<!" + w + ")(?!" + w + "))";
            return no_quantifier_follows();
        }
        // Lookarounds are read by parse_group but may not take a quantifier.
        if (looking_at(U"(?=") || looking_at(U"(?!") || looking_at(U"(?<=") || looking_at(U"(?<!")) {
            if (!parse_group())
                return false;
            m_last_star_at = std::string::npos;
            // With the "u" and "v" flags a lookaround cannot be repeated.
            return no_quantifier_follows();
        }
        // Atoms that match exactly one code point; a back reference may match nothing.
        const bool single_code_point =
            peek() != '(' && !(peek() == '\\' && ((peek(1) >= '1' && peek(1) <= '9') || peek(1) == 'k'));
        if (!parse_atom())
            return false;
        // Marks where any quantifier text starts in m_out, so that an enclosing group can later
        // turn that "*" into "+".
        const std::size_t quantifier_at = m_out.size();
        if (!parse_optional_quantifier())
            return false;
        // Set last, since a group's own terms have set it meanwhile.
        m_last_star_at = single_code_point && quantifier_at < m_out.size() && m_out[quantifier_at] == '*'
                             ? quantifier_at
                             : std::string::npos;
        return true;
    }

    bool quantifier_starts_here() const
    {
        const char32_t c = peek();
        return c == '*' || c == '+' || c == '?' || c == '{';
    }

    // True for "?", "*", "{0}" and "{0,...}". For "{01}" the digit after 0 makes it false.
    bool repetition_may_be_zero() const
    {
        const char32_t c = peek();
        return c == '?' || c == '*' || (c == '{' && peek(1) == '0' && !is_ascii_digit(peek(2)));
    }

    bool no_quantifier_follows()
    {
        if (quantifier_starts_here())
            return fail("nothing to repeat");
        return true;
    }

    // Values past the 32-bit range saturate at 2^32, so a long digit string still fails the "too
    // large" check instead of wrapping.
    std::optional<std::uint64_t> read_decimal()
    {
        if (!is_ascii_digit(peek()))
            return std::nullopt;
        std::uint64_t value = 0;
        while (is_ascii_digit(peek())) {
            value = value * 10 + (peek() - '0');
            if (value > 0xFFFFFFFFull)
                value = 0xFFFFFFFFull + 1;  // saturate: still "too large" below
            ++m_pos;
        }
        return value;
    }

    bool parse_optional_quantifier()
    {
        const char32_t c = peek();
        if (c == '*' || c == '+' || c == '?') {
            ++m_pos;
            m_out += static_cast<char>(c);
        } else if (c == '{') {
            ++m_pos;
            const auto low = read_decimal();
            if (!low)
                return fail("incomplete quantifier");
            std::optional<std::uint64_t> high = low;
            bool open_ended = false;
            if (peek() == ',') {
                ++m_pos;
                high = read_decimal();
                open_ended = !high;
            }
            if (peek() != '}')
                return fail("incomplete quantifier");
            ++m_pos;
            if (high && *high < *low)
                return fail("numbers out of order in quantifier");
            // ICU keeps counts in 32 bits.
            if (*low > 0x7FFFFFFF || (high && *high > 0x7FFFFFFF))
                return fail("quantifier too large");
            // The counts are written back from the parsed numbers, so leading zeros are dropped;
            // "{007}" becomes "{7}".
            m_out += '{';
            m_out += std::to_string(*low);
            if (open_ended)
                m_out += ",";
            else if (*high != *low)
                m_out += "," + std::to_string(*high);
            m_out += "}";
        } else {
            return true;
        }
        // A "?" after any quantifier makes it lazy and is copied through.
        if (peek() == '?') {
            ++m_pos;
            m_out += '?';
        }
        return true;
    }

    // ---- atoms ----
    bool parse_atom()
    {
        const char32_t c = peek();
        switch (c) {
        case '.':
            ++m_pos;
            // The innermost modifier group's "s" setting, at the back of m_dot_all, decides
            // whether "." matches line terminators.
            if (m_dot_all.back())
                m_out += kAnyCodePoint;
            else
                m_out += "[^" + std::string(kLineTerminators) + "]";
            return true;
        case '(':
            return parse_group();
        case '[': {
            std::string set;
            if (!parse_class(set))
                return false;
            m_out += set;
            return true;
        }
        case '\\':
            return parse_atom_escape();
        // A quantifier in atom position has nothing before it to repeat.
        case '*':
        case '+':
        case '?':
        case '{':
            return fail("nothing to repeat");
        // A lone "}" or "]" is rejected instead of being taken as a literal.
        case '}':
        case ']':
            return fail("lone quantifier bracket");
        // Any other code point is a literal and goes out through append_literal.
        default:
            ++m_pos;
            append_literal(m_out, c);
            return true;
        }
    }

    bool parse_group()
    {
        // Every group form advances past "(" here. Modifier groups are the only ones that push
        // flag state, and that state is popped at ")".
        ++m_pos;  // "("
        bool pushed_flags = false;
        if (peek() == '?') {
            const char32_t kind = peek(1);
            // Non-capturing groups and lookaheads are copied through; a lookbehind, "(?<=" or
            // "(?<!", is copied the same way.
            if (kind == ':' || kind == '=' || kind == '!') {
                m_out += "(?";
                m_out += static_cast<char>(kind);
                m_pos += 2;
            } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
                m_out += "(?<";
                m_out += static_cast<char>(peek(2));
                m_pos += 3;
            } else if (kind == '<') {
                m_pos += 2;
                auto name = read_group_name(m_pos);
                if (!name)
                    return fail("invalid capture group name");
                // Before the increment, m_capture_index is this group's zero-based slot from
                // scan_groups, so the group skips its own name. In "(?<a>x)(?<a>y)", the second
                // group (slot 1) finds "a" in slot 0 and fails.
                for (std::size_t i = 0; i < m_group_names.size(); ++i) {
                    if (i != m_capture_index && m_group_names[i] == *name)
                        return fail("duplicate capture group name");
                }
                ++m_capture_index;
                m_out += "(";
            } else {
                // Any other "(?" form must be a modifier group such as "(?i:"; parse_modifiers
                // writes its opening.
                if (!parse_modifiers())
                    return false;
                pushed_flags = true;
            }
        } else {
            ++m_capture_index;
            m_out += "(";
        }
        Shape shape;
        if (!parse_disjunction(&shape))
            return false;
        // The inner disjunction stops at ")", so anything else here means the input ended first.
        if (peek() != ')')
            return fail("unterminated group");
        ++m_pos;
        m_out += ")";
        // ECMAScript refuses an empty iteration of a group repeated from zero: "(a*)?" leaves the
        // group undefined rather than matching "" where no "a" follows. ICU takes the empty
        // iteration, so a lone "x*" in such a group becomes "x+", the same atom without its
        // empty match. Other bodies that can match empty keep ICU's reading.
        if (shape.alternatives == 1 && shape.terms == 1 && shape.star_at != std::string::npos &&
            repetition_may_be_zero())
            m_out[shape.star_at] = '+';
        // Popping here limits the s and m flags of "(?s:...)" to the group's own body.
        if (pushed_flags) {
            m_dot_all.pop_back();
            m_multiline.pop_back();
        }
        return true;
    }

    // "(?ims-ims:": case folding goes to ICU as is; "s" and "m" change how "." "^" "$" are written.
    bool parse_modifiers()
    {
        // m_pos is at "?", since parse_group has already passed "(". For "(?s-i:" the add list is
        // "s" and the remove list is "i"; dotAll is pushed as true and "(?-i:" is written. "(?-:"
        // fails, and a flag given twice, even once on each side, fails. Only "i" reaches ICU; "s"
        // and "m" live on the stacks.
        m_pos += 1;  // "?"
        std::string add;
        std::string remove;
        bool dash = false;
        for (;;) {
            const char32_t c = peek();
            if (c == ':')
                break;
            if (c == '-' && !dash) {
                dash = true;
                ++m_pos;
                continue;
            }
            if (c != 'i' && c != 'm' && c != 's')
                return fail("invalid group");
            const char flag = static_cast<char>(c);
            if (add.find(flag) != std::string::npos || remove.find(flag) != std::string::npos)
                return fail("repeated flag in modifiers");
            (dash ? remove : add) += flag;
            ++m_pos;
        }
        if (dash && add.empty() && remove.empty())
            return fail("invalid group");
        ++m_pos;  // ":"
        bool dot_all = m_dot_all.back();
        bool multiline = m_multiline.back();
        if (add.find('s') != std::string::npos)
            dot_all = true;
        if (remove.find('s') != std::string::npos)
            dot_all = false;
        if (add.find('m') != std::string::npos)
            multiline = true;
        if (remove.find('m') != std::string::npos)
            multiline = false;
        m_dot_all.push_back(dot_all);
        m_multiline.push_back(multiline);
        if (add.find('i') != std::string::npos)
            m_out += "(?i:";
        else if (remove.find('i') != std::string::npos)
            m_out += "(?-i:";
        else
            m_out += "(?:";
        return true;
    }

    // A group name after "(?<" or "\k<", up to and including ">"; `pos` is moved past it.
    std::optional<std::u32string> read_group_name(std::size_t& pos) const
    {
        std::u32string name;
        for (;;) {
            if (pos >= m_src.size())
                return std::nullopt;
            char32_t c = m_src[pos];
            if (c == '>') {
                ++pos;
                break;
            }
            if (c == '\\') {
                std::size_t at = pos + 1;
                if (at >= m_src.size() || m_src[at] != 'u')
                    return std::nullopt;
                auto escaped = read_unicode_escape(at);
                if (!escaped)
                    return std::nullopt;
                c = *escaped;
                pos = at;
            } else {
                ++pos;
            }
            if (!is_valid_name_code_point(c, name.empty()))
                return std::nullopt;
            name += c;
        }
        if (name.empty())
            return std::nullopt;
        return name;
    }

    // "\u" escapes; `pos` is at "u" and is moved past the escape. Joins a surrogate pair.
    std::optional<char32_t> read_unicode_escape(std::size_t& pos) const
    {
        const auto at = [&](std::size_t i) { return i < m_src.size() ? m_src[i] : char32_t(-1); };
        ++pos;  // "u"
        if (at(pos) == '{') {
            ++pos;
            char32_t value = 0;
            std::size_t digits = 0;
            while (is_ascii_hex_digit(at(pos))) {
                value = value * 16 + hex_value(at(pos));
                if (value > 0x10FFFF)
                    return std::nullopt;
                ++pos;
                ++digits;
            }
            if (digits == 0 || at(pos) != '}')
                return std::nullopt;
            ++pos;
            return value;
        }
        const auto four = [&](std::size_t from) -> std::optional<char32_t> {
            char32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                if (!is_ascii_hex_digit(at(from + i)))
                    return std::nullopt;
                value = value * 16 + hex_value(at(from + i));
            }
            return value;
        };
        auto value = four(pos);
        if (!value)
            return std::nullopt;
        pos += 4;
        if (*value >= 0xD800 && *value <= 0xDBFF && at(pos) == '\\' && at(pos + 1) == 'u') {
            auto trail = four(pos + 2);
            if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
                pos += 6;
                return 0x10000 + ((*value - 0xD800) << 10) + (*trail - 0xDC00);
            }
        }
        return value;
    }

    bool parse_atom_escape()
    {
        ++m_pos;  // "\"
        if (at_end())
            return fail("\\ at end of pattern");
        const char32_t c = peek();
        // The number may be at most the count of capture groups found by scan_groups. It is
        // wrapped as "(?:\N)" so that a literal digit written next, such as the "0" in "\1"
        // followed by "0", is not read by ICU as part of the number.
        if (c >= '1' && c <= '9') {
            const auto number = read_decimal();
            if (*number > m_group_names.size())
                return fail("invalid back reference");
            m_out += "(?:\\" + std::to_string(*number) + ")";
            return true;
        }
        // A name resolves to the first group with that name; slot i is group i + 1.
        if (c == 'k') {
            ++m_pos;
            if (peek() != '<')
                return fail("invalid named reference");
            ++m_pos;
            auto name = read_group_name(m_pos);
            if (!name)
                return fail("invalid named reference");
            for (std::size_t i = 0; i < m_group_names.size(); ++i) {
                if (m_group_names[i] == *name) {
                    m_out += "(?:\\" + std::to_string(i + 1) + ")";
                    return true;
                }
            }
            return fail("invalid named capture referenced");
        }
        // \d \D \w \W \s \S outside a class become the same bracketed sets used inside one.
        if (auto set = class_escape_set(c)) {
            ++m_pos;
            m_out += *set;
            return true;
        }
        // A property of strings sets m_class_strings. ICU sets cannot hold strings, so it is
        // rebuilt as an alternation. The flag is saved and restored so this escape does not change
        // the state of an enclosing class.
        if (c == 'p' || c == 'P') {
            std::string property;
            const bool had_strings = m_class_strings;
            m_class_strings = false;
            if (!parse_property(property))
                return false;
            if (m_class_strings) {
                auto alternation = class_as_alternation("[" + property + "]");
                if (!alternation)
                    return false;
                property = *alternation;
            }
            m_class_strings = had_strings;
            m_out += property;
            return true;
        }
        auto value = parse_character_escape();
        if (!value)
            return false;
        append_literal(m_out, *value);
        return true;
    }

    static std::optional<std::string> class_escape_set(char32_t c)
    {
        switch (c) {
        case 'd':
            return std::string(kDigitSet);
        case 'D':
            return std::string(kNotDigitSet);
        case 'w':
            return std::string(kWordSet);
        case 'W':
            return std::string(kNotWordSet);
        case 's':
            return "[" + std::string(kSpaceBody) + "]";
        case 'S':
            return "[^" + std::string(kSpaceBody) + "]";
        default:
            return std::nullopt;
        }
    }

    // A CharacterEscape after "\" (already consumed); `m_pos` is at the escape's first code point.
    std::optional<char32_t> parse_character_escape()
    {
        // Each case advances m_pos past what it reads; on failure the error is recorded and
        // nullopt returned.
        const char32_t c = peek();
        switch (c) {
        case 'f':
            ++m_pos;
            return 0x0C;
        case 'n':
            ++m_pos;
            return 0x0A;
        case 'r':
            ++m_pos;
            return 0x0D;
        case 't':
            ++m_pos;
            return 0x09;
        case 'v':
            ++m_pos;
            return 0x0B;
        case 'c':
            if (is_ascii_alpha(peek(1))) {
                const char32_t letter = peek(1);
                m_pos += 2;
                // The letter's value modulo 32: 'J' (74) and 'j' (106) both give 10.
                return letter % 32;
            }
            fail("invalid unicode escape");
            return std::nullopt;
        case '0':
            // "\0" is NUL only when no digit follows; "\01" fails.
            if (is_ascii_digit(peek(1))) {
                fail("invalid decimal escape");
                return std::nullopt;
            }
            ++m_pos;
            return 0;
        case 'x':
            // Exactly two hex digits are required: "\x41" gives 0x41, and "\x4" fails.
            if (is_ascii_hex_digit(peek(1)) && is_ascii_hex_digit(peek(2))) {
                const char32_t value = hex_value(peek(1)) * 16 + hex_value(peek(2));
                m_pos += 3;
                return value;
            }
            fail("invalid escape");
            return std::nullopt;
        case 'u': {
            // Read with a copy of the position, so m_pos only moves when the escape is valid.
            std::size_t pos = m_pos;
            auto value = read_unicode_escape(pos);
            if (!value) {
                fail("invalid unicode escape");
                return std::nullopt;
            }
            m_pos = pos;
            return value;
        }
        default:
            // Identity escapes are limited to syntax characters and "/"; for example, "\a" fails.
            if (is_syntax_character(c) || c == '/') {
                ++m_pos;
                return c;
            }
            fail("invalid escape");
            return std::nullopt;
        }
    }

    // \p{...} or \P{...}; `m_pos` is at "p" or "P".
    bool parse_property(std::string& out)
    {
        // The braces hold a name, or name=value, made of ASCII letters, digits and "_". A missing
        // "}" makes peek return -1, which fails the character check.
        const bool negated = peek() == 'P';
        ++m_pos;
        if (peek() != '{')
            return fail("invalid property name");
        ++m_pos;
        std::string name;
        std::string value;
        bool has_value = false;
        for (;;) {
            const char32_t c = peek();
            if (c == '}')
                break;
            if (c == '=' && !has_value) {
                has_value = true;
                ++m_pos;
                continue;
            }
            if (!(is_ascii_alpha(c) || is_ascii_digit(c) || c == '_'))
                return fail("invalid property name");
            (has_value ? value : name) += static_cast<char>(c);
            ++m_pos;
        }
        ++m_pos;  // "}"
        std::string icu;
        if (has_value) {
            // For General_Category and Script, the value must be an exact ICU alias.
            // Script_Extensions keeps "scx=" so ICU uses the extensions property.
            if (name == "General_Category" || name == "gc") {
                if (!is_exact_value_alias(UCHAR_GENERAL_CATEGORY_MASK, value))
                    return fail("invalid property name");
                icu = "gc=" + value;
            } else if (name == "Script" || name == "sc" || name == "Script_Extensions" || name == "scx") {
                if (!is_exact_value_alias(UCHAR_SCRIPT, value))
                    return fail("invalid property name");
                icu = (name == "Script" || name == "sc" ? "sc=" : "scx=") + value;
            } else {
                return fail("invalid property name");
            }
        } else if (is_exact_value_alias(UCHAR_GENERAL_CATEGORY_MASK, name)) {
            icu = "gc=" + name;
        } else {
            // Binary properties are written with their long name: \p{Alpha} becomes
            // \p{Alphabetic}.
            for (const auto& [long_name, short_name] : kBinaryProperties) {
                if (name == long_name || (!short_name.empty() && name == short_name)) {
                    icu = std::string(long_name);
                    break;
                }
            }
            if (icu.empty()) {
                // A property of strings cannot be negated. It is written as given, and
                // m_class_strings tells the caller to build an alternation.
                for (const auto string_property : kStringProperties) {
                    if (name != string_property)
                        continue;
                    if (negated)
                        return fail("negated property of strings");
                    m_class_strings = true;
                    out = "\\p{" + name + "}";
                    return true;
                }
                return fail("invalid property name");
            }
        }
        out = (negated ? "\\P{" : "\\p{") + icu + "}";
        return true;
    }

    // ---- character classes ("v" flag: nested classes, && and --) ----
    bool parse_class(std::string& out)
    {
        // "[^]" sets `empty` and becomes kAnyCodePoint; "[]" becomes kNoCodePoint.
        ++m_pos;  // "["
        bool negated = false;
        if (peek() == '^') {
            negated = true;
            ++m_pos;
        }
        // Only the outermost class turns strings into an alternation; nested classes pass the flag
        // outward.
        const bool outermost = m_class_depth == 0;
        const bool had_strings = m_class_strings;
        m_class_strings = false;
        ++m_class_depth;
        std::string body;
        bool empty = false;
        const bool ok = parse_class_set_expression(body, empty);
        --m_class_depth;
        if (!ok)
            return false;
        if (peek() != ']')
            return fail("unterminated character class");
        ++m_pos;
        // A class that may hold strings cannot be negated, even when the strings come from a
        // nested class.
        if (negated && m_class_strings)
            return fail("negated character class may contain strings");
        if (empty)
            out = std::string(negated ? kAnyCodePoint : kNoCodePoint);
        else
            out = (negated ? "[^" : "[") + body + "]";
        if (outermost && m_class_strings) {
            auto alternation = class_as_alternation(out);
            if (!alternation)
                return false;
            out = *alternation;
        }
        // An enclosing class learns that it holds strings; the outermost one has dealt with them.
        m_class_strings = !outermost && (m_class_strings || had_strings);
        return true;
    }

    // A class that may hold strings, evaluated as a set of strings and code points and written
    // as ECMAScript matches it: the strings longest first, then the single code points.
    std::optional<std::string> class_as_alternation(const std::string& set_text)
    {
        // The set text is made into a UnicodeSet, which can hold strings. Its strings are then
        // written longest first, followed by one bracketed set of the single code points. For
        // "[a\q{bc|def}]" the set holds a, "bc" and "def", and the output is "(?:def|bc|[a])".
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeSet set(icu::UnicodeString::fromUTF8(unicode_set_pattern(set_text)), status);
        if (U_FAILURE(status)) {
            fail("invalid character class");
            return std::nullopt;
        }
        std::vector<std::u32string> strings;
        std::string singles;
        bool empty_string = false;
        icu::UnicodeSetIterator it(set);
        while (it.nextRange()) {
            if (it.isString()) {
                std::u32string text;
                const icu::UnicodeString& value = it.getString();
                for (std::int32_t i = 0; i < value.length(); i = value.moveIndex32(i, 1))
                    text.push_back(static_cast<char32_t>(value.char32At(i)));
                // The empty string, from an empty "\q" alternative, is kept apart and written as
                // the last alternative, so every longer match is tried first.
                if (text.empty())
                    empty_string = true;
                else
                    strings.push_back(std::move(text));
                continue;
            }
            append_literal(singles, static_cast<char32_t>(it.getCodepoint()));
            if (it.getCodepointEnd() != it.getCodepoint()) {
                singles += '-';
                append_literal(singles, static_cast<char32_t>(it.getCodepointEnd()));
            }
        }
        // The sort is longest first; stable_sort keeps the set's own order among strings of equal
        // length.
        std::stable_sort(strings.begin(), strings.end(),
                         [](const std::u32string& a, const std::u32string& b) { return a.size() > b.size(); });
        std::string out = "(?:";
        bool first = true;
        const auto alternative = [&](const std::string& text) {
            if (!first)
                out += '|';
            first = false;
            out += text;
        };
        for (const auto& text : strings) {
            std::string literal;
            for (const char32_t c : text)
                append_literal(literal, c);
            alternative(literal);
        }
        if (!singles.empty())
            alternative("[" + singles + "]");
        if (empty_string)
            alternative("");
        // A set with nothing in it becomes kNoCodePoint, so the group never matches.
        if (first)
            alternative(std::string(kNoCodePoint));
        return out + ")";
    }

    // Three forms are accepted: empty, a union of operands, or a chain using a single operator.
    // "[\w--\d]" gives the body "[[a-zA-Z0-9_]--[0-9]]". Mixing "&&" with "--", or either one with
    // a union, fails.
    bool parse_class_set_expression(std::string& body, bool& empty)
    {
        if (peek() == ']') {
            empty = true;
            return true;
        }
        ClassOperand first;
        if (!parse_class_operand(first, true))
            return false;
        if (looking_at(U"&&") || looking_at(U"--")) {
            const std::u32string_view op = looking_at(U"&&") ? U"&&" : U"--";
            // A range cannot be an operand of "&&" or "--"; each operand must be a single
            // character or a set.
            if (first.is_range)
                return fail("invalid set operation in character class");
            std::string accumulated = as_set(first);
            while (looking_at(op)) {
                m_pos += 2;
                // "&&&" is rejected; so is "&&" followed by another "&".
                if (op == U"&&" && peek() == '&')
                    return fail("invalid character in character class");
                ClassOperand next;
                if (!parse_class_operand(next, false))
                    return false;
                accumulated = "[" + accumulated + (op == U"&&" ? "&&" : "--") + as_set(next) + "]";
            }
            // A chain must end the class: "[a&&b--c]" and "[a&&b c]" both fail here.
            if (peek() != ']')
                return fail("invalid set operation in character class");
            body = accumulated;
            return true;
        }
        body = first.text;
        // Union items are simply concatenated; a set operator after the second or a later operand
        // fails.
        while (peek() != ']') {
            if (at_end())
                return fail("unterminated character class");
            if (looking_at(U"&&") || looking_at(U"--"))
                return fail("invalid set operation in character class");
            ClassOperand next;
            if (!parse_class_operand(next, true))
                return false;
            body += next.text;
        }
        return true;
    }

    // Single characters are bracketed so that set operators always join sets.
    static std::string as_set(const ClassOperand& operand)
    {
        return operand.is_set ? operand.text : "[" + operand.text + "]";
    }

    // Nested classes, class escapes, properties and "\q" are tried first, then a single character
    // or a range. "a-z" becomes "a-z". A "-" followed by another "-" is the difference operator,
    // not a range.
    bool parse_class_operand(ClassOperand& operand, bool allow_range)
    {
        if (at_end())
            return fail("unterminated character class");
        if (peek() == '[') {
            operand.is_set = true;
            return parse_class(operand.text);
        }
        if (peek() == '\\') {
            const char32_t kind = peek(1);
            if (auto set = class_escape_set(kind)) {
                m_pos += 2;
                operand.text = *set;
                operand.is_set = true;
                return true;
            }
            if (kind == 'p' || kind == 'P') {
                // Advances only past "\", leaving m_pos at "p" or "P", where parse_property
                // starts.
                ++m_pos;
                operand.is_set = true;
                return parse_property(operand.text);
            }
            if (kind == 'q')
                return parse_class_strings(operand);
        }
        auto low = parse_class_set_character();
        if (!low)
            return false;
        if (allow_range && peek() == '-' && peek(1) != '-') {
            ++m_pos;
            auto high = parse_class_set_character();
            if (!high)
                return false;
            if (*high < *low)
                return fail("range out of order in character class");
            append_literal(operand.text, *low);
            operand.text += '-';
            append_literal(operand.text, *high);
            operand.is_range = true;
            return true;
        }
        append_literal(operand.text, *low);
        return true;
    }

    // \q{a|bc|}: one-code-point alternatives are set items, the others strings ("{bc}"), which
    // the outermost class turns into an alternation.
    bool parse_class_strings(ClassOperand& operand)
    {
        // length counts the code points in each alternative. For "\q{a|bc|}", "a" becomes a set
        // item and "bc" and "" become "{bc}" and "{}". The text is "[a{bc}{}]", and the strings
        // mark the class.
        m_pos += 2;  // "\q"
        if (peek() != '{')
            return fail("invalid escape");
        ++m_pos;
        std::string items;
        std::string current;
        std::size_t length = 0;
        for (;;) {
            if (at_end())
                return fail("unterminated class string disjunction");
            if (peek() == '}' || peek() == '|') {
                if (length == 1) {
                    items += current;
                } else {
                    items += "{" + current + "}";
                    m_class_strings = true;
                }
                current.clear();
                length = 0;
                if (peek() == '}') {
                    ++m_pos;
                    break;
                }
                ++m_pos;
                continue;
            }
            auto c = parse_class_set_character();
            if (!c)
                return false;
            append_literal(current, *c);
            ++length;
        }
        operand.text = "[" + items + "]";
        operand.is_set = true;
        return true;
    }

    // Inside a class, "\b" is backspace (0x08), and an escaped reserved punctuator stands for
    // itself. Other escapes go to parse_character_escape. An unescaped doubled punctuator, or a
    // class-set syntax character, is rejected.
    std::optional<char32_t> parse_class_set_character()
    {
        const char32_t c = peek();
        if (c == '\\') {
            const char32_t next = peek(1);
            if (next == 'b') {
                m_pos += 2;
                return 0x08;
            }
            if (is_class_set_reserved_punctuator(next)) {
                m_pos += 2;
                return next;
            }
            ++m_pos;
            if (at_end()) {
                fail("\\ at end of pattern");
                return std::nullopt;
            }
            return parse_character_escape();
        }
        if (is_class_set_double_punctuator_char(c) && peek(1) == c) {
            fail("invalid set operation in character class");
            return std::nullopt;
        }
        if (is_class_set_syntax_character(c)) {
            fail("invalid character in character class");
            return std::nullopt;
        }
        ++m_pos;
        return c;
    }

    // The source as code points; m_pos indexes it.
    std::u32string m_src;
    std::size_t m_pos = 0;
    std::string m_out;
    std::vector<std::u32string> m_group_names;  // by group number - 1; empty for unnamed groups
    // Capturing groups opened so far in reading order, numbered the same way as scan_groups.
    std::size_t m_capture_index = 0;
    std::size_t m_last_star_at = std::string::npos;  // see Shape
    // Depth of nested "[" being read; zero outside any class.
    std::size_t m_class_depth = 0;
    bool m_class_strings = false;  // the class being read may hold strings
    // m_dot_all and m_multiline are stacks whose back entry is in effect. The base entry is false;
    // parse_modifiers pushes an entry and parse_group pops it at ")".
    std::vector<bool> m_dot_all{false};
    std::vector<bool> m_multiline{false};
    std::optional<UrlPatternError> m_error;
};

}  // namespace

// One Translator per call, since it holds the read position and flag stacks.
[[nodiscard]] std::expected<std::string, UrlPatternError> translate_ecmascript_regexp(std::string_view source)
{
    return Translator(source).run();
}

// "[[a-z]--[aeiou]]" becomes "[[a-z]-[aeiou]]", and "&&" becomes "&", the single-character
// operators that UnicodeSet syntax uses. Text not starting with "[" is bracketed: "a" becomes
// "[a]".
std::string unicode_set_pattern(std::string_view icu_set)
{
    // Every literal "&" and "-" is written as an escape, so a doubled one is an operator.
    std::string pattern(icu_set);
    for (std::size_t at = 0; (at = pattern.find_first_of("&-", at)) != std::string::npos; ++at) {
        // After the erase, the loop's ++at steps past the one remaining operator character.
        if (at + 1 < pattern.size() && pattern[at + 1] == pattern[at])
            pattern.erase(at, 1);
    }
    if (pattern.empty() || pattern.front() != '[')
        pattern = "[" + pattern + "]";
    return pattern;
}

}  // namespace vildra::url_pattern
