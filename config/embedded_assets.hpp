// The embedded asset set: pages and files the application protocol serves, with their content hashes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/app/asset_set.hpp"

namespace vildra::config {

// Three tables: content by path, the content-security hashes that apply to every page, and each page's
// own hashes. This application embeds nothing, so the set is only ever built empty; the operations
// still read the tables rather than answer "nothing" outright, so the set stays one coherent thing.
// Should content ever be embedded, it would be stored compressed and lookup() would decompress it.
class EmbeddedAssets final : public app::AssetSet {
public:
    using Content = std::map<std::string, std::string, std::less<>>;
    using PageHashes = std::map<std::string, std::vector<std::string>, std::less<>>;

    EmbeddedAssets() = default;

    void prepare() override;
    std::optional<std::string> lookup(std::string_view path) const override;
    std::vector<std::pair<std::string, std::string>> entries() const override;
    std::vector<std::string> page_hashes(std::string_view path) const override;

private:
    Content m_content;
    std::vector<std::string> m_global_hashes;
    PageHashes m_page_hashes;
};

// The asset set of this application: nothing embedded.
std::unique_ptr<app::AssetSet> make_empty_asset_set();

}  // namespace vildra::config
