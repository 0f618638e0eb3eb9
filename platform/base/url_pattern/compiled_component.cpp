// Component compilation (parts, regular expression, pattern text) and the matchers it chooses.
#include "platform/base/url_pattern/compiled_component.hpp"

#include "platform/base/url_pattern/backtracking_regexp.hpp"
#include "platform/base/url_pattern/code_points.hpp"
#include "platform/base/url_pattern/ecmascript_regexp.hpp"
#include "platform/base/url_pattern/icu_regexp.hpp"
#include "platform/base/url_pattern/pattern_string_generator.hpp"
#include "platform/base/url_pattern/regexp_generator.hpp"

namespace vildra::url_pattern {

namespace {

// Length of the ECMAScript line terminator (LF, CR, U+2028, U+2029) at `pos`, or 0.
std::size_t line_terminator_length(std::string_view text, std::size_t pos)
{
    // Needs `pos` < text.size(). U+2028 and U+2029 are the UTF-8 bytes E2 80 A8 and E2 80 A9, so a
    // lone E2, or one too near the end for both followers, counts as no terminator.
    const char c = text[pos];
    if (c == '\n' || c == '\r')
        return 1;
    if (c == '\xE2' && pos + 2 < text.size() && text[pos + 1] == '\x80' &&
        (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9'))
        return 3;
    return 0;
}

// Returns text.size() when there is none. The matchers use it as the end of a "(.*)" run, since
// ECMAScript's "." does not match a line terminator.
std::size_t first_line_terminator(std::string_view text, std::size_t from)
{
    for (std::size_t pos = from; pos < text.size(); ++pos) {
        if (line_terminator_length(text, pos) != 0)
            return pos;
    }
    return text.size();
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Moves to the start of the next code point, or to text.size(); `pos` must be below text.size().
std::size_t next_boundary(std::string_view text, std::size_t pos)
{
    ++pos;
    while (pos < text.size() && is_continuation_byte(text[pos]))
        ++pos;
    return pos;
}

// Moves to the start of the previous code point; `pos` must be above 0.
std::size_t previous_boundary(std::string_view text, std::size_t pos)
{
    --pos;
    while (pos > 0 && is_continuation_byte(text[pos]))
        --pos;
    return pos;
}

}  // namespace

CompiledComponent::CompiledComponent() = default;

std::expected<CompiledComponent, UrlPatternError> CompiledComponent::compile(std::string_view input,
                                                                             EncodingCallback encode,
                                                                             const PatternOptions& options,
                                                                             MatchStrategy strategy)
{
    // The pattern text, the regular expression source and the group names are all generated from
    // these same parts.
    auto parts = parse_pattern_string(input, options, encode);
    if (!parts)
        return std::unexpected(parts.error());
    GeneratedRegexp generated = generate_regexp_and_names(*parts, options);

    CompiledComponent component;
    component.m_pattern_string = generate_pattern_string(*parts, options);
    component.m_regexp_source = std::move(generated.source);
    component.m_group_names = std::move(generated.names);
    component.m_delimiter = options.delimiter;
    component.m_has_regexp_groups = false;
    for (const Part& part : *parts) {
        if (part.type == PartType::Regexp)
            component.m_has_regexp_groups = true;
    }

    component.m_kind = Kind::Regexp;
    // The regular-expression-free kinds compare bytes exactly, so an ignore_case pattern always
    // runs the regular expression.
    if (strategy == MatchStrategy::Fastest && !options.ignore_case) {
        const std::vector<Part>& p = *parts;
        // With no parts, the kind is ExactText with an empty m_exact_text, which only the empty
        // input equals.
        if (p.empty()) {
            component.m_kind = Kind::ExactText;
        } else if (p.size() == 1 && p[0].type == PartType::FixedText && p[0].modifier == PartModifier::None) {
            component.m_kind = Kind::ExactText;
            component.m_exact_text = p[0].value;
        } else if (p.size() == 1 && p[0].type == PartType::FullWildcard && p[0].modifier == PartModifier::None &&
                   p[0].prefix.empty() && p[0].suffix.empty()) {
            component.m_kind = Kind::Everything;
        } else if (component.build_sequence(p)) {
            component.m_kind = Kind::Sequence;
        }
    }
    // Reached for RegexpOnly, for ignore_case, and whenever build_sequence refuses the parts.
    if (component.m_kind == Kind::Regexp) {
        auto translated = translate_ecmascript_regexp(component.m_regexp_source);
        if (!translated)
            return std::unexpected(translated.error());
        // ICU runs what it runs with ECMAScript's meaning; the rest, and what ICU refuses (the
        // translation is valid ECMAScript, so such as a lazy quantifier in a lookbehind), goes to
        // the backtracking matcher.
        if (!BacktrackingRegexp::needs_ecmascript_semantics(*translated)) {
            // A failed ICU compile leaves m_regexp null, so the backtracking matcher below takes
            // the expression instead of the compile failing.
            if (auto regexp = IcuRegexp::compile(*translated, options.ignore_case))
                component.m_regexp = std::move(*regexp);
        }
        if (!component.m_regexp) {
            auto regexp = BacktrackingRegexp::compile(*translated, options.ignore_case);
            if (!regexp)
                return std::unexpected(regexp.error());
            component.m_backtracking = std::move(*regexp);
        }
    }
    return component;
}

// Turns the parts into steps, merging neighbouring texts into one Literal. Fixed text "/foo"
// followed by a segment wildcard with prefix "/" gives Literal "/foo/", then Segment. Any modifier
// or regexp part, or more than kMaxSequenceCaptures wildcards, returns false and leaves m_steps
// untouched.
bool CompiledComponent::build_sequence(const std::vector<Part>& parts)
{
    std::vector<Step> steps;
    std::size_t captures = 0;
    const auto add_literal = [&](const std::string& text) {
        if (text.empty())
            return;
        if (!steps.empty() && steps.back().type == Step::Type::Literal)
            steps.back().literal += text;
        else
            steps.push_back(Step{Step::Type::Literal, text});
    };
    for (const Part& part : parts) {
        if (part.modifier != PartModifier::None)
            return false;
        switch (part.type) {
        case PartType::FixedText:
            add_literal(part.value);
            break;
        case PartType::FullWildcard:
        case PartType::SegmentWildcard:
            add_literal(part.prefix);
            steps.push_back(Step{part.type == PartType::FullWildcard ? Step::Type::AnyRun : Step::Type::Segment, {}});
            ++captures;
            add_literal(part.suffix);
            break;
        case PartType::Regexp:
            return false;
        }
    }
    // Captures is a fixed array of kMaxSequenceCaptures views, so match_steps has room for no more
    // than that.
    if (captures > kMaxSequenceCaptures)
        return false;
    m_steps = std::move(steps);
    m_capture_count = captures;
    return true;
}

std::expected<bool, UrlPatternError> CompiledComponent::test(std::string_view input) const
{
    return match(input, nullptr);
}

std::expected<std::optional<GroupValues>, UrlPatternError> CompiledComponent::exec(std::string_view input) const
{
    GroupValues groups;
    auto matched = match(input, &groups);
    if (!matched)
        return std::unexpected(std::move(matched.error()));
    if (!*matched)
        return std::optional<GroupValues>();
    return std::optional<GroupValues>(std::move(groups));
}

std::expected<bool, UrlPatternError> CompiledComponent::match(std::string_view input, GroupValues* groups) const
{
    switch (m_kind) {
    case Kind::Everything:
        // As "^(.*)$": any line terminator in the input fails the match, and the whole input is
        // the one group.
        if (first_line_terminator(input, 0) != input.size())
            return false;
        if (groups)
            groups->assign(1, std::string(input));
        return true;
    case Kind::ExactText:
        // This kind has no group, so a match yields an empty list.
        if (input != m_exact_text)
            return false;
        if (groups)
            groups->clear();
        return true;
    case Kind::Sequence: {
        // Each wildcard writes its slot before trying the rest, and later attempts overwrite what
        // failed paths left. After a match, each slot holds the run of the path that succeeded.
        Captures captures{};
        if (!match_steps(input, 0, 0, captures, 0))
            return false;
        if (groups) {
            groups->clear();
            for (std::size_t i = 0; i < m_capture_count; ++i)
                groups->emplace_back(std::string(captures[i]));
        }
        return true;
    }
    case Kind::Regexp: {
        const auto run = [&](GroupValues* values) {
            return m_backtracking ? m_backtracking->match(input, values) : m_regexp->match(input, values);
        };
        if (!groups)
            return run(nullptr);
        // The engine fills every group into `all`, which is then cut to at most
        // m_group_names.size() entries: three names and five engine groups keep the first three.
        GroupValues all;
        auto matched = run(&all);
        if (!matched || !*matched)
            return matched;
        // Groups of the pattern's own parts come first in number order; a named group written
        // inside a regexp part would add more, which have no name here.
        all.resize(std::min(all.size(), m_group_names.size()));
        *groups = std::move(all);
        return true;
    }
    }
    return false;
}

// Backtracking in the order of the regular expression it stands for: "(.*)" tries the longest
// run first, "([^d]+?)" the shortest, so the captures are the ones the expression would give.
bool CompiledComponent::match_steps(std::string_view input, std::size_t pos, std::size_t step, Captures& captures,
                                    std::size_t capture) const
{
    // With every step done, only a match that ends at the end of the input counts, as the anchored
    // expression requires.
    if (step == m_steps.size())
        return pos == input.size();
    const Step& current = m_steps[step];
    switch (current.type) {
    case Step::Type::Literal:
        // Comparing a prefix of at most the literal's length also fails when the remaining input
        // is shorter than the literal.
        if (input.substr(pos).substr(0, current.literal.size()) != current.literal)
            return false;
        return match_steps(input, pos + current.literal.size(), step + 1, captures, capture);
    case Step::Type::AnyRun: {
        const std::size_t limit = first_line_terminator(input, pos);
        // When a final Literal is the only thing after this run, the run can only end where that
        // text starts at the input's end. For steps AnyRun, Literal ".js" on "a/b.js": end = 6 - 3
        // = 3, the tail matches, and the capture is "a/b". A line terminator before 3 makes end
        // exceed limit and fails.
        const bool last_literal_follows = step + 2 == m_steps.size() && m_steps[step + 1].type == Step::Type::Literal;
        if (last_literal_follows) {
            // The run must end exactly where the closing text begins.
            const std::string& tail = m_steps[step + 1].literal;
            if (input.size() < pos + tail.size())
                return false;
            const std::size_t end = input.size() - tail.size();
            if (end > limit || input.substr(end) != tail)
                return false;
            captures[capture] = input.substr(pos, end - pos);
            return true;
        }
        // Greedy: the run starts as long as the line allows and shrinks one code point at a time,
        // down to empty, until the rest matches.
        for (std::size_t end = limit;;) {
            captures[capture] = input.substr(pos, end - pos);
            if (match_steps(input, end, step + 1, captures, capture + 1))
                return true;
            if (end == pos)
                return false;
            end = previous_boundary(input, end);
        }
    }
    case Step::Type::Segment: {
        // The run stops before the next delimiter, so a segment never crosses one; an empty
        // delimiter leaves the whole input open.
        std::size_t limit = input.size();
        if (!m_delimiter.empty()) {
            const std::size_t found = input.find(m_delimiter, pos);
            if (found != std::string_view::npos)
                limit = found;
        }
        // A segment needs at least one code point, so a delimiter right at `pos` fails at once.
        if (limit == pos)
            return false;
        // Lazy: the shortest run is tried first and grows by one code point. With delimiter "/"
        // and input "ab/c" at 0, limit is 2, so "a" and then "ab" are tried before giving up.
        for (std::size_t end = next_boundary(input, pos);; end = next_boundary(input, end)) {
            captures[capture] = input.substr(pos, end - pos);
            if (match_steps(input, end, step + 1, captures, capture + 1))
                return true;
            if (end >= limit)
                return false;
        }
    }
    }
    return false;
}

[[nodiscard]] std::expected<bool, UrlPatternError> matches_a_special_scheme(const CompiledComponent& protocol)
{
    // The schemes are tried in this order. The first that matches, or the first error, ends the
    // search, and no match at all gives false.
    static constexpr std::string_view kSpecialSchemes[] = {"ftp", "file", "http", "https", "ws", "wss"};
    for (const std::string_view scheme : kSpecialSchemes) {
        auto matched = protocol.test(scheme);
        if (!matched || *matched)
            return matched;
    }
    return false;
}

}  // namespace vildra::url_pattern
