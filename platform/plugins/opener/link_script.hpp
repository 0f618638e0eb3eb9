// The opener's page script: clicks on links meant for a new window go to open_url instead.
#pragma once

#include <string>
#include <string_view>

namespace vildra::opener {

// The script's whole text. On a click with the primary button, neither Meta nor Alt held, that the page
// has not prevented, on or inside a link (<a> or <area> with an href) whose target is "_blank" or
// clicked with Control or Shift held, and whose address is http:, https:, mailto: or tel:, it cancels
// the click and calls "plugin:opener|open_url" with {url: the link's address} through the bridge
// object. In a document without the bridge it does nothing at all.
std::string link_script();

// link_script.js, embedded when the program is built, with the bridge object's name put in.
extern const std::string_view kLinkScript;

}  // namespace vildra::opener
