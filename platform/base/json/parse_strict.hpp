// The strict JSON reader: a whole text is one JSON value or an error that says what and where.
#pragma once

#include <cstddef>
#include <expected>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace vildra::json {

enum class JsonReadErrorCode {
    Syntax,            // not JSON: a bad token, a missing separator, invalid UTF-8, empty text, a byte-order mark
    TrailingText,      // something other than JSON white space follows the top-level value
    DuplicateKey,      // one object names the same key twice (compared after unescaping)
    TooDeep,           // arrays and objects nest deeper than StrictJsonOptions::max_depth
    NumberOutOfRange,  // a number too large for a double (1e400)
};

struct JsonReadError {
    JsonReadErrorCode code = JsonReadErrorCode::Syntax;
    // Zero-based offset of the byte at which the fault was found: the offending byte of a syntax
    // error, the first byte of trailing text, the closing quote of a repeated key, the bracket or
    // brace that opens one level too many.
    std::size_t offset = 0;
    std::string detail;  // says what went wrong and includes the offset, e.g. "duplicate key \"x\" at byte 9"
};

struct StrictJsonOptions {
    // The deepest nesting of arrays and objects accepted; a top-level array or object is depth 1 and
    // a top-level scalar depth 0.
    std::size_t max_depth = 128;
    // When set, a repeated key is no error: the JSON pointer (RFC 6901) of each member whose key stood
    // twice in its object is added here, and the member's last value counts.
    std::set<std::string>* repeated_keys = nullptr;
};

// Reads `text` as exactly one JSON value (RFC 8259): only space, tab, line feed and carriage return
// may stand before and after it; comments, a byte-order mark and (unless options.repeated_keys
// collects them) repeated keys are refused. Numbers
// keep their kind: a negative integer is number_integer, a non-negative one number_unsigned, anything
// with a fraction or exponent (or an integer beyond 64 bits) number_float.
[[nodiscard]] std::expected<nlohmann::json, JsonReadError> parse_strict(std::string_view text,
                                                                        StrictJsonOptions options = {});

}  // namespace vildra::json
