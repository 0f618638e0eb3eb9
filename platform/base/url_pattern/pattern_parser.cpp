// The pattern-string parser: turns the token list of one component into its part list.
#include "platform/base/url_pattern/pattern_parser.hpp"

#include <optional>

#include "platform/base/url_pattern/regexp_generator.hpp"
#include "platform/base/url_pattern/tokenizer.hpp"

namespace vildra::url_pattern {

namespace {

// Single use: run moves m_parts out. Fixed text builds up in m_pending_fixed_value until a group
// or the end flushes it as one FixedText part. Helpers report failure with false or nullopt after
// storing the error in m_error, which callers then return.
class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, const PatternOptions& options, EncodingCallback encode)
        : m_tokens(std::move(tokens)),
          m_options(options),
          m_encode(encode),
          m_segment_wildcard_regexp(segment_wildcard_regexp(options))
    {
    }

    // Each pass reads one of four forms: an optional char then a name, regexp or "*", with an
    // optional modifier; a plain or escaped char; a "{...}" group; or End. The loop relies on the
    // token list ending with an End token, since try_consume indexes without a bounds check.
    [[nodiscard]] std::expected<std::vector<Part>, UrlPatternError> run()
    {
        while (m_index < m_tokens.size()) {
            // This char is taken before knowing whether a group follows; if none does, it is
            // reused as fixed text below, so it is not lost.
            const Token* char_token = try_consume(TokenType::Char);
            const Token* name_token = try_consume(TokenType::Name);
            const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
            if (name_token || regexp_or_wildcard) {
                std::string prefix;
                if (char_token)
                    prefix = std::string(char_token->value);
                // Only a char equal to the options' prefix stays as the group's prefix. For
                // pathname, "/:id" gives a part with prefix "/", while "a:id" puts "a" into the
                // fixed text. Hostname's prefix is empty, so every char there becomes fixed text.
                if (!prefix.empty() && prefix != m_options.prefix) {
                    m_pending_fixed_value += prefix;
                    prefix.clear();
                }
                if (!flush_pending_fixed_value())
                    return std::unexpected(*m_error);
                const Token* modifier = try_consume_modifier();
                if (!add_part(prefix, name_token, regexp_or_wildcard, "", modifier))
                    return std::unexpected(*m_error);
                continue;
            }
            const Token* fixed = char_token;
            if (!fixed)
                fixed = try_consume(TokenType::EscapedChar);
            if (fixed) {
                m_pending_fixed_value += fixed->value;
                continue;
            }
            if (try_consume(TokenType::Open)) {
                const std::string prefix = consume_text();
                const Token* inner_name = try_consume(TokenType::Name);
                const Token* inner_regexp = try_consume_regexp_or_wildcard(inner_name);
                const std::string suffix = consume_text();
                if (!consume_required(TokenType::Close))
                    return std::unexpected(*m_error);
                const Token* modifier = try_consume_modifier();
                if (!add_part(prefix, inner_name, inner_regexp, suffix, modifier))
                    return std::unexpected(*m_error);
                continue;
            }
            // Reaching here means the next token is none of the forms above. Anything but End (a
            // stray Close or modifier, say) is an InvalidPattern error; consuming End ends the
            // loop.
            if (!flush_pending_fixed_value())
                return std::unexpected(*m_error);
            if (!consume_required(TokenType::End))
                return std::unexpected(*m_error);
        }
        return std::move(m_parts);
    }

private:
    // The returned pointer points into m_tokens, which is never changed after construction, so it
    // stays valid for the parser's life.
    const Token* try_consume(TokenType type)
    {
        const Token& next = m_tokens[m_index];
        if (next.type != type)
            return nullptr;
        ++m_index;
        return &next;
    }

    const Token* try_consume_modifier()
    {
        if (const Token* token = try_consume(TokenType::OtherModifier))
            return token;
        return try_consume(TokenType::Asterisk);
    }

    // An asterisk counts as a full wildcard only without a name, so in ":name*" the "*" is left
    // for try_consume_modifier and becomes ZeroOrMore.
    const Token* try_consume_regexp_or_wildcard(const Token* name_token)
    {
        const Token* token = try_consume(TokenType::Regexp);
        if (!name_token && !token)
            token = try_consume(TokenType::Asterisk);
        return token;
    }

    bool consume_required(TokenType type)
    {
        if (try_consume(type))
            return true;
        const Token& found = m_tokens[m_index];
        m_error =
            UrlPatternError{UrlPatternErrorCode::InvalidPattern,
                            "unexpected \"" + std::string(found.value) + "\" at offset " + std::to_string(found.index)};
        return false;
    }

    // Collects the run of plain and escaped chars inside "{...}", used for the text before and
    // after the group.
    std::string consume_text()
    {
        std::string result;
        for (;;) {
            const Token* token = try_consume(TokenType::Char);
            if (!token)
                token = try_consume(TokenType::EscapedChar);
            if (!token)
                break;
            result += token->value;
        }
        return result;
    }

    std::optional<std::string> encode(std::string_view text)
    {
        auto encoded = m_encode(text);
        if (!encoded) {
            m_error = encoded.error();
            return std::nullopt;
        }
        return std::move(*encoded);
    }

    // On an encoding failure the pending text is kept and m_error is set.
    bool flush_pending_fixed_value()
    {
        if (m_pending_fixed_value.empty())
            return true;
        auto encoded = encode(m_pending_fixed_value);
        if (!encoded)
            return false;
        m_pending_fixed_value.clear();
        m_parts.push_back(Part{PartType::FixedText, std::move(*encoded), PartModifier::None, {}, {}, {}});
        return true;
    }

    bool add_part(const std::string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                  const std::string& suffix, const Token* modifier_token)
    {
        PartModifier modifier = PartModifier::None;
        if (modifier_token) {
            // Any modifier token other than "?" and "*" is read as OneOrMore.
            if (modifier_token->value == "?")
                modifier = PartModifier::Optional;
            else if (modifier_token->value == "*")
                modifier = PartModifier::ZeroOrMore;
            else
                modifier = PartModifier::OneOrMore;
        }
        // A fixed-text group with no modifier merges into the surrounding text, so "a{b}c" yields
        // a single FixedText "abc".
        if (!name_token && !regexp_or_wildcard && modifier == PartModifier::None) {
            m_pending_fixed_value += prefix;
            return true;
        }
        // Flushing first keeps the parts in source order, with the fixed text before this group.
        if (!flush_pending_fixed_value())
            return false;
        if (!name_token && !regexp_or_wildcard) {
            // A group of fixed text only, such as "{abc}?": no capture. The grammar leaves no
            // suffix here, since consume_text took the whole run of text as the prefix.
            if (prefix.empty())
                return true;
            auto encoded = encode(prefix);
            if (!encoded)
                return false;
            m_parts.push_back(Part{PartType::FixedText, std::move(*encoded), modifier, {}, {}, {}});
            return true;
        }
        std::string regexp_value;
        if (!regexp_or_wildcard)
            regexp_value = m_segment_wildcard_regexp;
        else if (regexp_or_wildcard->type == TokenType::Asterisk)
            regexp_value = kFullWildcardRegexp;
        else
            regexp_value = std::string(regexp_or_wildcard->value);
        PartType type = PartType::Regexp;
        // A regexp spelled exactly like either wildcard's regexp is stored as that wildcard type
        // with an empty value.
        if (regexp_value == m_segment_wildcard_regexp) {
            type = PartType::SegmentWildcard;
            regexp_value.clear();
        } else if (regexp_value == kFullWildcardRegexp) {
            type = PartType::FullWildcard;
            regexp_value.clear();
        }
        std::string name;
        if (name_token) {
            name = std::string(name_token->value);
        } else {
            name = std::to_string(m_next_numeric_name);
            ++m_next_numeric_name;
        }
        // The check is a linear scan of the parts so far, so a name repeated anywhere in the
        // component is refused.
        for (const Part& part : m_parts) {
            if (part.name == name) {
                m_error = UrlPatternError{UrlPatternErrorCode::DuplicateGroupName, "group \"" + name + "\""};
                return false;
            }
        }
        auto encoded_prefix = encode(prefix);
        if (!encoded_prefix)
            return false;
        auto encoded_suffix = encode(suffix);
        if (!encoded_suffix)
            return false;
        m_parts.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
                               std::move(*encoded_suffix)});
        return true;
    }

    std::vector<Token> m_tokens;
    // A reference, so the options given to parse_pattern_string must outlive the parser, which
    // holds because the parser lives only within that call.
    const PatternOptions& m_options;
    EncodingCallback m_encode;
    std::string m_segment_wildcard_regexp;
    std::vector<Part> m_parts;
    std::string m_pending_fixed_value;
    std::size_t m_index = 0;
    unsigned m_next_numeric_name = 0;
    std::optional<UrlPatternError> m_error;
};

}  // namespace

[[nodiscard]] std::expected<std::vector<Part>, UrlPatternError> parse_pattern_string(std::string_view input,
                                                                                     const PatternOptions& options,
                                                                                     EncodingCallback encode)
{
    // Tokenizer errors are returned as they are, and the token list is moved into the parser.
    auto tokens = tokenize(input, TokenizePolicy::Strict);
    if (!tokens)
        return std::unexpected(tokens.error());
    return PatternParser(std::move(*tokens), options, encode).run();
}

}  // namespace vildra::url_pattern
