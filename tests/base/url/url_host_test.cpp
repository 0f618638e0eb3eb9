// Tables of cases for the public host parser, domain to ASCII and percent-encoding helpers.
#include "platform/base/url/host.hpp"
#include "platform/base/url/percent_encode.hpp"
#include "platform/base/url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using vildra::url::HostErrorCode;
using vildra::url::PercentEncodeSet;

struct HostCase {
    std::string_view input;
    bool opaque;
    std::optional<std::string_view> host;  // nothing: failure with `error`
    HostErrorCode error;
};

const HostCase kHostCases[] = {
    {"0x7f.1", false, "127.0.0.1", {}},
    {"0300.0250.1", false, "192.168.0.1", {}},
    {"4294967295", false, "255.255.255.255", {}},
    {"4294967296", false, std::nullopt, HostErrorCode::InvalidIpv4},
    {"1.2.3.4.5", false, std::nullopt, HostErrorCode::InvalidIpv4},
    {"a.0x", false, std::nullopt, HostErrorCode::InvalidIpv4},
    {"a.0xg", false, "a.0xg", {}},
    {"[0:0::1]", false, "[::1]", {}},
    {"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]", {}},
    {"[::ffff:192.168.0.1]", false, "[::ffff:c0a8:1]", {}},
    {"[::1", false, std::nullopt, HostErrorCode::InvalidIpv6},
    {"[1::2::3]", false, std::nullopt, HostErrorCode::InvalidIpv6},
    {"Ex%41mple.TEST", false, "example.test", {}},
    {"a%25b", false, std::nullopt, HostErrorCode::ForbiddenCodePoint},
    {"a%80", false, std::nullopt, HostErrorCode::InvalidDomain},
    {"Ab%41 ", true, std::nullopt, HostErrorCode::ForbiddenCodePoint},
    {"Ab%41\x01\xC3\xA9", true, "Ab%41%01%C3%A9", {}},
    {"", true, "", {}},
};

TEST(UrlHost, ParseHost)
{
    for (const HostCase& c : kHostCases) {
        SCOPED_TRACE(std::string(c.input));
        const auto host = vildra::url::parse_host(c.input, c.opaque);
        if (c.host) {
            ASSERT_TRUE(host.has_value()) << host.error().detail;
            EXPECT_EQ(*host, *c.host);
        } else {
            ASSERT_FALSE(host.has_value()) << *host;
            EXPECT_EQ(host.error().code, c.error);
        }
    }
}

struct DomainCase {
    std::string_view input;
    bool strict;
    std::optional<std::string_view> ascii;
};

constexpr DomainCase kDomainCases[] = {
    {"B\xC3\xBC"
     "cher.Test",
     false, "xn--bcher-kva.test"},
    {"a_b.test", false, "a_b.test"},
    {"a_b.test", true, std::nullopt},  // STD3 rules
    {"-x.test", false, "-x.test"},
    {"-x.test", true, std::nullopt},  // CheckHyphens
    {"xn--zca.TEST", false, "xn--zca.test"},
    {"XN--a.test", false, std::nullopt},  // Punycode is validated even for ASCII input
    {"a\xE2\x80\x8D"
     "b.test",
     false, std::nullopt},  // CheckJoiners
    {"a..b", false, "a..b"},
    {"a..b", true, std::nullopt},  // VerifyDnsLength
    {"a<b", false, std::nullopt},  // forbidden domain code point
};

TEST(UrlHost, DomainToAscii)
{
    for (const DomainCase& c : kDomainCases) {
        SCOPED_TRACE(std::string(c.input) + (c.strict ? " strict" : ""));
        const auto ascii = vildra::url::domain_to_ascii(c.input, c.strict);
        if (c.ascii) {
            ASSERT_TRUE(ascii.has_value()) << ascii.error().detail;
            EXPECT_EQ(*ascii, *c.ascii);
        } else {
            EXPECT_FALSE(ascii.has_value()) << *ascii;
        }
    }
}

struct EncodeCase {
    PercentEncodeSet set;
    std::string_view input;
    std::string_view encoded;
};

constexpr EncodeCase kEncodeCases[] = {
    {PercentEncodeSet::C0Control, std::string_view("a\0 \x7F~\xC3\xA9", 7), "a%00 %7F~%C3%A9"},
    {PercentEncodeSet::Fragment, " \"<>`#?", "%20%22%3C%3E%60#?"},
    {PercentEncodeSet::Query, " \"#<>'`", "%20%22%23%3C%3E'`"},
    {PercentEncodeSet::SpecialQuery, "'#", "%27%23"},
    {PercentEncodeSet::Path, "?^`{}|/", "%3F%5E%60%7B%7D|/"},
    {PercentEncodeSet::Userinfo, "/:;=@[\\]|", "%2F%3A%3B%3D%40%5B%5C%5D%7C"},
    {PercentEncodeSet::Component, "$%&+,!", "%24%25%26%2B%2C!"},
    {PercentEncodeSet::FormUrlencoded, "!'()~*-._", "%21%27%28%29%7E*-._"},
};

TEST(UrlPercentEncode, EachSet)
{
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(vildra::url::percent_encode(c.input, c.set), c.encoded);
    }
}

TEST(UrlPercentEncode, DecodeKeepsMalformedEscapes)
{
    EXPECT_EQ(vildra::url::percent_decode("%41%4a%zz%4%"), "AJ%zz%4%");
    EXPECT_EQ(vildra::url::percent_decode("%00%ff"), std::string("\0\xFF", 2));
}

}  // namespace
