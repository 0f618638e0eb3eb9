// The defaults of the installation's seams: the temporary folder and the random source.
#include <chrono>
#include <span>

#include "platform/base/folders/folders.hpp"
#include "platform/base/posix/random_bytes.hpp"
#include "platform/plugins/updater/install/install_bundle.hpp"

namespace vildra::updater {

std::filesystem::path InstallSeams::default_temp_folder() { return folders::temp_folder(); }

std::function<std::uint32_t()> InstallSeams::system_random()
{
    return [] {
        std::uint32_t value = 0;
        if (!posix::fill_random(std::as_writable_bytes(std::span(&value, 1))))
            return value;
        // The names need not be secret: mkdir refuses a taken name and another is drawn. The clock
        // only keeps them varied should the system's source fail.
        return static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count() * 2654435761u);
    };
}

}  // namespace vildra::updater
