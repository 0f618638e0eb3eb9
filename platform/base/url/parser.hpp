// The basic URL parser's state machine, run for a new URL or on an existing one with a state override.
#pragma once

#include "platform/base/url/url.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vildra::url {

class Parser {
public:
    // A new URL from `input`, trimmed of leading and trailing C0 controls and spaces.
    [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input, const Url* base);
    // `input` parsed into `url` from `state`; false when the parser returns failure.
    static bool parse_with_override(Url& url, std::string_view input, StateOverride state);

private:
    enum class State : std::uint8_t {
        SchemeStart,
        Scheme,
        NoScheme,
        SpecialRelativeOrAuthority,
        PathOrAuthority,
        Relative,
        RelativeSlash,
        SpecialAuthoritySlashes,
        SpecialAuthorityIgnoreSlashes,
        Authority,
        Host,
        Hostname,
        Port,
        File,
        FileSlash,
        FileHost,
        PathStart,
        Path,
        OpaquePath,
        Query,
        Fragment,
    };

    Parser(Url& url, const Url* base, std::string_view input, State state, bool has_override);
    bool run();
    bool fail(const char* reason)
    {
        m_error = reason;
        return false;
    }

    // The buffer is always a run of consecutive input bytes, so it is kept as a range of the input.
    void append_to_buffer()
    {
        if (m_buffer_length == 0)
            m_buffer_begin = static_cast<std::size_t>(m_pointer);
        ++m_buffer_length;
    }
    // Takes the following bytes into the buffer while their class bit `run_class` is `member`,
    // for runs that need no decision per byte; the pointer stops on the last byte taken.
    void take_run(std::uint16_t run_class, bool member);
    std::string_view buffer() const { return m_input.substr(m_buffer_begin, m_buffer_length); }
    void clear_buffer() { m_buffer_length = 0; }
    int next() const
    {
        const std::ptrdiff_t i = m_pointer + 1;
        return i < static_cast<std::ptrdiff_t>(m_input.size()) ? static_cast<unsigned char>(m_input[i]) : -1;
    }
    void set_scheme_special() { m_special = is_special_scheme(m_url.m_scheme); }
    void shorten_path();
    void end_path_segment(bool slash);

    Url& m_url;
    const Url* m_base;
    std::string_view m_input;
    State m_state;
    State m_override;
    bool m_has_override;
    bool m_special;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    std::ptrdiff_t m_pointer = 0;
    std::size_t m_buffer_begin = 0;
    std::size_t m_buffer_length = 0;
    const char* m_error = "";
};

}  // namespace vildra::url
