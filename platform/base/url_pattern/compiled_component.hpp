// One compiled component of a URL pattern: its normalised pattern text, its group names and the
// fastest matcher that keeps the regular expression's meaning.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url_pattern/part.hpp"
#include "platform/base/url_pattern/pattern_parser.hpp"
#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

class BacktrackingRegexp;
class IcuRegexp;

// Fastest picks a regular-expression-free matcher where the parts allow one; RegexpOnly always
// runs the regular expression (tests use it to check that both agree).
enum class MatchStrategy { Fastest, RegexpOnly };

using GroupValues = std::vector<std::optional<std::string>>;

class CompiledComponent {
public:
    // `input` must be valid UTF-8.
    [[nodiscard]] static std::expected<CompiledComponent, UrlPatternError> compile(
        std::string_view input, EncodingCallback encode, const PatternOptions& options,
        MatchStrategy strategy = MatchStrategy::Fastest);

    // A component that matches everything, as "*" does; the default before compilation.
    CompiledComponent();

    const std::string& pattern_string() const { return m_pattern_string; }
    const std::string& regexp_source() const { return m_regexp_source; }  // ECMAScript syntax
    const std::vector<std::string>& group_names() const { return m_group_names; }
    bool has_regexp_groups() const { return m_has_regexp_groups; }

    // Whether this component is the lone wildcard "*", which every URL component text matches.
    bool matches_everything() const { return m_kind == Kind::Everything; }

    // A regular expression that cannot finish within the engine's limits gives a MatchLimit
    // error: the answer is unknown, which is neither true nor false.
    [[nodiscard]] std::expected<bool, UrlPatternError> test(std::string_view input) const;
    // The value of each group (in group_names() order) when `input` matches.
    [[nodiscard]] std::expected<std::optional<GroupValues>, UrlPatternError> exec(std::string_view input) const;

private:
    enum class Kind {
        Everything,  // "^(.*)$"
        ExactText,   // no group: the input must equal the text
        Sequence,    // fixed text and wildcards without modifiers: matched by direct backtracking
        Regexp,      // everything else: the ICU regular expression, or the backtracking matcher
                     // where ICU's meaning would differ from ECMAScript's
    };

    struct Step {
        enum class Type { Literal, AnyRun, Segment } type = Type::Literal;
        std::string literal;
    };

    [[nodiscard]] std::expected<bool, UrlPatternError> match(std::string_view input, GroupValues* groups) const;
    // More wildcards than this go to the regular-expression engine, whose backtracking is as
    // costly but better tuned.
    static constexpr std::size_t kMaxSequenceCaptures = 3;
    using Captures = std::array<std::string_view, kMaxSequenceCaptures>;
    bool match_steps(std::string_view input, std::size_t pos, std::size_t step, Captures& captures,
                     std::size_t capture) const;
    bool build_sequence(const std::vector<Part>& parts);

    std::string m_pattern_string = "*";
    std::string m_regexp_source = "^(.*)$";
    std::vector<std::string> m_group_names{"0"};
    bool m_has_regexp_groups = false;
    Kind m_kind = Kind::Everything;
    std::string m_exact_text;
    std::vector<Step> m_steps;
    std::size_t m_capture_count = 0;
    std::string m_delimiter;                    // what a segment wildcard stops at (empty: nothing)
    std::shared_ptr<const IcuRegexp> m_regexp;  // or:
    std::shared_ptr<const BacktrackingRegexp> m_backtracking;
};

// Whether a compiled protocol component matches one of the special schemes (ftp, file, http,
// https, ws, wss); the error of the first match that cannot finish.
[[nodiscard]] std::expected<bool, UrlPatternError> matches_a_special_scheme(const CompiledComponent& protocol);

}  // namespace vildra::url_pattern
