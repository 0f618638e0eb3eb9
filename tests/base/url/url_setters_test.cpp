// Tables of cases for the Url setters (state-override parsing) and the origin getter.
#include "platform/base/url/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using vildra::url::StateOverride;
using vildra::url::Url;

enum class Setter { Href, Protocol, Username, Password, Host, Hostname, Port, Pathname, Search, Hash };

struct SetterCase {
    std::string_view start;  // "" starts from a blank record (no scheme, no host), as URL patterns do
    Setter setter;
    std::string_view value;
    bool accepted;  // what the setter returns
    std::string_view href;
};

bool apply(Url& url, Setter setter, std::string_view value)
{
    switch (setter) {
    case Setter::Href:
        return url.set_href(value);
    case Setter::Protocol:
        return url.set_protocol(value);
    case Setter::Username:
        return url.set_username(value);
    case Setter::Password:
        return url.set_password(value);
    case Setter::Host:
        return url.set_host(value);
    case Setter::Hostname:
        return url.set_hostname(value);
    case Setter::Port:
        return url.set_port(value);
    case Setter::Pathname:
        return url.set_pathname(value);
    case Setter::Search:
        return url.set_search(value);
    case Setter::Hash:
        return url.set_hash(value);
    }
    return false;
}

Url start_url(std::string_view href)
{
    if (href.empty())
        return Url{};
    auto parsed = Url::parse(href);
    EXPECT_TRUE(parsed.has_value()) << href;
    return parsed ? *parsed : Url{};
}

constexpr SetterCase kSetterCases[] = {
    // protocol: special and non-special schemes do not mix; a default port goes away.
    {"https://a.test/x", Setter::Protocol, "http", true, "http://a.test/x"},
    {"https://a.test:80/x", Setter::Protocol, "HTTP", true, "http://a.test/x"},
    {"http://a.test/", Setter::Protocol, "wss:ignored", true, "wss://a.test/"},
    {"https://a.test/", Setter::Protocol, "foo", true, "https://a.test/"},
    {"foo://a/", Setter::Protocol, "https", true, "foo://a/"},
    {"https://u@a.test/", Setter::Protocol, "file", true, "https://u@a.test/"},
    {"file:///x", Setter::Protocol, "http", true, "file:///x"},
    {"http://a.test/", Setter::Protocol, "ht tp", false, "http://a.test/"},
    {"http://a.test/", Setter::Protocol, "1http", false, "http://a.test/"},
    {"", Setter::Protocol, "Sc", true, "sc:"},

    // hostname: stops at "/", fails on a port or a bad host, leaves opaque paths alone.
    {"https://a.test:8080/p", Setter::Hostname, "B.Test", true, "https://b.test:8080/p"},
    {"https://a.test/p", Setter::Hostname, "b.test/ignored", true, "https://b.test/p"},
    {"https://a.test/p", Setter::Hostname, "b.test:99", false, "https://a.test/p"},
    {"https://a.test/p", Setter::Hostname, "[::1]:99", false, "https://a.test/p"},
    {"https://a.test/p", Setter::Hostname, "[0:0::1]", true, "https://[::1]/p"},
    {"https://a.test/p", Setter::Hostname, "", false, "https://a.test/p"},
    {"https://a.test/p", Setter::Hostname, "a b", false, "https://a.test/p"},
    {"https://a.test/p", Setter::Hostname, "xn--a", false, "https://a.test/p"},
    {"https://a.test/p", Setter::Hostname, "0x7f.1", true, "https://127.0.0.1/p"},
    {"sc:opaque", Setter::Hostname, "h", true, "sc:opaque"},
    {"sc://h/p", Setter::Hostname, "Upper", true, "sc://Upper/p"},
    {"file://h/p", Setter::Hostname, "localhost", true, "file:///p"},
    {"", Setter::Hostname, "EXAMPLE.com", true, "://EXAMPLE.com"},

    // host: the port comes along; an out-of-range port fails after the host is set.
    {"https://a.test/", Setter::Host, "b.test:8080", true, "https://b.test:8080/"},
    {"https://a.test:8080/", Setter::Host, "b.test", true, "https://b.test:8080/"},
    {"https://a.test:1/", Setter::Host, "b.test:99999", false, "https://b.test:1/"},
    {"https://a.test/", Setter::Host, "b.test:443", true, "https://b.test/"},

    // port: digits up to the first other character; none on a "file" URL or an empty host.
    {"https://a.test/", Setter::Port, "443", true, "https://a.test/"},
    {"https://a.test/", Setter::Port, "8080", true, "https://a.test:8080/"},
    {"https://a.test/", Setter::Port, "80x", true, "https://a.test:80/"},
    {"https://a.test/", Setter::Port, "8\t0", true, "https://a.test:80/"},
    {"https://a.test:1/", Setter::Port, "x80", false, "https://a.test:1/"},
    {"https://a.test:1/", Setter::Port, "65536", false, "https://a.test:1/"},
    {"https://a.test:1/", Setter::Port, "", true, "https://a.test/"},
    {"file://h/x", Setter::Port, "8080", true, "file://h/x"},
    {"sc:///x", Setter::Port, "1", true, "sc:///x"},

    // pathname: dot segments and encoding; nothing happens on an opaque path.
    {"https://a.test/x?q", Setter::Pathname, "/a/./b/../c", true, "https://a.test/a/c?q"},
    {"https://a.test/", Setter::Pathname, "a b", true, "https://a.test/a%20b"},
    {"https://a.test/", Setter::Pathname, "?x#y", true, "https://a.test/%3Fx%23y"},
    {"https://a.test/", Setter::Pathname, "/%2e%2E/c", true, "https://a.test/c"},
    {"sc:opaque", Setter::Pathname, "/x", true, "sc:opaque"},
    {"", Setter::Pathname, "/a/b", true, ":/a/b"},
    {"", Setter::Pathname, "", true, ":/"},
    {"file:///C:/x", Setter::Pathname, "D|/y", true, "file:///D:/y"},

    // search and hash: one leading delimiter is dropped, "" removes the part.
    {"https://a.test/p#f", Setter::Search, "?a b'", true, "https://a.test/p?a%20b%27#f"},
    {"sc://h/p", Setter::Search, "a'b", true, "sc://h/p?a'b"},
    {"https://a.test/p?x", Setter::Search, "", true, "https://a.test/p"},
    {"https://a.test/p", Setter::Search, "#x", true, "https://a.test/p?%23x"},
    {"https://a.test/p", Setter::Search, "?", true, "https://a.test/p?"},
    {"https://a.test/p", Setter::Hash, "#a b", true, "https://a.test/p#a%20b"},
    {"https://a.test/p#x", Setter::Hash, "", true, "https://a.test/p"},
    {"https://a.test/p", Setter::Hash, "x`#", true, "https://a.test/p#x%60#"},
    {"sc:opaque", Setter::Hash, "h", true, "sc:opaque#h"},

    // credentials: the userinfo encode set; a "file" URL or an empty host takes none (nor a port).
    {"https://a.test/", Setter::Username, "u s", true, "https://u%20s@a.test/"},
    {"https://u@a.test/", Setter::Password, "p:w@", true, "https://u:p%3Aw%40@a.test/"},
    {"https://u:p@a.test/", Setter::Username, "", true, "https://:p@a.test/"},
    {"file://h/x", Setter::Username, "u", true, "file://h/x"},
    {"sc:///x", Setter::Password, "p", true, "sc:///x"},
    {"sc://u@h/", Setter::Host, "", false, "sc://u@h/"},

    // href: a failing parse keeps the URL.
    {"https://a.test/", Setter::Href, "http://b.test/y", true, "http://b.test/y"},
    {"https://a.test/", Setter::Href, "no scheme", false, "https://a.test/"},
};

TEST(UrlSetters, EachCase)
{
    for (const SetterCase& c : kSetterCases) {
        SCOPED_TRACE(std::string(c.start) + " <- " + std::string(c.value));
        Url url = start_url(c.start);
        EXPECT_EQ(apply(url, c.setter, c.value), c.accepted);
        EXPECT_EQ(url.href(), c.href);
    }
}

TEST(UrlSetters, BlankRecordCanonicalisesComponents)
{
    // URL pattern canonicalisation runs each part on a blank record (no scheme, no host) and reads
    // it back.
    Url url;
    EXPECT_TRUE(url.set_protocol("https"));
    EXPECT_EQ(url.scheme(), "") << "a non-special URL never takes a special scheme";
    EXPECT_TRUE(url.set_protocol("Sc"));
    EXPECT_EQ(url.scheme(), "sc");
    EXPECT_TRUE(url.set_port("8080"));
    EXPECT_EQ(url.port(), "8080");
    EXPECT_FALSE(url.has_host());
    EXPECT_FALSE(url.set_port("x"));
    EXPECT_EQ(url.port(), "8080");
    EXPECT_TRUE(url.set_hostname("EXAMPLE.com"));
    EXPECT_EQ(url.hostname(), "EXAMPLE.com") << "non-special hosts are opaque and keep their case";

    Url user;
    EXPECT_TRUE(user.set_username("a b@c"));
    EXPECT_EQ(user.username(), "a%20b%40c");
    EXPECT_TRUE(user.cannot_have_username_password_port());
}

TEST(UrlSetters, OpaquePathOverride)
{
    Url url;
    ASSERT_TRUE(url.parse_with_state_override("a b\x01\xC3\xA9", StateOverride::OpaquePath));
    EXPECT_TRUE(url.has_opaque_path());
    EXPECT_EQ(url.pathname(), "a b%01%C3%A9");
}

TEST(UrlSetters, PathSegmentsOfParsedUrl)
{
    const auto url = Url::parse("https://a.test/chat/%2e/123/../4");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"chat", "4"}));
    EXPECT_FALSE(url->has_opaque_path());
    EXPECT_FALSE(url->query().has_value());
}

struct OriginCase {
    std::string_view href;
    std::string_view origin;
};

constexpr OriginCase kOriginCases[] = {
    {"https://a.test:443/x", "https://a.test"},
    {"http://a.test:8080", "http://a.test:8080"},
    {"ws://[0::1]:81/", "ws://[::1]:81"},
    {"ftp://u:p@h/", "ftp://h"},
    {"https://B\xC3\xBC"
     "cher.test/",
     "https://xn--bcher-kva.test"},
    {"file:///x", "null"},
    {"sc://h/", "null"},
    {"data:text/plain,x", "null"},
    {"blob:https://a.test:8443/uuid", "https://a.test:8443"},
    {"blob:ftp://h/", "null"},
    {"blob:not a url", "null"},
};

TEST(UrlOrigin, EachCase)
{
    for (const OriginCase& c : kOriginCases) {
        SCOPED_TRACE(c.href);
        const auto url = Url::parse(c.href);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->origin(), c.origin);
    }
}

}  // namespace
