// Builds the ECMAScript regular expression and the group name list of a part list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/url_pattern/part.hpp"

namespace vildra::url_pattern {

inline constexpr std::string_view kFullWildcardRegexp = ".*";

struct GeneratedRegexp {
    std::string source;              // ECMAScript syntax, meant for the "v" flag, anchored with ^ and $
    std::vector<std::string> names;  // one per capturing group, in order
};

GeneratedRegexp generate_regexp_and_names(const std::vector<Part>& parts, const PatternOptions& options);

// "[^" + escaped delimiter + "]+?": any non-empty run up to the component's delimiter.
std::string segment_wildcard_regexp(const PatternOptions& options);

// Backslash before every regular-expression syntax character.
std::string escape_regexp_string(std::string_view text);

std::string_view modifier_text(PartModifier modifier);

}  // namespace vildra::url_pattern
