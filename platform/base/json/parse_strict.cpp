// The strict JSON reader: a whole text is one JSON value or an error that says what and where.
#include "platform/base/json/parse_strict.hpp"

#include "platform/base/json/json_pointer.hpp"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vildra::json {

namespace {

using nlohmann::json;

// The byte iterator handed to the parser: it records how far the parser has read, which the SAX
// events do not tell. The parser reads each byte exactly once, through operator++.
class TrackingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, const char** furthest) : m_at(at), m_furthest(furthest) { }

    reference operator*() const { return *m_at; }
    TrackingIterator& operator++()
    {
        ++m_at;
        *m_furthest = m_at;
        return *this;
    }
    TrackingIterator operator++(int)
    {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return m_at == other.m_at; }

private:
    const char* m_at;
    const char** m_furthest;
};

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string at_byte(std::size_t offset) { return " at byte " + std::to_string(offset); }

// The parser's own description without its exception name and line/column prefix, which would
// repeat the offset in another form.
std::string parser_reason(const std::string& what)
{
    constexpr std::string_view kParsing = "syntax error while parsing ";
    const auto parsing = what.find(kParsing);
    if (parsing != std::string::npos) {
        const auto dash = what.find(" - ", parsing + kParsing.size());
        if (dash != std::string::npos)
            return what.substr(dash + 3);
    }
    const auto bracket = what.find("] ");
    return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

// Builds the value from the parser's events and enforces the rules the parser itself does not:
// repeated keys, depth, and which error a failure is.
class StrictBuilder {
public:
    StrictBuilder(std::string_view text, const char* const* furthest, const StrictJsonOptions& options)
        : m_text(text), m_furthest(furthest), m_max_depth(options.max_depth), m_repeated(options.repeated_keys)
    {
    }

    bool null() { return put(nullptr, false); }
    bool boolean(bool value) { return put(value, false); }
    bool number_integer(json::number_integer_t value) { return put(value, true); }
    bool number_unsigned(json::number_unsigned_t value) { return put(value, true); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(value, true); }
    bool string(json::string_t& value) { return put(std::move(value), false); }
    bool binary(json::binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(json::object()); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(json::string_t& name)
    {
        auto& members = m_open.back()->get_ref<json::object_t&>();
        auto [slot, inserted] = members.try_emplace(name);
        if (m_repeated)
            m_member_pointer = member_pointer(m_pointers.back(), name);
        if (!inserted && m_repeated) {
            m_repeated->insert(m_member_pointer);
        } else if (!inserted) {
            // The key's closing quote is the last byte read.
            const std::size_t offset = consumed() - 1;
            return fail(JsonReadErrorCode::DuplicateKey,
                        "duplicate key " + json(name).dump(-1, ' ', false, json::error_handler_t::replace) +
                            at_byte(offset),
                        offset);
        }
        m_member = &slot->second;
        return true;
    }

    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error)
    {
        if (m_complete_at) {
            // A top-level number is only known to end when the byte after it has been read.
            std::size_t offset = *m_complete_at - (m_top_is_number ? 1 : 0);
            while (offset < m_text.size() && is_json_white_space(m_text[offset]))
                ++offset;
            return fail(JsonReadErrorCode::TrailingText, "text after the JSON value" + at_byte(offset), offset);
        }
        if (error.id == 406) {
            const std::size_t offset = position >= token.size() ? position - token.size() : 0;
            return fail(JsonReadErrorCode::NumberOutOfRange, "number out of range" + at_byte(offset) + ": " + token,
                        offset);
        }
        const std::size_t offset = position > 0 ? position - 1 : 0;
        return fail(JsonReadErrorCode::Syntax, "syntax error" + at_byte(offset) + ": " + parser_reason(error.what()),
                    offset);
    }

    bool complete() const { return m_complete_at.has_value(); }
    std::optional<JsonReadError>& error() { return m_error; }
    json& root() { return m_root; }

private:
    std::size_t consumed() const { return static_cast<std::size_t>(*m_furthest - m_text.data()); }

    bool fail(JsonReadErrorCode code, std::string detail, std::size_t offset)
    {
        m_error = JsonReadError{code, offset, std::move(detail)};
        return false;
    }

    // Places a value where the parser is: the top, the end of the open array, or the open object's
    // member whose key came last. Returns where it went.
    json* place(json&& value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        json& container = *m_open.back();
        if (container.is_array()) {
            auto& elements = container.get_ref<json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    template <typename V>
    bool put(V&& value, bool is_number)
    {
        place(json(std::forward<V>(value)));
        if (m_open.empty()) {
            m_complete_at = consumed();
            m_top_is_number = is_number;
        }
        return true;
    }

    bool open(json&& container)
    {
        if (m_open.size() >= m_max_depth) {
            const std::size_t offset = consumed() - 1;  // the bracket or brace just read
            return fail(JsonReadErrorCode::TooDeep,
                        "nesting deeper than " + std::to_string(m_max_depth) + " levels" + at_byte(offset), offset);
        }
        if (m_repeated)
            m_pointers.push_back(pointer_of_next_value());
        // Elements of an open container are appended only after the containers inside it close, so
        // the addresses kept here stay valid.
        m_open.push_back(place(std::move(container)));
        return true;
    }

    // The pointer of the value about to be placed: the top, the open array's next element, or the
    // member whose key came last. Kept only while repeated keys are collected.
    std::string pointer_of_next_value() const
    {
        if (m_open.empty())
            return "";
        if (m_open.back()->is_array())
            return m_pointers.back() + "/" + std::to_string(m_open.back()->size());
        return m_member_pointer;
    }

    bool close()
    {
        m_open.pop_back();
        if (m_repeated)
            m_pointers.pop_back();
        if (m_open.empty())
            m_complete_at = consumed();
        return true;
    }

    std::string_view m_text;
    const char* const* m_furthest;
    std::size_t m_max_depth;
    std::set<std::string>* m_repeated;
    std::vector<std::string> m_pointers;  // of each open container, while repeated keys are collected
    std::string m_member_pointer;
    json m_root;
    std::vector<json*> m_open;
    json* m_member = nullptr;
    std::optional<std::size_t> m_complete_at;
    bool m_top_is_number = false;
    std::optional<JsonReadError> m_error;
};

}  // namespace

[[nodiscard]] std::expected<nlohmann::json, JsonReadError> parse_strict(std::string_view text,
                                                                        StrictJsonOptions options)
{
    // The parser would skip a byte-order mark; it is not JSON white space.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(JsonReadError{JsonReadErrorCode::Syntax, 0, "syntax error at byte 0: byte-order mark"});

    const char* furthest = text.data();
    StrictBuilder builder(text, &furthest, options);
    const TrackingIterator first(text.data(), &furthest);
    const TrackingIterator last(text.data() + text.size(), &furthest);
    const bool parsed = json::sax_parse(first, last, &builder, json::input_format_t::json, true, false);
    if (!parsed || !builder.complete()) {
        if (builder.error())
            return std::unexpected(std::move(*builder.error()));
        return std::unexpected(JsonReadError{JsonReadErrorCode::Syntax, text.size(),
                                             "syntax error" + at_byte(text.size()) + ": incomplete value"});
    }
    // The parser takes a NUL byte for the end of the text; whatever stands from there on follows the
    // value (a NUL inside the value would have ended it early, which is a syntax error).
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return std::unexpected(
            JsonReadError{JsonReadErrorCode::TrailingText, nul, "text after the JSON value" + at_byte(nul)});
    return std::move(builder.root());
}

std::string member_pointer(std::string_view parent, std::string_view key)
{
    std::string pointer(parent);
    pointer += '/';
    for (const char c : key) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
    return pointer;
}

}  // namespace vildra::json
