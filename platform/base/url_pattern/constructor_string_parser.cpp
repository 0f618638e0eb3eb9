// The constructor-string parser: a state machine over lenient tokens that finds where each
// component's text starts and ends, leaving groups ("{...}") and regexps whole.
#include "platform/base/url_pattern/constructor_string_parser.hpp"

#include <optional>
#include <string>
#include <vector>

#include "platform/base/url_pattern/canonicalize.hpp"
#include "platform/base/url_pattern/compiled_component.hpp"
#include "platform/base/url_pattern/tokenizer.hpp"

namespace vildra::url_pattern {

namespace {

// Each state names the component whose text is being read, in the order components appear in a
// URL; Init means no protocol suffix has been found yet, and Done ends the loop in run.
enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

// Walks the token list once, with m_token_index as the cursor and m_component_start marking the
// first token of the current component. When a delimiter token appears, change_state copies the
// text from that start token up to the delimiter into the result slot for the state being left. An
// instance holds per-run state, so each input gets its own parser.
class ConstructorStringParser {
public:
    // Only a view of the input is kept, and each token's index field is a byte offset into this
    // same text, so `input` must outlive the parser.
    ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
        : m_input(input), m_tokens(std::move(tokens))
    {
    }

    // Each pass looks at one token. change_state, rewind and rewind_and_set_state set
    // m_token_increment to 0, so the index they choose is not stepped past. The result is returned
    // once the End token has been handled in a state other than Init or Authority.
    [[nodiscard]] std::expected<UrlPatternInit, UrlPatternError> run()
    {
        while (m_token_index < m_tokens.size()) {
            // Reset to 1 every pass; a state change in this pass sets it back to 0.
            m_token_increment = 1;
            if (m_tokens[m_token_index].type == TokenType::End) {
                if (m_state == State::Init) {
                    // No protocol: the text is a relative pattern, starting with its pathname,
                    // search or hash.
                    rewind();
                    // After the rewind the cursor is on token 0. With "/a?b" the first token is
                    // "/", so Pathname starts with skip 0 and keeps the "/". With "#x" the "#" is
                    // skipped and Hash starts at "x".
                    if (is_hash_prefix())
                        change_state(State::Hash, 1);
                    else if (is_search_prefix())
                        change_state(State::Search, 1);
                    else
                        change_state(State::Pathname, 0);
                    // The increment is 0 here, so the next pass reads the first token of the new
                    // component, not the one after it.
                    m_token_index += m_token_increment;
                    continue;
                }
                if (m_state == State::Authority) {
                    rewind_and_set_state(State::Hostname);
                    m_token_index += m_token_increment;
                    continue;
                }
                // In every other state, End flushes the current component's text, up to but not
                // including End.
                change_state(State::Done, 0);
                break;
            }
            // An opening brace only raises the depth. While the depth is above zero, every token
            // except a closing brace is skipped, so a ":" or "/" inside "{...}" never splits a
            // component.
            if (is_group_open()) {
                ++m_group_depth;
                m_token_index += m_token_increment;
                continue;
            }
            if (m_group_depth > 0) {
                // The closing brace lowers the depth and then falls through to the state switch
                // like any other token.
                if (is_group_close()) {
                    --m_group_depth;
                } else {
                    m_token_index += m_token_increment;
                    continue;
                }
            }
            switch (m_state) {
            // Init scans ahead for a plain ":". When it finds one, it rewinds to token 0 in the
            // Protocol state, so the next scan reaches the same ":" as a protocol suffix and
            // flushes the text before it.
            case State::Init:
                if (is_protocol_suffix())
                    rewind_and_set_state(State::Protocol);
                break;
            case State::Protocol:
                if (is_protocol_suffix()) {
                    // The protocol text is compiled to learn whether it can match a special
                    // scheme. That decides whether text without "//" still has an authority, and
                    // whether an implied pathname is "/". A failure is returned as is.
                    if (!compute_protocol_matches_special_scheme())
                        return std::unexpected(*m_error);
                    State next = State::Pathname;
                    std::size_t skip = 1;
                    if (next_is_authority_slashes()) {
                        next = State::Authority;
                        skip = 3;
                    } else if (m_protocol_matches_special_scheme) {
                        next = State::Authority;
                    }
                    change_state(next, skip);
                }
                break;
            // Authority only looks ahead. An "@" means the text starts with an identity, so the
            // same tokens are read again as Username. A path, search or hash start coming first
            // means there is no identity, so they are read again as Hostname.
            case State::Authority:
                if (is_identity_terminator())
                    rewind_and_set_state(State::Username);
                else if (is_pathname_start() || is_search_prefix() || is_hash_prefix())
                    rewind_and_set_state(State::Hostname);
                break;
            case State::Username:
                // Inside the identity, the first plain ":" starts the password; an "@" ends the
                // identity with no password.
                if (is_password_prefix())
                    change_state(State::Password, 1);
                else if (is_identity_terminator())
                    change_state(State::Hostname, 1);
                break;
            case State::Password:
                if (is_identity_terminator())
                    change_state(State::Hostname, 1);
                break;
            case State::Hostname:
                // Square brackets are counted so that colons inside an IPv6 literal such as
                // "[::1]" are not taken as the port prefix. Only a ":" at depth zero starts the
                // port.
                if (is_ipv6_open())
                    ++m_hostname_ipv6_bracket_depth;
                else if (is_ipv6_close())
                    --m_hostname_ipv6_bracket_depth;
                else if (is_port_prefix() && m_hostname_ipv6_bracket_depth == 0)
                    change_state(State::Port, 1);
                else if (is_pathname_start())
                    change_state(State::Pathname, 0);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_hash_prefix())
                    change_state(State::Hash, 1);
                // A "/" is not skipped on entering Pathname, so the pathname text keeps its
                // leading slash.
                break;
            case State::Port:
                if (is_pathname_start())
                    change_state(State::Pathname, 0);
                else if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_hash_prefix())
                    change_state(State::Hash, 1);
                break;
            case State::Pathname:
                if (is_search_prefix())
                    change_state(State::Search, 1);
                else if (is_hash_prefix())
                    change_state(State::Hash, 1);
                break;
            case State::Search:
                if (is_hash_prefix())
                    change_state(State::Hash, 1);
                break;
            case State::Hash:
            case State::Done:
                break;
            }
            // Steps 1 normally, or 0 when this pass changed state or rewound.
            m_token_index += m_token_increment;
        }
        // A hostname with no port gets the port "" here, after the loop, so it also applies when
        // the hostname was flushed by End.
        if (m_result.hostname && !m_result.port)
            m_result.port = std::string();
        return std::move(m_result);
    }

private:
    // Maps a state to its result field. Init, Authority and Done have none, so change_state stores
    // nothing when leaving them.
    std::optional<std::string>* component(State state)
    {
        switch (state) {
        case State::Protocol:
            return &m_result.protocol;
        case State::Username:
            return &m_result.username;
        case State::Password:
            return &m_result.password;
        case State::Hostname:
            return &m_result.hostname;
        case State::Port:
            return &m_result.port;
        case State::Pathname:
            return &m_result.pathname;
        case State::Search:
            return &m_result.search;
        case State::Hash:
            return &m_result.hash;
        default:
            return nullptr;
        }
    }

    void change_state(State new_state, std::size_t skip)
    {
        if (auto* slot = component(m_state))
            *slot = make_component_string();
        // Nothing is filled in when leaving Init (a relative pattern) or when entering Done, so
        // missing components stay unset there.
        if (m_state != State::Init && new_state != State::Done) {
            const bool before_host = m_state == State::Protocol || m_state == State::Authority ||
                                     m_state == State::Username || m_state == State::Password;
            const bool before_path = before_host || m_state == State::Hostname || m_state == State::Port;
            // Leaving the protocol or identity states directly for Port, Pathname, Search or Hash,
            // with no hostname read, yields the hostname "".
            if (before_host &&
                (new_state == State::Port || new_state == State::Pathname || new_state == State::Search ||
                 new_state == State::Hash) &&
                !m_result.hostname)
                m_result.hostname = std::string();
            // Search or Hash reached from before the pathname implies an empty pathname, written
            // "/" when the protocol can match a special scheme.
            if (before_path && (new_state == State::Search || new_state == State::Hash) && !m_result.pathname)
                m_result.pathname = m_protocol_matches_special_scheme ? "/" : "";
            // Hash reached from anywhere up to Pathname implies an empty search.
            if ((before_path || m_state == State::Pathname) && new_state == State::Hash && !m_result.search)
                m_result.search = std::string();
        }
        // The new component starts after the skipped delimiter tokens; the increment of 0 keeps
        // the loop from stepping past its first token.
        m_state = new_state;
        m_token_index += skip;
        m_component_start = m_token_index;
        m_token_increment = 0;
    }

    // Returns the cursor to the current component's first token so the same tokens can be read
    // again under another state. No text is stored, because none of the component has been
    // finished.
    void rewind()
    {
        m_token_index = m_component_start;
        m_token_increment = 0;
    }

    void rewind_and_set_state(State state)
    {
        rewind();
        m_state = state;
    }

    // Lookahead such as m_token_index + 2 may pass the end; those reads resolve to the last token.
    const Token& safe_token(std::size_t index) const
    {
        if (index < m_tokens.size())
            return m_tokens[index];
        return m_tokens.back();  // always the End token
    }

    // Only plain, escaped or invalid characters count as delimiters. A ":" that begins a name, or
    // a "/" inside a regexp token, has another type and never splits a component. The value is
    // compared first.
    bool is_non_special_pattern_char(std::size_t index, std::string_view value) const
    {
        const Token& token = safe_token(index);
        if (token.value != value)
            return false;
        return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
               token.type == TokenType::InvalidChar;
    }

    bool is_protocol_suffix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    // Checks the two tokens after the current ":"; safe_token keeps this in range at the end of
    // input.
    bool next_is_authority_slashes() const
    {
        return is_non_special_pattern_char(m_token_index + 1, "/") &&
               is_non_special_pattern_char(m_token_index + 2, "/");
    }
    bool is_identity_terminator() const { return is_non_special_pattern_char(m_token_index, "@"); }
    bool is_password_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_port_prefix() const { return is_non_special_pattern_char(m_token_index, ":"); }
    bool is_pathname_start() const { return is_non_special_pattern_char(m_token_index, "/"); }
    bool is_hash_prefix() const { return is_non_special_pattern_char(m_token_index, "#"); }
    bool is_ipv6_open() const { return is_non_special_pattern_char(m_token_index, "["); }
    bool is_ipv6_close() const { return is_non_special_pattern_char(m_token_index, "]"); }
    bool is_group_open() const { return m_tokens[m_token_index].type == TokenType::Open; }
    bool is_group_close() const { return m_tokens[m_token_index].type == TokenType::Close; }

    // A "?" starts the search unless it is a modifier of the name, regexp, group or "*" before it.
    bool is_search_prefix() const
    {
        // A plain "?" always starts the search. A "?" of any other token type starts it only at
        // token 0, or when the token before it is not a name, regexp, group close or "*", since it
        // would modify those. So in ":id?" the "?" stays an optional modifier.
        if (is_non_special_pattern_char(m_token_index, "?"))
            return true;
        if (m_tokens[m_token_index].value != "?")
            return false;
        if (m_token_index == 0)
            return true;
        const TokenType previous = safe_token(m_token_index - 1).type;
        return !(previous == TokenType::Name || previous == TokenType::Regexp || previous == TokenType::Close ||
                 previous == TokenType::Asterisk);
    }

    // Takes the byte range from the component's first token to the current token, excluding the
    // current one. The start goes through safe_token because a skip may have moved
    // m_component_start past the last token.
    std::string make_component_string() const
    {
        const std::size_t start = safe_token(m_component_start).index;
        const std::size_t end = m_tokens[m_token_index].index;
        return std::string(m_input.substr(start, end - start));
    }

    // Compiles the protocol text with protocol canonicalization and default options, then asks
    // whether it matches a special scheme. Either failure is kept in m_error for run to return.
    bool compute_protocol_matches_special_scheme()
    {
        auto protocol = CompiledComponent::compile(make_component_string(), canonicalize_protocol, default_options());
        if (!protocol) {
            m_error = protocol.error();
            return false;
        }
        auto special = matches_a_special_scheme(*protocol);
        if (!special) {
            m_error = special.error();
            return false;
        }
        m_protocol_matches_special_scheme = *special;
        return true;
    }

    std::string_view m_input;
    std::vector<Token> m_tokens;
    UrlPatternInit m_result;
    // Token index of the current component's first token; change_state moves it past the
    // delimiters it skips.
    std::size_t m_component_start = 0;
    std::size_t m_token_index = 0;
    // How far run advances after this pass: 1, or 0 after a state change or rewind.
    std::size_t m_token_increment = 1;
    // Number of open "{" groups; it must be zero for a delimiter to count.
    std::size_t m_group_depth = 0;
    int m_hostname_ipv6_bracket_depth = 0;  // a stray "]" may take it below zero
    bool m_protocol_matches_special_scheme = false;
    State m_state = State::Init;
    // Set only by compute_protocol_matches_special_scheme, and read only when it returns false.
    std::optional<UrlPatternError> m_error;
};

}  // namespace

// Tokenizing is lenient, and a tokenizer error is returned unchanged. The tokens, ending with the
// End token that safe_token relies on, go to a new parser for this one input.
[[nodiscard]] std::expected<UrlPatternInit, UrlPatternError> parse_constructor_string(std::string_view input)
{
    auto tokens = tokenize(input, TokenizePolicy::Lenient);
    if (!tokens)
        return std::unexpected(tokens.error());
    return ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace vildra::url_pattern
