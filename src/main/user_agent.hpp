// The user agent the web view sends in place of its own, for the page and every request it makes.
#pragma once

#include <string_view>

namespace vildra::desktop {

// The site recognises this application by the "Macintosh" platform token and the product part, so both
// stay as they are on every system.
inline constexpr std::string_view USER_AGENT_PREFIX = "Mozilla/5.0 (";
inline constexpr std::string_view USER_AGENT_PLATFORM = "Macintosh";
inline constexpr std::string_view USER_AGENT_SUFFIX = ") AppleWebKit/537.36 VildraDesktop/1.1.2";
inline constexpr std::string_view USER_AGENT = "Mozilla/5.0 (Macintosh) AppleWebKit/537.36 VildraDesktop/1.1.2";

static_assert(USER_AGENT.size() == 62);
static_assert(USER_AGENT.substr(0, USER_AGENT_PREFIX.size()) == USER_AGENT_PREFIX);
static_assert(USER_AGENT.substr(USER_AGENT_PREFIX.size(), USER_AGENT_PLATFORM.size()) == USER_AGENT_PLATFORM);
static_assert(USER_AGENT.substr(USER_AGENT_PREFIX.size() + USER_AGENT_PLATFORM.size()) == USER_AGENT_SUFFIX);

}  // namespace vildra::desktop
