// The opener's link script, as the build embedded it.
#include "platform/plugins/opener/link_script.hpp"

namespace vildra::opener {

std::string link_script() { return std::string(kLinkScript); }

}  // namespace vildra::opener
