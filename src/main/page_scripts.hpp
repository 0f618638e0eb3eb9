// The application's two page scripts, embedded from src/scripts/ when the program is built.
#pragma once

#include <string>
#include <string_view>

namespace vildra::desktop {

// src/scripts/retry_screen.js as written, with its @SITE_URL@ slot still open.
extern const std::string_view RETRY_SCREEN_SCRIPT_TEMPLATE;
// src/scripts/download_capture.js, with the bridge object's name put in.
extern const std::string_view DOWNLOAD_CAPTURE_SCRIPT;

// The retry screen with `site_url` put in as the target of its button: the address inside a
// single-quoted string, inside a double-quoted onclick attribute, inside the script's single-quoted
// markup string, each layer escaped for the one around it.
std::string retry_screen_script(std::string_view site_url);

// `address` as the retry button's slot holds it (the escaping of retry_screen_script).
std::string retry_button_target(std::string_view address);

}  // namespace vildra::desktop
