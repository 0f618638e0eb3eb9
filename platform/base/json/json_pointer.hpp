// JSON pointers (RFC 6901) of object members, as the strict reader reports repeated keys.
#pragma once

#include <string>
#include <string_view>

namespace vildra::json {

// The pointer of member `key` inside the value at pointer `parent` ("" for the top): "~" and "/" in
// the key are written "~0" and "~1".
std::string member_pointer(std::string_view parent, std::string_view key);

}  // namespace vildra::json
