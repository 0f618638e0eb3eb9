// The manifest's JSON with the repeated object keys it held, so that the manifest reader can name a
// member given twice.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/json/json_pointer.hpp"

namespace vildra::updater {

struct JsonWithDuplicates {
    // Of a repeated key, the last value counts.
    nlohmann::json value;
    // The JSON pointer (RFC 6901) of every member whose key was repeated in its object, e.g. "/version".
    std::set<std::string> duplicates;
};

struct JsonTextError {
    std::string detail;  // the reader's description, with the byte position
};

// Reads `text` as exactly one JSON value (white space around it only), strictly (platform/base/json).
std::expected<JsonWithDuplicates, JsonTextError> read_json_with_duplicates(std::string_view text);

using json::member_pointer;

}  // namespace vildra::updater
