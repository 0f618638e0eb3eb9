// Names and descriptions of URL pattern errors.
#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

// Each enumerator maps to a fixed phrase; the fallback text after the switch is reached only by a
// value outside the eight enumerators, such as an integer cast to the enum.
std::string_view error_code_name(UrlPatternErrorCode code)
{
    switch (code) {
    case UrlPatternErrorCode::InvalidPattern:
        return "invalid URL pattern";
    case UrlPatternErrorCode::DuplicateGroupName:
        return "duplicate group name in URL pattern";
    case UrlPatternErrorCode::InvalidRegExp:
        return "invalid regular expression in URL pattern";
    case UrlPatternErrorCode::InvalidComponent:
        return "invalid URL component in URL pattern";
    case UrlPatternErrorCode::InvalidBaseUrl:
        return "invalid base URL for URL pattern";
    case UrlPatternErrorCode::MissingProtocol:
        return "URL pattern text without protocol needs a base URL";
    case UrlPatternErrorCode::BaseUrlWithInit:
        return "a base URL cannot accompany a URL pattern dictionary";
    case UrlPatternErrorCode::MatchLimit:
        return "a URL pattern's regular expression did not finish within the engine's limits";
    }
    return "URL pattern error";
}

std::string UrlPatternError::description() const
{
    // Starts from the code's phrase and adds ": " and the detail only when a detail exists, so
    // InvalidBaseUrl with detail "x" reads "invalid base URL for URL pattern: x" and with no
    // detail just the phrase.
    std::string text(error_code_name(code));
    if (!detail.empty()) {
        text += ": ";
        text += detail;
    }
    return text;
}

}  // namespace vildra::url_pattern
