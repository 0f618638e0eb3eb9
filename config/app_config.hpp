// The values of the application's configuration file config/app.json, made constants at build time.
#pragma once

#include <span>
#include <string_view>

namespace vildra::config {

extern const std::string_view kProductName;
extern const std::string_view kProductDescription;
extern const std::string_view kPackageName;
extern const std::string_view kAuthors;
// The packaging icons, in the order the configuration lists them.
extern const std::span<const std::string_view> kPackageIcons;
// The update endpoint's path below the site's address, without a leading slash.
extern const std::string_view kUpdaterEndpointPath;
// The installer mode the updater uses for Windows installers.
extern const std::string_view kUpdaterWindowsInstallMode;

}  // namespace vildra::config
