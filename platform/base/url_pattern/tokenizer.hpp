// Splits a URL pattern text into tokens: fixed characters, names, regular expressions, modifiers.
#pragma once

#include <cstddef>
#include <expected>
#include <string_view>
#include <vector>

#include "platform/base/url_pattern/url_pattern_error.hpp"

namespace vildra::url_pattern {

enum class TokenType {
    Open,           // "{"
    Close,          // "}"
    Regexp,         // "(" ... ")": the value is the text between the parentheses
    Name,           // ":" name: the value is the name
    Char,           // one ordinary code point
    EscapedChar,    // "\" and a code point: the value is that code point
    OtherModifier,  // "?" or "+"
    Asterisk,       // "*"
    End,            // after the last code point
    InvalidChar,    // only in lenient mode: text that the strict mode refuses
};

// Strict tokenizing fails on any malformed construct; lenient tokenizing turns it into InvalidChar
// tokens, as the constructor-string parser needs.
enum class TokenizePolicy { Strict, Lenient };

struct Token {
    TokenType type = TokenType::End;
    std::size_t index = 0;   // byte offset of the token in the input
    std::string_view value;  // points into the tokenized input, which must outlive the token
};

// `input` must be valid UTF-8.
[[nodiscard]] std::expected<std::vector<Token>, UrlPatternError> tokenize(std::string_view input,
                                                                          TokenizePolicy policy);

// Whether `code_point` may appear in a group name (ECMAScript identifier rules), `first` telling
// whether it would be the name's first code point.
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace vildra::url_pattern
