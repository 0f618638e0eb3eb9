// Tests of the pattern tokenizer: token kinds and values, and both error policies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/url_pattern/tokenizer.hpp"

namespace vildra::url_pattern {
namespace {

// Token list written compactly: one letter per type, then the value in brackets.
std::string describe(const std::vector<Token>& tokens)
{
    std::string out;
    for (const Token& token : tokens) {
        switch (token.type) {
        case TokenType::Open:
            out += "O";
            break;
        case TokenType::Close:
            out += "C";
            break;
        case TokenType::Regexp:
            out += "R";
            break;
        case TokenType::Name:
            out += "N";
            break;
        case TokenType::Char:
            out += "c";
            break;
        case TokenType::EscapedChar:
            out += "e";
            break;
        case TokenType::OtherModifier:
            out += "M";
            break;
        case TokenType::Asterisk:
            out += "A";
            break;
        case TokenType::End:
            out += "E";
            break;
        case TokenType::InvalidChar:
            out += "I";
            break;
        }
        out += '[';
        out += token.value;
        out += ']';
    }
    return out;
}

struct TokenCase {
    std::string_view input;
    std::string_view tokens;
};

constexpr TokenCase kStrictCases[] = {
    {"", "E[]"},
    {"/a", "c[/]c[a]E[]"},
    {"/:id", "c[/]N[id]E[]"},
    {":id(\\d+)", "N[id]R[\\d+]E[]"},
    {"{a}?", "O[{]c[a]C[}]M[?]E[]"},
    {"*+", "A[*]M[+]E[]"},
    {"\\:x", "e[:]c[x]E[]"},
    {"(a(?:b)c)", "R[a(?:b)c]E[]"},
    {"(\\))", "R[\\)]E[]"},
    {":café/", "N[café]c[/]E[]"},
    {":\u2118", "N[\u2118]E[]"},      // Other_ID_Start
    {":a\u200Db", "N[a\u200Db]E[]"},  // ZWJ continues a name
    {":$_1", "N[$_1]E[]"},
    {":a-b", "N[a]c[-]c[b]E[]"},
    {"é*", "c[é]A[*]E[]"},
};

TEST(Tokenizer, StrictTokens)
{
    for (const auto& c : kStrictCases) {
        SCOPED_TRACE(c.input);
        auto tokens = tokenize(c.input, TokenizePolicy::Strict);
        ASSERT_TRUE(tokens) << tokens.error().detail;
        EXPECT_EQ(describe(*tokens), c.tokens);
    }
}

TEST(Tokenizer, TokenIndexIsByteOffsetOfToken)
{
    auto tokens = tokenize("é:name(a)", TokenizePolicy::Strict);
    ASSERT_TRUE(tokens);
    ASSERT_EQ(tokens->size(), 4u);
    EXPECT_EQ((*tokens)[0].index, 0u);
    EXPECT_EQ((*tokens)[1].index, 2u);  // "é" is two bytes
    EXPECT_EQ((*tokens)[2].index, 7u);
    EXPECT_EQ((*tokens)[3].index, 10u);
}

constexpr std::string_view kStrictErrors[] = {
    "\\",           // escape at the end
    "a:",           // ":" without a name
    ":\U0001F6B2",  // an emoji cannot start a name
    "(",            // unclosed regexp
    "()",           // empty regexp
    "(?x)",         // a regexp cannot start with "?"
    "(a(b))",       // an inner group must be "(?"
    "(a\\",         // escape at the end inside a regexp
    "(café)",       // regexps are ASCII only
    "(a(",          // "(" at the end inside a regexp
};

TEST(Tokenizer, StrictRefusesMalformedText)
{
    for (const auto input : kStrictErrors) {
        SCOPED_TRACE(input);
        auto tokens = tokenize(input, TokenizePolicy::Strict);
        ASSERT_FALSE(tokens);
        EXPECT_EQ(tokens.error().code, UrlPatternErrorCode::InvalidPattern);
    }
}

constexpr TokenCase kLenientCases[] = {
    {"a:", "c[a]I[:]E[]"},
    {"https://[::1]", "c[h]c[t]c[t]c[p]c[s]I[:]c[/]c[/]c[[]I[:]I[:]c[1]c[]]E[]"},
    {"(a(b))", "I[(]c[a]R[b]c[)]E[]"},
    {"x\\", "c[x]I[\\]E[]"},
};

TEST(Tokenizer, LenientTurnsErrorsIntoInvalidChars)
{
    for (const auto& c : kLenientCases) {
        SCOPED_TRACE(c.input);
        auto tokens = tokenize(c.input, TokenizePolicy::Lenient);
        ASSERT_TRUE(tokens);
        EXPECT_EQ(describe(*tokens), c.tokens);
    }
}

}  // namespace
}  // namespace vildra::url_pattern
