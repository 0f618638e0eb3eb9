// Pattern-string generation: the shortest unambiguous text that parses back to the same parts.
#include "platform/base/url_pattern/pattern_string_generator.hpp"

#include "platform/base/url_pattern/code_points.hpp"
#include "platform/base/url_pattern/regexp_generator.hpp"
#include "platform/base/url_pattern/tokenizer.hpp"

namespace vildra::url_pattern {

// Each of the nine pattern syntax characters gets a backslash before it, so "a+b" becomes "a\+b".
// Bytes of multi-byte UTF-8 sequences never equal these ASCII values, so they pass through
// unchanged.
std::string escape_pattern_string(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '+':
        case '*':
        case '?':
        case ':':
        case '{':
        case '}':
        case '(':
        case ')':
        case '\\':
            result += '\\';
            break;
        default:
            break;
        }
        result += c;
    }
    return result;
}

namespace {

// Decodes the code point at offset 0. Every caller first checks that the text is non-empty.
char32_t first_code_point(std::string_view text)
{
    std::size_t pos = 0;
    return next_code_point(text, pos);
}

}  // namespace

// Each non-fixed part is written by looking at its neighbours, because whether it needs braces, a
// backslash or a "(...)" form depends on what text sits before and after it.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options)
{
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == PartType::FixedText) {
            // Fixed text that has a modifier is braced so that the modifier covers the whole text:
            // the value "ab" with Optional becomes "{ab}?".
            if (part.modifier == PartModifier::None) {
                result += escape_pattern_string(part.value);
            } else {
                result += '{';
                result += escape_pattern_string(part.value);
                result += '}';
                result += modifier_text(part.modifier);
            }
            continue;
        }
        // A name that starts with a digit marks an unnamed group, and it is never written out as
        // ":name". This reads part.name[0], so every non-fixed part must have a non-empty name.
        const bool custom_name = !is_ascii_digit(static_cast<unsigned char>(part.name[0]));
        // A suffix, or a prefix that differs from the component's default prefix, can only be
        // expressed inside braces. With options.prefix "/" and part.prefix ".", the output is
        // "{.:id}".
        bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
        // A segment wildcard followed directly by text that could extend its name, or by an
        // unnamed group, needs braces to keep the two apart.
        if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
            part.modifier == PartModifier::None && next && next->prefix.empty() && next->suffix.empty()) {
            // Without braces, ":id" followed by the text "x" would read back as the name "idx". An
            // unnamed group written as "(...)" right after ":id" would read back as the regexp of
            // id.
            if (next->type == PartType::FixedText) {
                if (!next->value.empty())
                    needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
            } else {
                needs_grouping = is_ascii_digit(static_cast<unsigned char>(next->name[0]));
            }
        }
        // Without braces, a prefix character at the end of the previous text would be read as
        // this group's prefix.
        if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::FixedText &&
            !previous->value.empty() && !options.prefix.empty() &&
            last_code_point(previous->value) == first_code_point(options.prefix)) {
            // Example: previous text "a/", options.prefix "/" and a group with no prefix. Writing
            // "a/:id" would give the group "/" as its prefix, so the group is written "a/{:id}".
            needs_grouping = true;
        }
        if (needs_grouping)
            result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name)
            result += ":" + part.name;
        // Regexp text is written raw, because it is already regular-expression syntax.
        if (part.type == PartType::Regexp) {
            result += '(';
            result += part.value;
            result += ')';
        } else if (part.type == PartType::SegmentWildcard && !custom_name) {
            result += '(';
            result += segment_wildcard_regexp(options);
            result += ')';
        } else if (part.type == PartType::FullWildcard) {
            // A "*" written straight after an unbraced group that has no modifier would be read as
            // that group's modifier (":id*"). In that case the explicit "(.*)" form is used
            // instead.
            if (!custom_name && (!previous || previous->type == PartType::FixedText ||
                                 previous->modifier != PartModifier::None || needs_grouping || !part.prefix.empty())) {
                result += "*";
            } else {
                result += '(';
                result += kFullWildcardRegexp;
                result += ')';
            }
        }
        // A suffix that starts with a name code point would extend the name, so it is escaped:
        // "{:id\x}".
        if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
            is_valid_name_code_point(first_code_point(part.suffix), false)) {
            result += "\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping)
            result += "}";
        // The modifier goes after the closing brace so that it applies to the whole group.
        result += modifier_text(part.modifier);
    }
    return result;
}

}  // namespace vildra::url_pattern
