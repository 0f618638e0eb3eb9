// The embedded pages and files the application protocol serves, reached only through four operations.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vildra::app {

class AssetSet {
public:
    virtual ~AssetSet() = default;
    // Called once at start-up, after declared windows are created and before the start-up hook.
    virtual void prepare() = 0;
    // The decompressed content stored under `path`, or nothing.
    virtual std::optional<std::string> lookup(std::string_view path) const = 0;
    virtual std::vector<std::pair<std::string, std::string>> entries() const = 0;
    // The content-security hashes that apply to every page, then those recorded for `path`.
    virtual std::vector<std::string> page_hashes(std::string_view path) const = 0;
};

}  // namespace vildra::app
