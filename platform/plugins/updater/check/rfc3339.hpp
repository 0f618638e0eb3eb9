// A strict reader of RFC 3339 date-and-time texts ("2026-01-31T09:30:00Z", "2026-01-31T11:30:00.5+02:00").
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace vildra::updater {

struct DateTime {
    int year = 0;
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to the month's length
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 60 (a leap second)
    std::uint32_t nanosecond = 0;
    int offset_minutes = 0;  // east of UTC; "Z" and "-00:00" are 0

    bool operator==(const DateTime&) const = default;
};

struct DateTimeError {
    std::string reason;  // which part is wrong, e.g. "the month is out of range"
};

// RFC 3339 section 5.6 date-time: full-date "T" full-time, where "T" and "Z" may be lower case; the
// fraction has one to nine digits; the day must exist in its month (29 February only in leap years).
[[nodiscard]] std::expected<DateTime, DateTimeError> parse_rfc3339(std::string_view text);

}  // namespace vildra::updater
