// The build settings fixed into the binary when it is built; the library linked in supplies the values.
#pragma once

#include <string_view>

// The values are defined in a file the build generates for each configuration library (the shipped
// settings, or the test settings), so code that includes this header links against either one.
namespace vildra::config {

// The site's address with its final slash, for example "https://vildra.ai/".
extern const std::string_view kSiteUrl;
// The site's host name; the site's subdomains belong to it too.
extern const std::string_view kSiteDomain;
// The application identifier in reverse-domain form, for example "ai.vildra.desktop".
extern const std::string_view kIdentifier;
// Base64 of the two-line minisign public-key file that verifies update signatures.
extern const std::string_view kUpdaterPubkey;
// The product's version text.
extern const std::string_view kVersion;

// The names the application's navigation and window code knows the two site settings by.
inline constexpr const std::string_view& SITE_URL = kSiteUrl;
inline constexpr const std::string_view& SITE_DOMAIN = kSiteDomain;

}  // namespace vildra::config
