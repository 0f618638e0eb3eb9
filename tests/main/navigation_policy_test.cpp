// The navigation policy over the addresses that matter: site, subdomains, look-alikes, hostless ones.
#include "src/main/navigation_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vildra::desktop {
namespace {

constexpr std::string_view kDomain = "vildra.test";

struct NavigationCase {
    std::string_view address;
    Navigation expected;
};

constexpr NavigationCase kCases[] = {
    {"https://vildra.test/", Navigation::Stay},
    {"https://vildra.test/chat/1?x=1#y", Navigation::Stay},
    {"https://a.vildra.test/", Navigation::Stay},
    {"http://vildra.test:8080/", Navigation::Stay},       // the scheme plays no part
    {"https://a.b.vildra.test:8443/", Navigation::Stay},  // nor does the port
    {"wss://a.vildra.test/socket", Navigation::Stay},
    {"https://VILDRA.test/", Navigation::Stay},          // special schemes lower-case the host
    {"https://user:pw@vildra.test/", Navigation::Stay},  // credentials are not the host
    {"about:blank", Navigation::Stay},
    {"data:text/html,hi", Navigation::Stay},
    {"blob:https://vildra.test/0b5c", Navigation::Stay},
    {"javascript:void(0)", Navigation::Stay},
    {"file:///etc/passwd", Navigation::Stay},               // an empty host counts as none
    {"mailto:ana@vildra.test", Navigation::Stay},           // no host
    {"custom://VILDRA.test/", Navigation::OpenExternally},  // opaque host keeps its capitals
    {"custom://vildra.test/", Navigation::Stay},
    {"https://vildra.test./", Navigation::OpenExternally},  // trailing dot
    {"https://xvildra.test/", Navigation::OpenExternally},  // letters prepended, no dot
    {"https://vildra.test.evil.example/", Navigation::OpenExternally},
    {"https://evil.example/vildra.test", Navigation::OpenExternally},
    {"https://127.0.0.1/", Navigation::OpenExternally},
    {"https://[::1]/", Navigation::OpenExternally},
    {"https://foreign.example/", Navigation::OpenExternally},
    {"file://server/share", Navigation::OpenExternally},
    {"https://test/", Navigation::OpenExternally},
};

TEST(NavigationPolicy, DecidesEachCase)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.address));
        auto url = url::Url::parse(c.address);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(decide_navigation(*url, kDomain), c.expected);
    }
}

TEST(NavigationPolicy, ForeignAddressGoesToTheOpenerAndIsCancelled)
{
    std::vector<std::string> opened;
    const auto record = [&](std::string_view address) { opened.emplace_back(address); };

    auto foreign = url::Url::parse("https://Foreign.example/a b?q=1#f");
    ASSERT_TRUE(foreign.has_value());
    EXPECT_FALSE(allow_navigation(*foreign, kDomain, record));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://foreign.example/a%20b?q=1#f");  // the full serialised text

    auto site = url::Url::parse("https://a.vildra.test/");
    ASSERT_TRUE(site.has_value());
    EXPECT_TRUE(allow_navigation(*site, kDomain, record));
    EXPECT_EQ(opened.size(), 1u);
}

}  // namespace
}  // namespace vildra::desktop
