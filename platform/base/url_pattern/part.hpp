// One piece of a parsed component pattern, and the options that shape how pieces are read.
#pragma once

#include <string>

namespace vildra::url_pattern {

enum class PartType {
    FixedText,        // matches its value exactly
    Regexp,           // a custom regular expression
    SegmentWildcard,  // any text up to the next delimiter (a ":name" without a regexp)
    FullWildcard,     // any text at all ("*")
};

enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
    PartType type = PartType::FixedText;
    std::string value;  // fixed text, or the regular expression source; empty for wildcards
    PartModifier modifier = PartModifier::None;
    std::string name;  // the group name ("0", "1", ... for unnamed groups); empty for fixed text
    std::string prefix;
    std::string suffix;

    friend bool operator==(const Part&, const Part&) = default;
};

// How one component reads its pattern: the delimiter that a segment wildcard stops at and the code
// point that is taken as a group's prefix when it stands just before the group (each empty or one
// code point), and whether matching ignores case.
struct PatternOptions {
    std::string delimiter;
    std::string prefix;
    bool ignore_case = false;
};

inline PatternOptions default_options() { return {}; }
inline PatternOptions hostname_options() { return {".", "", false}; }
inline PatternOptions pathname_options() { return {"/", "/", false}; }

}  // namespace vildra::url_pattern
