// A backtracking matcher with ECMAScript's own semantics, for the expressions ICU would run with
// another meaning or not at all.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

class BacktrackingRegexp {
public:
    // `icu_source` is the ICU-syntax text translate_ecmascript_regexp writes (UTF-8); the meaning
    // given to it is ECMAScript's: an iteration of a quantifier past its minimum that matches
    // empty fails, each iteration starts with the groups inside it unset, a back reference to an
    // unset group matches empty, and lookbehind matches backwards with no bound on its length.
    [[nodiscard]] static std::expected<std::shared_ptr<const BacktrackingRegexp>, UrlPatternError> compile(
        std::string_view icu_source, bool ignore_case);

    // Whether `icu_source` (as above) uses something ICU would run with another meaning than
    // ECMAScript's: a back reference, a quantified group whose body can match empty or holds
    // groups, or a lookbehind of unbounded length. Such expressions are matched here.
    static bool needs_ecmascript_semantics(std::string_view icu_source);

    ~BacktrackingRegexp();
    BacktrackingRegexp(const BacktrackingRegexp&) = delete;
    BacktrackingRegexp& operator=(const BacktrackingRegexp&) = delete;

    // As IcuRegexp::match: the whole of `input` (UTF-8), the groups when given; a match that runs
    // past the step or depth budget is a MatchLimit error. Safe to call from many threads.
    [[nodiscard]] std::expected<bool, UrlPatternError> match(std::string_view input,
                                                             std::vector<std::optional<std::string>>* groups) const;

    struct Node;

private:
    BacktrackingRegexp(std::unique_ptr<Node> root, std::size_t capture_count);

    std::unique_ptr<Node> m_root;
    std::size_t m_capture_count = 0;
};

}  // namespace vildra::url_pattern
