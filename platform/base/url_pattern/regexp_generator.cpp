// Regular-expression generation from parts: each part becomes a group shaped by its modifier.
#include "platform/base/url_pattern/regexp_generator.hpp"

namespace vildra::url_pattern {

// None yields an empty view, so callers can append the result without checking the modifier.
std::string_view modifier_text(PartModifier modifier)
{
    switch (modifier) {
    case PartModifier::ZeroOrMore:
        return "*";
    case PartModifier::Optional:
        return "?";
    case PartModifier::OneOrMore:
        return "+";
    case PartModifier::None:
        break;
    }
    return "";
}

// Escapes the fifteen listed characters, "/" among them. Multi-byte UTF-8 bytes are left as they
// are.
std::string escape_regexp_string(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '.':
        case '+':
        case '*':
        case '?':
        case '^':
        case '$':
        case '{':
        case '}':
        case '(':
        case ')':
        case '[':
        case ']':
        case '|':
        case '/':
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

std::string segment_wildcard_regexp(const PatternOptions& options)
{
    // The quantifier is lazy. With delimiter "/" the result is "[^\/]+?".
    return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// A name is pushed only for non-fixed parts. Fixed text uses "(?:...)", so each entry in names
// lines up with one capturing group, in order.
GeneratedRegexp generate_regexp_and_names(const std::vector<Part>& parts, const PatternOptions& options)
{
    GeneratedRegexp out;
    std::string& result = out.source;
    result = "^";
    for (const Part& part : parts) {
        const std::string_view modifier = modifier_text(part.modifier);
        if (part.type == PartType::FixedText) {
            if (part.modifier == PartModifier::None) {
                result += escape_regexp_string(part.value);
            } else {
                result += "(?:";
                result += escape_regexp_string(part.value);
                result += ")";
                result += modifier;
            }
            continue;
        }
        out.names.push_back(part.name);
        std::string value = part.value;
        if (part.type == PartType::SegmentWildcard)
            value = segment_wildcard_regexp(options);
        else if (part.type == PartType::FullWildcard)
            value = std::string(kFullWildcardRegexp);
        const bool single = part.modifier == PartModifier::None || part.modifier == PartModifier::Optional;
        if (part.prefix.empty() && part.suffix.empty()) {
            // For None or Optional, the modifier goes outside the capture, as in "(V)?". For
            // repeated modifiers it goes inside, as in "((?:V)+)", so that one capture holds the
            // whole run.
            if (single)
                result += "(" + value + ")";
            else
                result += "((?:" + value + ")" + std::string(modifier) + ")";
            if (single)
                result += modifier;
            continue;
        }
        const std::string prefix = escape_regexp_string(part.prefix);
        const std::string suffix = escape_regexp_string(part.suffix);
        if (single) {
            // The prefix and suffix sit inside the optional group, so with prefix "/" the text is
            // "(?:\/(V))?" and the whole group may be absent.
            result += "(?:" + prefix + "(" + value + ")" + suffix + ")";
            result += modifier;
            continue;
        }
        // A repeated group with a prefix or suffix: the capture spans every repetition, and the
        // prefix and suffix recur between repetitions.
        result += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
        // The outer group needs at least one repetition. The trailing "?" turns OneOrMore into
        // ZeroOrMore. With prefix "/" the outer group is "(?:\/((?:V)(?:\/(?:V))*))".
        if (part.modifier == PartModifier::ZeroOrMore)
            result += "?";
    }
    result += "$";
    return out;
}

}  // namespace vildra::url_pattern
