// Tests of the user agent: the site's fixed parts, then the version the project is configured with.
#include "src/main/user_agent.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UserAgent, IsTheFixedTextEndingWithTheConfiguredVersion)
{
    const std::string agent = vildra::desktop::user_agent();
    EXPECT_TRUE(agent.ends_with("/" VILDRA_PROJECT_VERSION)) << agent;
    EXPECT_EQ(agent, "Mozilla/5.0 (Macintosh) AppleWebKit/537.36 VildraDesktop/" VILDRA_PROJECT_VERSION);
}

}  // namespace
