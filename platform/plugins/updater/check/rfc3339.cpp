// RFC 3339 date-time reading, one field at a time, with a reason for the first thing that is wrong.
#include "platform/plugins/updater/check/rfc3339.hpp"

#include <span>

namespace vildra::updater {

namespace {

// A forward-only cursor over the text; failures carry a reason, and the parse stops at the first
// one, so a partly consumed field never matters.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) { }

    // Exactly `count` decimal digits.
    [[nodiscard]] std::expected<int, DateTimeError> digits(int count, std::string_view what)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            // Stops at the first non-digit or at the end, so "202-" fails with "expected 4 digits
            // for the year".
            if (m_at >= m_text.size() || m_text[m_at] < '0' || m_text[m_at] > '9')
                return fail("expected " + std::to_string(count) + " digits for the " + std::string(what));
            // At most four digits are read per field, so the value cannot overflow an int.
            value = value * 10 + (m_text[m_at++] - '0');
        }
        return value;
    }
    [[nodiscard]] std::expected<void, DateTimeError> literal(char expected, const std::string& what)
    {
        if (m_at >= m_text.size() || m_text[m_at] != expected)
            return fail("expected '" + std::string(1, expected) + "' " + what);
        ++m_at;
        return {};
    }
    bool take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool at_digit() const { return m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9'; }
    bool at_end() const { return m_at == m_text.size(); }
    // next does no bounds check; it is called only after at_digit returned true.
    char next() { return m_text[m_at++]; }

    static std::unexpected<DateTimeError> fail(std::string reason)
    {
        return std::unexpected(DateTimeError{std::move(reason)});
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// One number of the text: its digit count, its range, where it goes, and the separator after it.
struct Field {
    int digits;
    const char* name;
    int low;
    int high;
    // Where the value goes in a DateTime; null for the offset fields, which are passed to field
    // directly and never through fields.
    int DateTime::*member;
    // '\0' means no separator follows; the caller then reads what comes next itself.
    char separator;
};

// The day has no separator because 'T' is checked only after the day is checked against its month.
constexpr Field kDateFields[] = {
    {4, "year", 0, 9999, &DateTime::year, '-'},
    {2, "month", 1, 12, &DateTime::month, '-'},
    {2, "day", 1, 31, &DateTime::day, '\0'},
};
// The second allows 60 for a leap second and has no separator, since a fraction, 'Z' or an offset
// may follow.
constexpr Field kTimeFields[] = {
    {2, "hour", 0, 23, &DateTime::hour, ':'},
    {2, "minute", 0, 59, &DateTime::minute, ':'},
    {2, "second", 0, 60, &DateTime::second, '\0'},
};
constexpr Field kOffsetHour{2, "offset hour", 0, 23, nullptr, ':'};
constexpr Field kOffsetMinute{2, "offset minute", 0, 59, nullptr, '\0'};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month is already limited to 1 to 12 by the month field, so the index stays in range.
    return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

}  // namespace

[[nodiscard]] std::expected<DateTime, DateTimeError> parse_rfc3339(std::string_view text)
{
    Reader r(text);
    DateTime t;
    auto field = [&r](const Field& f, int& out) -> std::expected<void, DateTimeError> {
        auto value = r.digits(f.digits, f.name);
        if (!value)
            return std::unexpected(value.error());
        if (*value < f.low || *value > f.high)
            return Reader::fail("the " + std::string(f.name) + " is out of range");
        out = *value;
        if (f.separator != '\0')
            return r.literal(f.separator, "after the " + std::string(f.name));
        return {};
    };
    auto fields = [&field, &t](std::span<const Field> list) -> std::expected<void, DateTimeError> {
        for (const Field& f : list) {
            // t.*(f.member) writes straight into the DateTime member the field names.
            if (auto ok = field(f, t.*(f.member)); !ok)
                return ok;
        }
        return {};
    };

    if (auto ok = fields(kDateFields); !ok)
        return std::unexpected(ok.error());
    // E.g. 2023-02-29 fails here, while 2024-02-29 passes.
    if (t.day > days_in_month(t.year, t.month))
        return Reader::fail("the day is out of range for its month");
    if (!r.take('T') && !r.take('t'))
        return Reader::fail("expected 'T' between the date and the time");
    if (auto ok = fields(kTimeFields); !ok)
        return std::unexpected(ok.error());
    if (r.take('.')) {
        if (!r.at_digit())
            return Reader::fail("expected digits after the decimal point of the second");
        int count = 0;
        // Each fraction digit is worth a tenth of the one before: ".5" gives 500000000 ns, ".123"
        // gives 123000000.
        std::uint32_t scale = 100000000;
        while (r.at_digit()) {
            // The count is checked before adding, so a tenth digit fails rather than being added
            // with a zero scale.
            if (++count > 9)
                return Reader::fail("the fraction of the second has more than nine digits");
            t.nanosecond += static_cast<std::uint32_t>(r.next() - '0') * scale;
            scale /= 10;
        }
    }
    if (r.take('Z') || r.take('z')) {
        t.offset_minutes = 0;
    } else {
        int sign = 0;
        if (r.take('+'))
            sign = 1;
        else if (r.take('-'))
            sign = -1;
        else
            return Reader::fail("expected 'Z' or a UTC offset after the time");
        int hours = 0;
        int minutes = 0;
        if (auto ok = field(kOffsetHour, hours); !ok)
            return std::unexpected(ok.error());
        if (auto ok = field(kOffsetMinute, minutes); !ok)
            return std::unexpected(ok.error());
        // E.g. "-05:30" gives -330 and "+02:00" gives 120; "-00:00" gives 0, the same as "Z".
        t.offset_minutes = sign * (hours * 60 + minutes);
    }
    if (!r.at_end())
        return Reader::fail("unexpected text after the date and time");
    return t;
}

}  // namespace vildra::updater
