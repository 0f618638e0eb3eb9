// ICU regular expressions behind a lock-guarded pool of matchers.
#include "platform/base/url_pattern/icu_regexp.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace vildra::url_pattern {

namespace {
// Caps how many matchers are kept after use; when more calls than this run at once, the extra
// matchers are built for those calls and freed when they end.
constexpr std::size_t kMaxIdleMatchers = 8;
// Steps of ICU's match engine, about a millisecond each: a URL component that takes longer is
// a runaway backtrack, which ends as an error instead of holding the caller.
constexpr std::int32_t kTimeLimit = 300;
// Bytes of the heap stack ICU keeps for backtracking.
constexpr std::int32_t kStackLimit = 1 << 20;

// Every failure maps to MatchLimit. A time-out and a stack overflow get their own messages, and
// any other status carries ICU's error name.
UrlPatternError match_error(UErrorCode status)
{
    if (status == U_REGEX_TIME_OUT)
        return UrlPatternError{UrlPatternErrorCode::MatchLimit, "the match ran past its time limit"};
    if (status == U_REGEX_STACK_OVERFLOW)
        return UrlPatternError{UrlPatternErrorCode::MatchLimit, "the match ran past its backtracking stack"};
    return UrlPatternError{UrlPatternErrorCode::MatchLimit,
                           std::string("the engine failed (") + u_errorName(status) + ")"};
}
}  // namespace

// Members are destroyed in reverse order, so the idle matchers go before empty_text and pattern,
// which they still refer to. The mutex guards only `idle`; `pattern` is not changed after compile.
// Both are mutable because match is const.
struct IcuRegexp::State {
    std::unique_ptr<icu::RegexPattern> pattern;
    const icu::UnicodeString empty_text;  // what idle matchers point at
    mutable std::mutex mutex;
    mutable std::vector<std::unique_ptr<icu::RegexMatcher>> idle;
};

IcuRegexp::IcuRegexp(std::unique_ptr<State> state) : m_state(std::move(state)) { }

IcuRegexp::~IcuRegexp() = default;

// No matcher is made here: the pool starts empty, and the first call to match builds one.
std::expected<std::shared_ptr<const IcuRegexp>, UrlPatternError> IcuRegexp::compile(std::string_view icu_source,
                                                                                    bool ignore_case)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(icu_source.data(), static_cast<std::int32_t>(icu_source.size())));
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(source, ignore_case ? UREGEX_CASE_INSENSITIVE : 0, parse_error, status));
    if (U_FAILURE(status) || !pattern) {
        return std::unexpected(
            UrlPatternError{UrlPatternErrorCode::InvalidRegExp,
                            std::string("the engine refuses the expression (") + u_errorName(status) + ")"});
    }
    auto state = std::make_unique<State>();
    state->pattern = std::move(pattern);
    // Built with new because the constructor is private, which make_shared cannot reach.
    return std::shared_ptr<const IcuRegexp>(new IcuRegexp(std::move(state)));
}

std::expected<bool, UrlPatternError> IcuRegexp::match(std::string_view input,
                                                      std::vector<std::optional<std::string>>* groups) const
{
    std::unique_ptr<icu::RegexMatcher> matcher;
    {
        // The lock is held only to take a matcher from the pool, so the matching itself runs
        // unlocked and calls can proceed side by side.
        std::lock_guard lock(m_state->mutex);
        if (!m_state->idle.empty()) {
            matcher = std::move(m_state->idle.back());
            m_state->idle.pop_back();
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), static_cast<std::int32_t>(input.size())));
    // A matcher from the pool keeps the time and stack limits set when it was built, so it only
    // needs pointing at the new text.
    if (matcher) {
        matcher->reset(text);
    } else {
        matcher.reset(m_state->pattern->matcher(text, status));
        if (U_FAILURE(status) || !matcher)
            return std::unexpected(match_error(status));
        // The status carries over: if setTimeLimit fails, ICU's convention makes setStackLimit do
        // nothing, and the check below catches either failure.
        matcher->setTimeLimit(kTimeLimit, status);
        matcher->setStackLimit(kStackLimit, status);
        if (U_FAILURE(status))
            return std::unexpected(match_error(status));
    }
    bool matched = matcher->matches(status);
    std::optional<UrlPatternError> failure;
    // The error is recorded instead of returned so that the matcher still goes back to the pool
    // below.
    if (U_FAILURE(status)) {
        failure = match_error(status);
        matched = false;
    }
    // On no match or error, `groups` is left untouched.
    if (matched && groups) {
        const std::int32_t count = matcher->groupCount();
        groups->clear();
        groups->reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 1; i <= count; ++i) {
            UErrorCode group_status = U_ZERO_ERROR;
            // A start of -1 marks a group that took no part in the match, which is different from
            // a group that matched empty text. For "(a)|(b)" on "b", group 1 is nullopt and group
            // 2 is "b".
            if (matcher->start(i, group_status) < 0) {
                groups->emplace_back(std::nullopt);
                continue;
            }
            std::string value;
            matcher->group(i, group_status).toUTF8String(value);
            groups->emplace_back(std::move(value));
        }
    }
    // The matcher holds a pointer to `text`; point it at an empty string before it goes idle.
    matcher->reset(m_state->empty_text);
    {
        // When the pool already holds kMaxIdleMatchers, the matcher is freed when it goes out of
        // scope.
        std::lock_guard lock(m_state->mutex);
        if (m_state->idle.size() < kMaxIdleMatchers)
            m_state->idle.push_back(std::move(matcher));
    }
    if (failure)
        return std::unexpected(std::move(*failure));
    return matched;
}

}  // namespace vildra::url_pattern
