// The embedded asset set's four operations over its tables.
#include "config/embedded_assets.hpp"

namespace vildra::config {

// Nothing to prepare: the tables are complete as constructed, so this call leaves the set as it
// was.
void EmbeddedAssets::prepare() { }

std::optional<std::string> EmbeddedAssets::lookup(std::string_view path) const
{
    const auto found = m_content.find(path);
    if (found == m_content.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::pair<std::string, std::string>> EmbeddedAssets::entries() const
{
    // Each pair is copied out in the map's order, the byte order of the paths.
    return {m_content.begin(), m_content.end()};
}

std::vector<std::string> EmbeddedAssets::page_hashes(std::string_view path) const
{
    // The global hashes come first, then the page's own; with two global hashes and one for the
    // page, three are returned, and an unknown path gets only the two.
    std::vector<std::string> hashes = m_global_hashes;
    if (const auto found = m_page_hashes.find(path); found != m_page_hashes.end())
        hashes.insert(hashes.end(), found->second.begin(), found->second.end());
    return hashes;
}

std::unique_ptr<app::AssetSet> make_empty_asset_set() { return std::make_unique<EmbeddedAssets>(); }

}  // namespace vildra::config
