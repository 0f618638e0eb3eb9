// Assembles the application context from the build-time constants, in the order the platform expects.
#include "config/application_context.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/access_constants.hpp"
#include "config/app_config.hpp"
#include "config/build_settings.hpp"
#include "config/checked_parse.hpp"
#include "config/command_access_table_builder.hpp"
#include "config/icon_pixels.hpp"

namespace vildra::config {

namespace {

// The updater plugin's options. nlohmann::json keeps object keys in a sorted map, so the section
// iterates and serialises as endpoints, pubkey, windows whatever the order of insertion.
nlohmann::json updater_section()
{
    nlohmann::json section = nlohmann::json::object();
    section["endpoints"] = nlohmann::json::array({std::string(kSiteUrl) + std::string(kUpdaterEndpointPath)});
    section["pubkey"] = std::string(kUpdaterPubkey);
    section["windows"] = nlohmann::json::object({{"installMode", std::string(kUpdaterWindowsInstallMode)}});
    return section;
}

app::AppSettings make_settings()
{
    app::AppSettings settings;
    settings.product_name = std::string(kProductName);
    settings.version = std::string(kVersion);
    settings.identifier = std::string(kIdentifier);
    // Packaging: the icons in their listed order; no publisher name and no rights notice.
    settings.package_icons.assign(kPackageIcons.begin(), kPackageIcons.end());
    // The window icon's sizes, scaled at build time; they refer to the constant pixels, nothing is copied.
    for (const IconPixels& size : kIconSizes)
        settings.window_icon_sizes.push_back(
            app::RgbaIcon{.rgba = size.rgba, .width = size.width, .height = size.height});
    // Application and build sections stay at their defaults: no declared windows, page prototypes not
    // frozen, the application protocol's root as the frontend.
    settings.plugins.emplace("updater", updater_section());
    return settings;
}

}  // namespace

app::ApplicationContext make_application_context(std::unique_ptr<app::AssetSet> assets, std::source_location where)
{
    app::AppSettings settings = make_settings();

    app::ProductInfo product{
        .name = std::string(kProductName),
        .version = parse_version_or_stop(kVersion, where),
        .authors = std::string(kAuthors),
        .description = std::string(kProductDescription),
        .package_name = std::string(kPackageName),
    };

    // The catalogue, then the command table with every grant's patterns compiled, then the empty scope
    // caches and check_app_commands; a pattern that does not compile stops here.
    access::CommandAccessTable access = build_command_access_table(kAccessConstants, where);

    return app::ApplicationContext{
        .settings = std::move(settings),
        .assets = std::move(assets),
        // Refers to the constant pixels; nothing is copied.
        .default_window_icon = app::RgbaIcon{.rgba = kIconRgba, .width = kIconWidth, .height = kIconHeight},
        .application_icon = std::nullopt,
        .product = std::move(product),
        .access = std::move(access),
        .plugin_page_scripts = std::nullopt,
    };
}

app::ApplicationContext context_thread_body(std::unique_ptr<app::AssetSet> assets, std::source_location where)
{
    return make_application_context(std::move(assets), where);
}

}  // namespace vildra::config
