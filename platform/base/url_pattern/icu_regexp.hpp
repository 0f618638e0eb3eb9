// A compiled ICU regular expression that many threads may match with at once.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

class IcuRegexp {
public:
    // `icu_source` is in ICU syntax (see translate_ecmascript_regexp), UTF-8.
    [[nodiscard]] static std::expected<std::shared_ptr<const IcuRegexp>, UrlPatternError> compile(
        std::string_view icu_source, bool ignore_case);

    ~IcuRegexp();
    IcuRegexp(const IcuRegexp&) = delete;
    IcuRegexp& operator=(const IcuRegexp&) = delete;

    // Whether the whole of `input` (UTF-8) matches. When `groups` is given it receives the value
    // of each capturing group, nothing for a group that took no part in the match. A match that
    // runs past the time or backtracking-stack limit is a MatchLimit error, never "no match".
    [[nodiscard]] std::expected<bool, UrlPatternError> match(std::string_view input,
                                                             std::vector<std::optional<std::string>>* groups) const;

private:
    struct State;
    explicit IcuRegexp(std::unique_ptr<State> state);

    // A matcher is not thread-safe and costs an allocation to make, so idle ones are kept here
    // and lent to one call at a time.
    std::unique_ptr<State> m_state;
};

}  // namespace vildra::url_pattern
