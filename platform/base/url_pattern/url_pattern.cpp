// URL pattern creation (constructor string or dictionary, then eight component compilations) and
// matching against URL texts, dictionaries and parsed URLs.
#include "platform/base/url_pattern/url_pattern.hpp"

#include "platform/base/url_pattern/canonicalize.hpp"
#include "platform/base/url_pattern/code_points.hpp"
#include "platform/base/url_pattern/constructor_string_parser.hpp"
#include "platform/base/utf8/utf8.hpp"

namespace vildra::url_pattern {

namespace {

// Used as an index into m_components, kNames and the values arrays. This assumes the enum's values
// follow the order protocol, username, password, hostname, port, pathname, search, hash.
std::size_t slot(UrlComponent which) { return static_cast<std::size_t>(which); }

std::optional<std::string>& field(UrlPatternInit& init, UrlComponent which)
{
    switch (which) {
    case UrlComponent::Protocol:
        return init.protocol;
    case UrlComponent::Username:
        return init.username;
    case UrlComponent::Password:
        return init.password;
    case UrlComponent::Hostname:
        return init.hostname;
    case UrlComponent::Port:
        return init.port;
    case UrlComponent::Pathname:
        return init.pathname;
    case UrlComponent::Search:
        return init.search;
    case UrlComponent::Hash:
        break;
    }
    // Hash, and any value not listed above, maps to init.hash.
    return init.hash;
}

// Works on a copy. Invalid UTF-8 is replaced in every present component and in base_url, because
// the tokenizer requires valid UTF-8.
UrlPatternInit with_valid_utf8(const UrlPatternInit& init)
{
    UrlPatternInit out = init;
    for (const UrlComponent which : kAllComponents) {
        auto& value = field(out, which);
        if (value)
            value = utf8::replace_invalid_utf8(*value);
    }
    if (out.base_url)
        out.base_url = utf8::replace_invalid_utf8(*out.base_url);
    return out;
}

// Whether a hostname pattern is an IPv6 address ("[...]", possibly escaped or in a group), whose
// text the host parser would not take piece by piece.
bool is_ipv6_hostname_pattern(std::string_view value)
{
    // Matches "[::1]", "\[::1]" and "{[::1]}". Texts shorter than two bytes never match.
    if (value.size() < 2)
        return false;
    if (value[0] == '[')
        return true;
    return (value[0] == '{' || value[0] == '\\') && value[1] == '[';
}

std::array<std::string, kComponentCount> values_of(const url::Url& url)
{
    // A missing query or fragment becomes an empty string, so it is matched as "".
    return {url.scheme(),
            url.username(),
            url.password(),
            url.hostname(),
            url.port(),
            url.pathname(),
            url.query().value_or(std::string()),
            url.fragment().value_or(std::string())};
}

}  // namespace

std::string_view component_name(UrlComponent component)
{
    static constexpr std::array<std::string_view, kComponentCount> kNames{
        "protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"};
    // Indexed by slot, so the names follow the same component order.
    return kNames[slot(component)];
}

const std::optional<std::string>* UrlPatternComponentResult::group(std::string_view name) const
{
    // Linear search that returns the first group with this name. The pointer points into groups,
    // and the pointed-to value is empty when the group did not take part in the match. nullptr
    // means no group has that name.
    for (const auto& [group_name, value] : groups) {
        if (group_name == name)
            return &value;
    }
    return nullptr;
}

std::expected<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInput& input, UrlPatternOptions options)
{
    return create(input, std::nullopt, options);
}

// Text input goes through the constructor-string parser, and dictionary input is taken as it is.
// Both paths then go through process_url_pattern_init(InitKind::Pattern) before compile.
std::expected<UrlPattern, UrlPatternError> UrlPattern::create(const UrlPatternInput& input,
                                                              std::optional<std::string_view> base_url,
                                                              UrlPatternOptions options)
{
    UrlPatternInit init;
    if (input.is_text()) {
        auto parsed = parse_constructor_string(utf8::replace_invalid_utf8(input.text()));
        if (!parsed)
            return std::unexpected(parsed.error());
        // A text with no protocol and no base URL is refused: "/books/:id" alone gives
        // MissingProtocol.
        if (!base_url && !parsed->protocol)
            return std::unexpected(UrlPatternError{UrlPatternErrorCode::MissingProtocol, "\"" + input.text() + "\""});
        init = std::move(*parsed);
        if (base_url)
            init.base_url = utf8::replace_invalid_utf8(*base_url);
    } else {
        // A base URL can only go with text input. Passing it with a dictionary is an error.
        if (base_url)
            return std::unexpected(UrlPatternError{UrlPatternErrorCode::BaseUrlWithInit, std::string(*base_url)});
        init = with_valid_utf8(input.init());
    }
    auto processed = process_url_pattern_init(init, InitKind::Pattern);
    if (!processed)
        return std::unexpected(processed.error());
    return compile(std::move(*processed), options);
}

std::expected<UrlPattern, UrlPatternError> UrlPattern::compile(UrlPatternInit processed, UrlPatternOptions options)
{
    // Any component left unset becomes "*", which matches everything. This also guarantees that
    // processed.protocol and processed.port hold values when they are dereferenced below.
    for (const UrlComponent which : kAllComponents) {
        auto& value = field(processed, which);
        if (!value)
            value = "*";
    }
    // For a special scheme, a port equal to that scheme's default port is cleared. So "https" with
    // port "443" becomes "", which is what the pattern then matches.
    if (url::is_special_scheme(*processed.protocol)) {
        const auto port = url::default_port(*processed.protocol);
        if (port && *processed.port == std::to_string(*port))
            processed.port = std::string();
    }

    UrlPattern pattern;
    // Compiles one component text with its encoder and options and stores it at its slot. It
    // returns the error, or nullopt on success.
    const auto build = [&](UrlComponent which, EncodingCallback encode,
                           const PatternOptions& component_options) -> std::optional<UrlPatternError> {
        auto compiled =
            CompiledComponent::compile(*field(processed, which), encode, component_options, options.strategy);
        if (!compiled)
            return compiled.error();
        pattern.m_components[slot(which)] = std::move(*compiled);
        return std::nullopt;
    };
    if (auto error = build(UrlComponent::Protocol, canonicalize_protocol, default_options()))
        return std::unexpected(*error);
    if (auto error = build(UrlComponent::Username, canonicalize_username, default_options()))
        return std::unexpected(*error);
    if (auto error = build(UrlComponent::Password, canonicalize_password, default_options()))
        return std::unexpected(*error);
    const EncodingCallback hostname_encoding =
        is_ipv6_hostname_pattern(*processed.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname;
    if (auto error = build(UrlComponent::Hostname, hostname_encoding, hostname_options()))
        return std::unexpected(*error);
    if (auto error = build(UrlComponent::Port, canonicalize_port, default_options()))
        return std::unexpected(*error);

    // options.ignore_case is copied only into the options for pathname, search and hash. The first
    // five components are built with default_options() or hostname_options() as they are.
    PatternOptions compile_options = default_options();
    compile_options.ignore_case = options.ignore_case;
    // Reads the already-compiled protocol, so protocol must be built before pathname. The pathname
    // encoder and options depend on whether that protocol can match a special scheme.
    auto special = matches_a_special_scheme(pattern.component(UrlComponent::Protocol));
    if (!special)
        return std::unexpected(special.error());
    if (*special) {
        PatternOptions path_options = pathname_options();
        path_options.ignore_case = options.ignore_case;
        if (auto error = build(UrlComponent::Pathname, canonicalize_pathname, path_options))
            return std::unexpected(*error);
    } else if (auto error = build(UrlComponent::Pathname, canonicalize_opaque_pathname, compile_options)) {
        return std::unexpected(*error);
    }
    if (auto error = build(UrlComponent::Search, canonicalize_search, compile_options))
        return std::unexpected(*error);
    if (auto error = build(UrlComponent::Hash, canonicalize_hash, compile_options))
        return std::unexpected(*error);
    return pattern;
}

bool UrlPattern::has_regexp_groups() const
{
    for (const CompiledComponent& component : m_components) {
        if (component.has_regexp_groups())
            return true;
    }
    return false;
}

// inputs records the argument and, for text input, the base URL text when it parses. A dictionary
// that fails processing, or a URL or base URL that fails to parse, gives an empty optional rather
// than an error.
std::expected<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::exec(
    const UrlPatternInput& input, std::optional<std::string_view> base_url) const
{
    std::vector<UrlPatternInput> inputs{input};
    std::array<std::string, kComponentCount> values;
    if (!input.is_text()) {
        if (base_url)
            return std::unexpected(UrlPatternError{UrlPatternErrorCode::BaseUrlWithInit, std::string(*base_url)});
        // A dictionary that does not canonicalise (a bad port, say) matches nothing.
        auto processed = process_url_pattern_init(with_valid_utf8(input.init()), InitKind::Url);
        if (!processed)
            return std::optional<UrlPatternResult>();
        for (const UrlComponent which : kAllComponents)
            values[slot(which)] = std::move(*field(*processed, which));
    } else {
        std::optional<url::Url> base;
        if (base_url) {
            auto parsed_base = url::Url::parse(utf8::replace_invalid_utf8(*base_url));
            if (!parsed_base)
                return std::optional<UrlPatternResult>();
            base = std::move(*parsed_base);
            inputs.emplace_back(std::string(*base_url));
        }
        auto parsed = url::Url::parse(utf8::replace_invalid_utf8(input.text()), base ? &*base : nullptr);
        if (!parsed)
            return std::optional<UrlPatternResult>();
        values = values_of(*parsed);
    }
    return match(values, std::move(inputs));
}

std::expected<bool, UrlPatternError> UrlPattern::test(const UrlPatternInput& input,
                                                      std::optional<std::string_view> base_url) const
{
    // Follows the same steps as exec but builds no groups. Text input is handed to test(const
    // url::Url&), which can skip "*" components.
    if (!input.is_text()) {
        if (base_url)
            return std::unexpected(UrlPatternError{UrlPatternErrorCode::BaseUrlWithInit, std::string(*base_url)});
        auto processed = process_url_pattern_init(with_valid_utf8(input.init()), InitKind::Url);
        if (!processed)
            return false;
        std::array<std::string, kComponentCount> values;
        for (const UrlComponent which : kAllComponents)
            values[slot(which)] = std::move(*field(*processed, which));
        return matches(values);
    }
    std::optional<url::Url> base;
    if (base_url) {
        auto parsed_base = url::Url::parse(utf8::replace_invalid_utf8(*base_url));
        if (!parsed_base)
            return false;
        base = std::move(*parsed_base);
    }
    auto parsed = url::Url::parse(utf8::replace_invalid_utf8(input.text()), base ? &*base : nullptr);
    if (!parsed)
        return false;
    return test(*parsed);
}

std::expected<bool, UrlPatternError> UrlPattern::test(const url::Url& input) const
{
    // Components that are a lone "*" are skipped: every text a URL holds matches ".*", since the
    // parser drops or percent-encodes the line terminators that "." stops at. The cheap
    // components go first; the first mismatch or error ends the test.
    const auto check = [&](UrlComponent which, auto&& value_of) -> std::expected<bool, UrlPatternError> {
        const CompiledComponent& component = m_components[slot(which)];
        if (component.matches_everything())
            return true;
        return component.test(value_of());
    };
    const auto optional_text = [](const std::optional<std::string>& text) {
        // An absent query or fragment is tested as an empty string.
        return text ? std::string_view(*text) : std::string_view();
    };
    std::expected<bool, UrlPatternError> result = true;
    const auto next = [&](UrlComponent which, auto&& value_of) {
        // Once result holds false or an error, later components are not checked and result keeps
        // that value.
        if (result && *result)
            result = check(which, value_of);
    };
    next(UrlComponent::Protocol, [&] { return std::string_view(input.scheme()); });
    next(UrlComponent::Hostname, [&] { return input.hostname(); });
    next(UrlComponent::Port, [&] { return input.port(); });
    next(UrlComponent::Username, [&] { return input.username(); });
    next(UrlComponent::Password, [&] { return input.password(); });
    next(UrlComponent::Pathname, [&] { return input.pathname(); });
    next(UrlComponent::Search, [&] { return optional_text(input.query()); });
    next(UrlComponent::Hash, [&] { return optional_text(input.fragment()); });
    return result;
}

std::expected<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::exec(const url::Url& input) const
{
    // inputs holds the parsed URL's href.
    return match(values_of(input), {UrlPatternInput(input.href())});
}

std::expected<bool, UrlPatternError> UrlPattern::matches(const std::array<std::string, kComponentCount>& values) const
{
    // Components are tested in slot order. The first false result or error is returned as it is.
    for (std::size_t i = 0; i < kComponentCount; ++i) {
        auto matched = m_components[i].test(values[i]);
        if (!matched || !*matched)
            return matched;
    }
    return true;
}

// An error from any component is passed through, and a component that does not match gives an
// empty optional. Otherwise each component records its input text and its groups.
std::expected<std::optional<UrlPatternResult>, UrlPatternError> UrlPattern::match(
    const std::array<std::string, kComponentCount>& values, std::vector<UrlPatternInput> inputs) const
{
    UrlPatternResult result;
    result.inputs = std::move(inputs);
    for (std::size_t i = 0; i < kComponentCount; ++i) {
        auto matched = m_components[i].exec(values[i]);
        if (!matched)
            return std::unexpected(std::move(matched.error()));
        auto& groups = *matched;
        if (!groups)
            return std::optional<UrlPatternResult>();
        UrlPatternComponentResult& out = result.components[i];
        out.input = values[i];
        const std::vector<std::string>& names = m_components[i].group_names();
        // Groups are paired with names by position, and the loop stops at the shorter of the two
        // lists.
        for (std::size_t g = 0; g < groups->size() && g < names.size(); ++g)
            out.groups.emplace_back(names[g], std::move((*groups)[g]));
    }
    return result;
}

}  // namespace vildra::url_pattern
