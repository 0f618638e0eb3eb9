// Joins a folder and a name into a path, adding a separator only where one is missing.
#pragma once

#include <string>
#include <string_view>

namespace vildra::folders {

// `folder` + "/" + `name`, leaving out the "/" when `folder` is empty or already ends in one. Nothing
// else is normalised: "a//" + "b" is "a//b", and a `name` starting with "/" is kept as it is.
std::string join_path(std::string_view folder, std::string_view name);

}  // namespace vildra::folders
