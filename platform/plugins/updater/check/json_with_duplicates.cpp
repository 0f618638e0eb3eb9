// The manifest's JSON through the strict reader, which collects repeated keys instead of refusing them.
#include "platform/plugins/updater/check/json_with_duplicates.hpp"

#include "platform/base/json/parse_strict.hpp"

namespace vildra::updater {

std::expected<JsonWithDuplicates, JsonTextError> read_json_with_duplicates(std::string_view text)
{
    JsonWithDuplicates out;
    auto value = json::parse_strict(text, json::StrictJsonOptions{.repeated_keys = &out.duplicates});
    if (!value)
        return std::unexpected(JsonTextError{value.error().detail});
    out.value = std::move(*value);
    return out;
}

}  // namespace vildra::updater
