// The updater plugin: settings at build time, then the check, download, verification and installation.
#include "platform/plugins/updater/updater_plugin.hpp"

#include <cstdint>
#include <span>

#include "platform/app/application.hpp"
#include "platform/plugins/updater/archive/extract_archive.hpp"
#include "platform/plugins/updater/check/bundle_path.hpp"
#include "platform/plugins/updater/check/download_package.hpp"
#include "platform/plugins/updater/install/install_bundle.hpp"
#include "platform/plugins/updater/verify/minisign.hpp"

namespace vildra::updater {

// The handle is not used here; settings come only from the "updater" section, and a refusal turns
// into a PluginInitialization error carrying the settings error's detail, leaving m_settings as it
// was.
app::Result<void> UpdaterPlugin::initialize(const app::AppHandle&, const nlohmann::json* options)
{
    auto settings = read_updater_settings(options);
    if (!settings)
        return app::make_error(app::ErrorCode::PluginInitialization, settings.error().detail);
    m_settings = std::move(*settings);
    return {};
}

std::expected<std::filesystem::path, UpdaterError> UpdaterPlugin::executable() const
{
    // An executable set in the options wins even when it is not the running process's own file.
    if (m_options.executable)
        return *m_options.executable;
    return current_executable();
}

std::expected<Updater, UpdaterError> UpdaterPlugin::updater(const app::AppHandle& app) const
{
    // Without a successful initialize this falls back to default settings, which then fail the
    // endpoint check below only if they hold no endpoints.
    const UpdaterSettings settings = m_settings.value_or(UpdaterSettings{});
    if (settings.endpoints.empty())
        return updater_error(UpdaterErrorCode::NoEndpoints, "Updater does not have any endpoints set.");
    auto executable = this->executable();
    if (!executable)
        return std::unexpected(executable.error());
    // The bundle is derived from the executable's path, so a bad override in the options surfaces
    // here as a bundle error.
    auto bundle = bundle_path_for(*executable);
    if (!bundle)
        return std::unexpected(bundle.error());
    return Updater(settings, app.context().product.version, std::move(*bundle), m_options.target,
                   m_options.environment);
}

std::expected<void, UpdaterError> UpdaterPlugin::download_and_install(const app::AppHandle& app, const Update& update,
                                                                      const ChunkCallback& on_chunk,
                                                                      const std::function<void()>& on_finished) const
{
    auto package = download_package(update, on_chunk, on_finished);
    if (!package)
        return std::unexpected(package.error());
    // A view over the downloaded bytes, not a copy; `package` lives until this function returns,
    // so verification, extraction and installation all read the same buffer.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package->data()), package->size());

    // The signature is checked before anything is extracted or installed, so an unsigned or
    // tampered package never reaches the disk layout.
    if (auto verified = verify_minisign(bytes, update.signature, update.pubkey); !verified)
        return updater_error(UpdaterErrorCode::Signature, verified.error().message);

    InstallSeams seams;
    seams.extract = [](std::span<const std::uint8_t> data,
                       const std::filesystem::path& destination) -> std::expected<void, std::string> {
        if (auto extracted = extract_bundle_archive(data, destination); !extracted)
            return std::unexpected(extracted.error().message);
        return {};
    };
    // The administrator prompt is started from the main thread; the main loop goes on turning while it
    // is open, and this worker waits for the command's end.
    const app::AppHandle handle = app;
    // The inner lambda holds `handle` by reference, which stays valid because run_pkexec_shell
    // hands `start` over and waits for the outcome before this lambda returns.
    seams.run_privileged = [handle](const std::string& command) -> std::expected<void, std::string> {
        // The last argument picks the path: on the main thread run_pkexec_shell turns the loop
        // itself, otherwise it posts the start there and blocks this thread on the result.
        return run_pkexec_shell(
            command, [&handle](std::function<void()> start) { handle.run_on_main_thread(std::move(start)); },
            handle.on_main_thread());
    };
    // The new bundle must start from where the running executable started, and hold the marker.
    auto executable = this->executable();
    if (!executable)
        return std::unexpected(executable.error());
    // For example, a bundle at /opt/app and an executable at /opt/app/bin/app give bin/app, the
    // path the installed bundle must hold.
    const BundleLayout layout{.executable = executable->lexically_relative(update.bundle_path),
                              .marker = std::string(kBundleMarker)};
    // Extraction and privileged replacement happen inside install_bundle through the two seams set
    // above; its error text is passed on under the Install code.
    if (auto installed = install_bundle(bytes, update.bundle_path, layout, seams); !installed)
        return updater_error(UpdaterErrorCode::Install, installed.error().message);
    return {};
}

}  // namespace vildra::updater
