// The text of the window-state file: reading it strictly and writing it in its one pretty-printed form.
#include "platform/plugins/window_state/window_state_json.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/json/parse_strict.hpp"

namespace vildra::window_state {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 10> kKeys = {
    "width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen",
};

// Only JSON integers count: 1.0 or 1e2 are refused like any other non-integer.
std::optional<std::uint32_t> as_u32(const Json& value)
{
    if (!value.is_number_unsigned())
        return std::nullopt;
    const auto number = value.get<Json::number_unsigned_t>();
    if (number > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

std::optional<std::int32_t> as_i32(const Json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<Json::number_unsigned_t>();
        if (number > static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<Json::number_integer_t>();
        if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(number);
    }
    return std::nullopt;
}

std::optional<bool> as_bool(const Json& value)
{
    if (!value.is_boolean())
        return std::nullopt;
    return value.get<bool>();
}

// The ten values in the order of kKeys, however the record gave them.
std::optional<SavedWindowRecord> record_from_values(const std::array<const Json*, 10>& v)
{
    const auto width = as_u32(*v[0]);
    const auto height = as_u32(*v[1]);
    const auto x = as_i32(*v[2]);
    const auto y = as_i32(*v[3]);
    const auto prev_x = as_i32(*v[4]);
    const auto prev_y = as_i32(*v[5]);
    const auto maximized = as_bool(*v[6]);
    const auto visible = as_bool(*v[7]);
    const auto decorated = as_bool(*v[8]);
    const auto fullscreen = as_bool(*v[9]);
    if (!width || !height || !x || !y || !prev_x || !prev_y || !maximized || !visible || !decorated || !fullscreen)
        return std::nullopt;
    return SavedWindowRecord{*width, *height, *x, *y, *prev_x, *prev_y, *maximized, *visible, *decorated, *fullscreen};
}

std::optional<SavedWindowRecord> parse_record(const Json& value)
{
    std::array<const Json*, 10> values{};
    if (value.is_array()) {
        if (value.size() != kKeys.size())
            return std::nullopt;
        for (std::size_t i = 0; i < kKeys.size(); ++i)
            values[i] = &value[i];
        return record_from_values(values);
    }
    if (!value.is_object())
        return std::nullopt;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        const auto found = value.find(kKeys[i]);
        if (found == value.end())
            return std::nullopt;
        values[i] = &*found;
    }
    return record_from_values(values);
}

}  // namespace

WindowStateMap parse_window_state(std::string_view text)
{
    // The strict reader refuses trailing text, repeated keys at any level and nesting beyond 128.
    auto document = vildra::json::parse_strict(text, {.max_depth = 128});
    if (!document || !document->is_object())
        return {};
    WindowStateMap records;
    for (const auto& [label, value] : document->items()) {
        auto record = parse_record(value);
        if (!record)
            return {};
        records.emplace(label, *record);
    }
    return records;
}

std::string serialize_window_state(const WindowStateMap& records)
{
    if (records.empty())
        return "{}";
    // Written out here rather than through a JSON object: the plain object sorts its keys, and the
    // ten keys keep their own order. Only the label needs the library, for its escaping; a label that
    // is not valid UTF-8 is written with replacement characters rather than throwing.
    std::string text = "{";
    const char* separator = "\n";
    for (const auto& [label, r] : records) {
        text += separator;
        separator = ",\n";
        text += "  " + Json(label).dump(-1, ' ', false, Json::error_handler_t::replace) + ": {\n";
        const std::array<Json, 10> values = {
            r.width, r.height, r.x, r.y, r.prev_x, r.prev_y, r.maximized, r.visible, r.decorated, r.fullscreen,
        };
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            text += "    \"";
            text += kKeys[i];
            text += "\": ";
            text += values[i].dump();
            text += i + 1 < kKeys.size() ? ",\n" : "\n";
        }
        text += "  }";
    }
    text += "\n}";
    return text;
}

}  // namespace vildra::window_state
