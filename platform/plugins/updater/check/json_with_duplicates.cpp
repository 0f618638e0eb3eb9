// A SAX builder over nlohmann's parser: the value is built as its DOM parser would, and a repeated key
// is recorded instead of being lost silently.
#include "platform/plugins/updater/check/json_with_duplicates.hpp"

#include <vector>

namespace vildra::updater {

namespace {

using json = nlohmann::json;

class DuplicateRecordingBuilder {
public:
    explicit DuplicateRecordingBuilder(JsonWithDuplicates& out) : m_out(out) {}

    bool null() { return put(json(nullptr)); }
    bool boolean(bool value) { return put(json(value)); }
    bool number_integer(json::number_integer_t value) { return put(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return put(json(value)); }
    bool number_float(json::number_float_t value, const json::string_t&) { return put(json(value)); }
    bool string(json::string_t& value) { return put(json(std::move(value))); }
    bool binary(json::binary_t& value) { return put(json(json::binary_t(std::move(value)))); }

    bool start_object(std::size_t)
    {
        json* made = put_container(json::object());
        m_stack.push_back(Frame{made, m_pending_pointer});
        return true;
    }
    bool key(json::string_t& name)
    {
        Frame& frame = m_stack.back();
        m_pending_pointer = member_pointer(frame.pointer, name);
        if (frame.container->contains(name))
            m_out.duplicates.insert(m_pending_pointer);
        m_key = std::move(name);
        return true;
    }
    bool end_object()
    {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        json* made = put_container(json::array());
        m_stack.push_back(Frame{made, m_pending_pointer});
        return true;
    }
    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        m_error = error.what();
        return false;
    }

    const std::string& error() const { return m_error; }

private:
    struct Frame {
        json* container;
        std::string pointer;
    };

    // Places `value` where the parser stands: the top, the next array element, or the member just named.
    json* place(json value)
    {
        if (m_stack.empty()) {
            m_out.value = std::move(value);
            return &m_out.value;
        }
        json& container = *m_stack.back().container;
        if (container.is_array()) {
            m_pending_pointer = m_stack.back().pointer + "/" + std::to_string(container.size());
            container.push_back(std::move(value));
            return &container.back();
        }
        json& slot = container[m_key];
        slot = std::move(value);
        return &slot;
    }
    bool put(json value)
    {
        place(std::move(value));
        return true;
    }
    json* put_container(json value)
    {
        if (!m_stack.empty() && m_stack.back().container->is_array())
            m_pending_pointer = m_stack.back().pointer + "/" + std::to_string(m_stack.back().container->size());
        else if (m_stack.empty())
            m_pending_pointer.clear();
        return place(std::move(value));
    }

    JsonWithDuplicates& m_out;
    std::vector<Frame> m_stack;
    std::string m_key;
    std::string m_pending_pointer;
    std::string m_error;
};

}  // namespace

std::string member_pointer(std::string_view parent, std::string_view key)
{
    std::string pointer(parent);
    pointer += '/';
    for (char c : key) {
        if (c == '~')
            pointer += "~0";
        else if (c == '/')
            pointer += "~1";
        else
            pointer += c;
    }
    return pointer;
}

std::expected<JsonWithDuplicates, JsonTextError> read_json_with_duplicates(std::string_view text)
{
    JsonWithDuplicates out;
    DuplicateRecordingBuilder builder(out);
    const bool ok = json::sax_parse(text, &builder, json::input_format_t::json, true);
    if (!ok)
        return std::unexpected(JsonTextError{builder.error().empty() ? "the text is not JSON" : builder.error()});
    return out;
}

}  // namespace vildra::updater
