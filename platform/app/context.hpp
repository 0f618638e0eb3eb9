// The immutable record an application is built from: configuration, product information, icons,
// embedded assets and the command permission table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/access/command_access_table.hpp"
#include "platform/app/asset_set.hpp"
#include "platform/base/semver/version.hpp"

namespace vildra::app {

// A window the configuration asks the platform to create at start-up.
struct WindowDeclaration {
    std::string label;
    std::string url;
};

// Pixels row by row from the top, RGBA, alpha not premultiplied. Refers to constant data.
struct RgbaIcon {
    std::span<const std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct AppSettings {
    std::optional<std::string> product_name;
    std::optional<std::string> version;
    std::string identifier;
    std::vector<WindowDeclaration> declared_windows;
    bool freeze_page_prototypes = false;
    std::vector<std::string> package_icons;
    // The default window icon at the sizes a desktop shows, scaled when the application was built;
    // the platform publishes these and leaves the full-size icon unread.
    std::vector<RgbaIcon> window_icon_sizes;
    std::optional<std::string> publisher_name;
    std::optional<std::string> rights_notice;
    // The frontend address the application's own pages come from; none means the application
    // protocol's root.
    std::optional<std::string> frontend_url;
    // Options of each plugin, by plugin name; a plugin with no entry keeps its defaults.
    std::map<std::string, nlohmann::json> plugins;
};

struct ProductInfo {
    std::string name;
    semver::Version version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct ApplicationContext {
    AppSettings settings;
    std::unique_ptr<AssetSet> assets;
    std::optional<RgbaIcon> default_window_icon;
    std::optional<std::vector<std::uint8_t>> application_icon;
    ProductInfo product;
    access::CommandAccessTable access;
    std::optional<std::vector<std::string>> plugin_page_scripts;
};

}  // namespace vildra::app
