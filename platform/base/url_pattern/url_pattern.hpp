// A compiled URL pattern (WHATWG URL Pattern Standard): eight component patterns, tested against
// URLs or URL dictionaries. Immutable once created, so one pattern may be shared by any threads.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/base/url/url.hpp"
#include "platform/base/url_pattern/compiled_component.hpp"
#include "platform/base/url_pattern/url_pattern_error.hpp"
#include "platform/base/url_pattern/url_pattern_init.hpp"

namespace vildra::url_pattern {

enum class UrlComponent { Protocol, Username, Password, Hostname, Port, Pathname, Search, Hash };
inline constexpr std::size_t kComponentCount = 8;
inline constexpr std::array<UrlComponent, kComponentCount> kAllComponents{
    UrlComponent::Protocol, UrlComponent::Username, UrlComponent::Password, UrlComponent::Hostname,
    UrlComponent::Port,     UrlComponent::Pathname, UrlComponent::Search,   UrlComponent::Hash,
};
std::string_view component_name(UrlComponent component);  // "protocol", "username", ...

// What a pattern is made from, or matched against: a URL text (a whole-URL pattern text when
// creating) or a dictionary of components. Texts are UTF-8; invalid sequences read as U+FFFD.
class UrlPatternInput {
public:
    UrlPatternInput(std::string_view text) : m_value(std::string(text)) { }
    UrlPatternInput(const char* text) : m_value(std::string(text)) { }
    UrlPatternInput(std::string text) : m_value(std::move(text)) { }
    UrlPatternInput(UrlPatternInit init) : m_value(std::move(init)) { }

    bool is_text() const { return std::holds_alternative<std::string>(m_value); }
    const std::string& text() const { return std::get<std::string>(m_value); }        // when is_text()
    const UrlPatternInit& init() const { return std::get<UrlPatternInit>(m_value); }  // otherwise

    friend bool operator==(const UrlPatternInput&, const UrlPatternInput&) = default;

private:
    std::variant<std::string, UrlPatternInit> m_value;
};

struct UrlPatternOptions {
    bool ignore_case = false;  // for pathname, search and hash
    // How components match; RegexpOnly exists so tests can check that the faster matchers agree
    // with the regular expressions they stand for.
    MatchStrategy strategy = MatchStrategy::Fastest;
};

struct UrlPatternComponentResult {
    std::string input;  // the component's text as matched
    // Each group by name, in the order of the pattern; no value for a group that took no part
    // in the match (an optional group that was skipped).
    std::vector<std::pair<std::string, std::optional<std::string>>> groups;

    // The group's entry, or nullptr when the pattern has no group of that name.
    const std::optional<std::string>* group(std::string_view name) const;
};

struct UrlPatternResult {
    std::vector<UrlPatternInput> inputs;  // what was matched: the input, then the base URL if given
    std::array<UrlPatternComponentResult, kComponentCount> components;

    const UrlPatternComponentResult& component(UrlComponent which) const
    {
        return components[static_cast<std::size_t>(which)];
    }
};

class UrlPattern {
public:
    // From a whole-URL pattern text (which then needs a protocol, or a base URL to take one from)
    // or from a dictionary (which may carry its own base_url, but takes none beside it).
    [[nodiscard]] static std::expected<UrlPattern, UrlPatternError> create(
        const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt,
        UrlPatternOptions options = {});
    [[nodiscard]] static std::expected<UrlPattern, UrlPatternError> create(const UrlPatternInput& input,
                                                                           UrlPatternOptions options);

    // The normalised pattern text of each component.
    const std::string& protocol() const { return pattern(UrlComponent::Protocol); }
    const std::string& username() const { return pattern(UrlComponent::Username); }
    const std::string& password() const { return pattern(UrlComponent::Password); }
    const std::string& hostname() const { return pattern(UrlComponent::Hostname); }
    const std::string& port() const { return pattern(UrlComponent::Port); }
    const std::string& pathname() const { return pattern(UrlComponent::Pathname); }
    const std::string& search() const { return pattern(UrlComponent::Search); }
    const std::string& hash() const { return pattern(UrlComponent::Hash); }
    const std::string& pattern(UrlComponent which) const { return component(which).pattern_string(); }
    const CompiledComponent& component(UrlComponent which) const
    {
        return m_components[static_cast<std::size_t>(which)];
    }

    // Whether any component uses a custom regular expression ("(...)").
    bool has_regexp_groups() const;

    // A text that is no URL (alone or against the base) does not match. The errors are
    // BaseUrlWithInit (a base URL given beside a dictionary) and MatchLimit (a component's regular
    // expression could not finish within the engine's limits, so the answer is unknown; a caller
    // that grants something on a match must treat it as a refusal).
    [[nodiscard]] std::expected<bool, UrlPatternError> test(
        const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;
    [[nodiscard]] std::expected<std::optional<UrlPatternResult>, UrlPatternError> exec(
        const UrlPatternInput& input, std::optional<std::string_view> base_url = std::nullopt) const;

    // Against a URL that is already parsed: the fast road for checking a page's address. The
    // result's input is the URL's href.
    [[nodiscard]] std::expected<bool, UrlPatternError> test(const url::Url& input) const;
    [[nodiscard]] std::expected<std::optional<UrlPatternResult>, UrlPatternError> exec(const url::Url& input) const;

private:
    UrlPattern() = default;

    // From a processed pattern dictionary: absent components become "*" and the protocol's
    // default port becomes "".
    [[nodiscard]] static std::expected<UrlPattern, UrlPatternError> compile(UrlPatternInit processed,
                                                                            UrlPatternOptions options);

    [[nodiscard]] std::expected<std::optional<UrlPatternResult>, UrlPatternError> match(
        const std::array<std::string, kComponentCount>& values, std::vector<UrlPatternInput> inputs) const;
    [[nodiscard]] std::expected<bool, UrlPatternError> matches(
        const std::array<std::string, kComponentCount>& values) const;

    std::array<CompiledComponent, kComponentCount> m_components;
};

}  // namespace vildra::url_pattern
