// The updater plugin: checks the update endpoint, verifies and installs a newer signed version.
#pragma once

#include "platform/app/plugin.hpp"

namespace vildra::updater {

class UpdaterPlugin final : public app::Plugin {
public:
    std::string_view name() const override { return "updater"; }
};

}  // namespace vildra::updater
