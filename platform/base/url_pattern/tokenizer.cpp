// The pattern tokenizer: walks code points and emits tokens, reporting errors by policy.
#include "platform/base/url_pattern/tokenizer.hpp"

#include <unicode/uchar.h>

#include <optional>
#include <string>

#include "platform/base/url_pattern/code_points.hpp"

namespace vildra::url_pattern {

// "$" and "_" are accepted anywhere. The zero-width joiner and non-joiner (0x200C, 0x200D) are
// accepted only after the first code point. Every other code point is checked against ICU's
// ID_Start or ID_Continue property.
bool is_valid_name_code_point(char32_t cp, bool first)
{
    if (cp == '$' || cp == '_')
        return true;
    if (first)
        return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
    if (cp == 0x200C || cp == 0x200D)
        return true;
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

namespace {

// m_index is the byte offset where the current token starts, and m_next_index is just past the
// last decoded code point. Every add_token moves m_index forward, and that movement is what drives
// run's loop.
class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : m_input(input), m_policy(policy) { }

    [[nodiscard]] std::expected<std::vector<Token>, UrlPatternError> run()
    {
        // The loop ends because every branch adds a token, and in lenient mode that includes the
        // InvalidChar token. Each token sets m_index past at least one byte.
        while (m_index < m_input.size()) {
            seek_and_get_next_code_point(m_index);
            if (m_code_point == '*') {
                add_token_with_default_position_and_length(TokenType::Asterisk);
                continue;
            }
            if (m_code_point == '+' || m_code_point == '?') {
                add_token_with_default_position_and_length(TokenType::OtherModifier);
                continue;
            }
            if (m_code_point == '\\') {
                // Compares byte offsets. Because "\\" is a single byte, this means the backslash
                // is the last byte of the input. In lenient mode that backslash becomes an
                // InvalidChar token.
                if (m_index == m_input.size() - 1) {
                    if (!tokenizing_error(m_next_index, m_index))
                        return std::unexpected(*m_error);
                    continue;
                }
                // The EscapedChar token's index is the backslash's offset, but its value holds
                // only the escaped code point.
                const std::size_t escaped_index = m_next_index;
                get_next_code_point();
                add_token_with_default_length(TokenType::EscapedChar, m_next_index, escaped_index);
                continue;
            }
            if (m_code_point == '{') {
                add_token_with_default_position_and_length(TokenType::Open);
                continue;
            }
            if (m_code_point == '}') {
                add_token_with_default_position_and_length(TokenType::Close);
                continue;
            }
            if (m_code_point == ':') {
                if (!name())
                    return std::unexpected(*m_error);
                continue;
            }
            if (m_code_point == '(') {
                if (!regexp())
                    return std::unexpected(*m_error);
                continue;
            }
            add_token_with_default_position_and_length(TokenType::Char);
        }
        // The End token has an empty value at offset m_input.size().
        add_token_with_default_length(TokenType::End, m_index, m_index);
        return std::move(m_tokens);
    }

private:
    // Scans code points after ":" until one is not a name code point. The first one is checked
    // with first=true. For ":id/" the token is Name "id" and scanning resumes at "/". A ":" with
    // no valid name after it is an error, and in lenient mode it becomes InvalidChar ":".
    bool name()
    {
        std::size_t name_position = m_next_index;
        const std::size_t name_start = name_position;
        while (name_position < m_input.size()) {
            seek_and_get_next_code_point(name_position);
            if (!is_valid_name_code_point(m_code_point, name_position == name_start))
                break;
            name_position = m_next_index;
        }
        if (name_position <= name_start)
            return tokenizing_error(name_start, m_index);
        add_token_with_default_length(TokenType::Name, name_position, name_start);
        return true;
    }

    // A regexp group: balanced parentheses of ASCII text, where every inner "(" opens a
    // non-capturing construct ("(?"), since the pattern numbers its own groups.
    bool regexp()
    {
        int depth = 1;
        std::size_t position = m_next_index;
        const std::size_t start = position;
        while (position < m_input.size()) {
            seek_and_get_next_code_point(position);
            // Non-ASCII text is refused both inside the group and after a backslash within it.
            if (m_code_point > 0x7F)
                return tokenizing_error(start, m_index);
            // A "?" straight after the opening parenthesis is refused.
            if (position == start && m_code_point == '?')
                return tokenizing_error(start, m_index);
            if (m_code_point == '\\') {
                // Compared as a byte offset: the backslash is the last byte, so there is nothing
                // to escape.
                if (position == m_input.size() - 1)
                    return tokenizing_error(start, m_index);
                get_next_code_point();
                if (m_code_point > 0x7F)
                    return tokenizing_error(start, m_index);
                position = m_next_index;
                continue;
            }
            if (m_code_point == ')') {
                --depth;
                if (depth == 0) {
                    position = m_next_index;
                    break;
                }
            } else if (m_code_point == '(') {
                ++depth;
                if (position == m_input.size() - 1)
                    return tokenizing_error(start, m_index);
                // Looks ahead one code point to require "?" after an inner "(". m_next_index is
                // then restored so that the "?" is scanned again as an ordinary character on the
                // next pass.
                const std::size_t temporary = m_next_index;
                get_next_code_point();
                if (m_code_point != '?')
                    return tokenizing_error(start, m_index);
                m_next_index = temporary;
            }
            position = m_next_index;
        }
        if (depth != 0)
            return tokenizing_error(start, m_index);
        // position is just past the closing ")", so the length leaves it out. For "(ab)": start=1,
        // position=4, length=2, value "ab". "()" gives 0 and is refused.
        const std::size_t length = position - start - 1;
        if (length == 0)
            return tokenizing_error(start, m_index);
        add_token(TokenType::Regexp, position, start, length);
        return true;
    }

    // Returns false (and records the error) in strict mode; in lenient mode adds an InvalidChar.
    bool tokenizing_error(std::size_t next_position, std::size_t value_position)
    {
        // In strict mode the message reports value_position. In lenient mode the InvalidChar token
        // spans value_position to next_position, and scanning resumes at next_position.
        if (m_policy == TokenizePolicy::Strict) {
            m_error = UrlPatternError{UrlPatternErrorCode::InvalidPattern,
                                      "malformed pattern at offset " + std::to_string(value_position)};
            return false;
        }
        add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
        return true;
    }

    void get_next_code_point() { m_code_point = next_code_point(m_input, m_next_index); }

    // Resets the decode cursor to index and reads the code point there into m_code_point.
    void seek_and_get_next_code_point(std::size_t index)
    {
        m_next_index = index;
        get_next_code_point();
    }

    void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length)
    {
        // The token's index is always m_index, the start of the construct (the ":" of a name, for
        // example), while its value may start later.
        m_tokens.push_back(Token{type, m_index, m_input.substr(value_position, value_length)});
        m_index = next_position;
    }

    void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position)
    {
        add_token(type, next_position, value_position, next_position - value_position);
    }

    void add_token_with_default_position_and_length(TokenType type)
    {
        add_token_with_default_length(type, m_next_index, m_index);
    }

    std::string_view m_input;
    TokenizePolicy m_policy;
    std::vector<Token> m_tokens;
    std::size_t m_index = 0;
    std::size_t m_next_index = 0;
    char32_t m_code_point = 0;
    std::optional<UrlPatternError> m_error;
};

}  // namespace

[[nodiscard]] std::expected<std::vector<Token>, UrlPatternError> tokenize(std::string_view input, TokenizePolicy policy)
{
    // The tokenizer is built fresh for each call, so no state carries over between inputs.
    return Tokenizer(input, policy).run();
}

}  // namespace vildra::url_pattern
