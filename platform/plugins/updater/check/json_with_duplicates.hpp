// A JSON reader that keeps going over repeated object keys and says where they were, so that the
// manifest reader can name a member given twice.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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

// Reads `text` as exactly one JSON value (white space around it only).
std::expected<JsonWithDuplicates, JsonTextError> read_json_with_duplicates(std::string_view text);

// The JSON pointer of member `key` inside the object at pointer `parent` ("" for the top).
std::string member_pointer(std::string_view parent, std::string_view key);

}  // namespace vildra::updater
