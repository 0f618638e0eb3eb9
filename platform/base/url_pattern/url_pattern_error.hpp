// The error value of every URL pattern operation: a closed code and a short detail text.
#pragma once

#include <string>
#include <string_view>

namespace vildra::url_pattern {

enum class UrlPatternErrorCode {
    InvalidPattern,      // the pattern text breaks the pattern grammar (stray token, missing "}", bad name)
    DuplicateGroupName,  // two groups of one component share a name
    InvalidRegExp,       // a regular expression part that ECMAScript rejects or the engine cannot run
    InvalidComponent,    // a component's fixed text that the URL parser refuses (bad host, port out of range)
    InvalidBaseUrl,      // the base URL does not parse
    MissingProtocol,     // a constructor string without protocol and without base URL
    BaseUrlWithInit,     // a base URL given beside an init dictionary
    MatchLimit,          // a match of a regular expression ran past the engine's time or stack limit:
                         // neither a match nor a mismatch is known
};

struct UrlPatternError {
    UrlPatternErrorCode code = UrlPatternErrorCode::InvalidPattern;
    std::string detail;

    // One line for logs and fatal reports: the code's name, ": ", the detail.
    std::string description() const;

    friend bool operator==(const UrlPatternError&, const UrlPatternError&) = default;
};

std::string_view error_code_name(UrlPatternErrorCode code);

}  // namespace vildra::url_pattern
