// The URL opener plugin: opens addresses with the default handler.
#pragma once

#include "platform/app/plugin.hpp"

namespace vildra::opener {

class OpenerPlugin final : public app::Plugin {
public:
    std::string_view name() const override { return "opener"; }
};

}  // namespace vildra::opener
