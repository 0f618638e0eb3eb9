// Joins a folder and a name into a path, adding a separator only where one is missing.
#include "platform/base/folders/join_path.hpp"

namespace vildra::folders {

std::string join_path(std::string_view folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (!folder.empty() && !folder.ends_with('/'))
        path += '/';
    path += name;
    return path;
}

}  // namespace vildra::folders
