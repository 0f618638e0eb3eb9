// The updater plugin: reads the updater section when the application is built and hands out the
// Updater that checks for, downloads, verifies and installs a newer signed version.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/app/plugin.hpp"
#include "platform/base/environment/environment.hpp"
#include "platform/plugins/updater/check/updater.hpp"
#include "platform/plugins/updater/check/updater_error.hpp"
#include "platform/plugins/updater/check/updater_settings.hpp"
#include "platform/plugins/updater/http/http_client.hpp"

namespace vildra::updater {

// What the application may set; the defaults serve the running system.
struct UpdaterPluginOptions {
    UpdateTarget target;
    // The executable whose folder is the bundle; none means the running process's own.
    std::optional<std::filesystem::path> executable;
    // Where the proxy variables are read from.
    environment::Environment environment = environment::Environment::system();
};

class UpdaterPlugin final : public app::Plugin {
public:
    explicit UpdaterPlugin(UpdaterPluginOptions options = {}) : m_options(std::move(options)) { }

    std::string_view name() const override { return "updater"; }
    // Reads and checks the "updater" section; a refusal fails the application's build.
    [[nodiscard]] app::Result<void> initialize(const app::AppHandle& app, const nlohmann::json* options) override;

    // An updater for the running application: the settings read at initialisation, the product's
    // version as the current one, the bundle holding the executable. Fails with "Updater does not have
    // any endpoints set." without endpoints, and when there is no bundle.
    [[nodiscard]] std::expected<Updater, UpdaterError> updater(const app::AppHandle& app) const;

    // Downloads the update's package, verifies its signature with the update's key and installs it over
    // the bundle. The privileged replacement, when one is needed, runs on the main thread.
    [[nodiscard]] std::expected<void, UpdaterError> download_and_install(
        const app::AppHandle& app, const Update& update, const ChunkCallback& on_chunk,
        const std::function<void()>& on_finished) const;

    const std::optional<UpdaterSettings>& settings() const { return m_settings; }

private:
    // The options' executable, else the running process's own.
    [[nodiscard]] std::expected<std::filesystem::path, UpdaterError> executable() const;

    UpdaterPluginOptions m_options;
    std::optional<UpdaterSettings> m_settings;
};

}  // namespace vildra::updater
