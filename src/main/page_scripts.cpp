// The application's two page scripts, embedded from src/scripts/ when the program is built.
#include "src/main/page_scripts.hpp"

namespace vildra::desktop {

namespace {

constexpr std::string_view kSiteUrlSlot = "@SITE_URL@";

// The body of a single-quoted JavaScript string holding `text`.
std::string single_quoted_body(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (text.substr(i, 3) == "\xe2\x80\xa8" || text.substr(i, 3) == "\xe2\x80\xa9") {
            // U+2028 and U+2029 end a line inside JavaScript source.
            out += text[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The text of a double-quoted HTML attribute value that reads back as `text`.
std::string attribute_body(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string retry_button_target(std::string_view address)
{
    // Innermost first: the onclick code's string, the attribute, then the script's markup string.
    return single_quoted_body(attribute_body(single_quoted_body(address)));
}

std::string retry_screen_script(std::string_view site_url)
{
    std::string script(RETRY_SCREEN_SCRIPT_TEMPLATE);
    const std::string target = retry_button_target(site_url);
    for (auto at = script.find(kSiteUrlSlot); at != std::string::npos;
         at = script.find(kSiteUrlSlot, at + target.size()))
        script.replace(at, kSiteUrlSlot.size(), target);
    return script;
}

}  // namespace vildra::desktop
