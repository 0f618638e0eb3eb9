// The user agent the web view sends in place of its own, for the page and every request it makes.
#pragma once

#include <string>
#include <string_view>

#include "config/build_settings.hpp"

namespace vildra::desktop {

// The site recognises this application by the "Macintosh" platform token and the product part, so both
// stay as they are on every system.
inline constexpr std::string_view USER_AGENT_PREFIX = "Mozilla/5.0 (";
inline constexpr std::string_view USER_AGENT_PLATFORM = "Macintosh";
// Followed by the product's version, config/app.json's.
inline constexpr std::string_view USER_AGENT_PRODUCT = ") AppleWebKit/537.36 VildraDesktop/";

// "Mozilla/5.0 (Macintosh) AppleWebKit/537.36 VildraDesktop/<version>".
inline std::string user_agent()
{
    std::string text(USER_AGENT_PREFIX);
    text.append(USER_AGENT_PLATFORM).append(USER_AGENT_PRODUCT).append(config::kVersion);
    return text;
}

}  // namespace vildra::desktop
