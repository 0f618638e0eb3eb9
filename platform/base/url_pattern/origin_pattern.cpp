// The remote-origin compile rule: constructor-string parse, origin defaults, compilation.
#include "platform/base/url_pattern/origin_pattern.hpp"

#include "platform/base/url_pattern/code_points.hpp"
#include "platform/base/url_pattern/constructor_string_parser.hpp"
#include "platform/base/utf8/utf8.hpp"

namespace vildra::url_pattern {

// Invalid UTF-8 is replaced first, so the parser and any error text quoting `valid` see
// well-formed text.
[[nodiscard]] std::expected<std::shared_ptr<const UrlPattern>, UrlPatternError> compile_origin_pattern(
    std::string_view text)
{
    const std::string valid = utf8::replace_invalid_utf8(text);
    auto init = parse_constructor_string(valid);
    if (!init)
        return std::unexpected(init.error());
    if (!init->protocol)
        return std::unexpected(UrlPatternError{UrlPatternErrorCode::MissingProtocol, "\"" + valid + "\""});
    // An empty port string matches only an empty port, which URL parsing gives when the port is
    // the scheme's default.
    if (init->hostname && !init->port)
        init->port = std::string();
    if (!init->search || init->search->empty())
        init->search.emplace("*");
    if (!init->hash || init->hash->empty())
        init->hash.emplace("*");
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/")
        init->pathname.emplace("*");
    auto pattern = UrlPattern::create(UrlPatternInput(std::move(*init)), UrlPatternOptions{false});
    if (!pattern)
        return std::unexpected(pattern.error());
    return std::make_shared<const UrlPattern>(std::move(*pattern));
}

}  // namespace vildra::url_pattern
