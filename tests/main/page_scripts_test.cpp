// The embedded page scripts: the same text as the .js files of the tree, with the bridge object's name
// and the site address put into their slots, escaped for where they stand.
#include "src/main/page_scripts.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "config/build_settings.hpp"
#include "platform/ipc/bridge_name.hpp"

namespace vildra::desktop {
namespace {

std::string source_file(const std::string& relative)
{
    std::ifstream input(std::string(VILDRA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(input.good()) << relative;
    std::ostringstream content;
    content << input.rdbuf();
    return content.str();
}

std::string replaced(std::string text, std::string_view slot, std::string_view value)
{
    for (auto at = text.find(slot); at != std::string::npos; at = text.find(slot, at + value.size()))
        text.replace(at, slot.size(), value);
    return text;
}

std::size_t count(std::string_view text, std::string_view part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST(PageScripts, RetryScreenIsTheFileWithItsSlotOpen)
{
    const std::string file = source_file("src/scripts/retry_screen.js");
    EXPECT_EQ(RETRY_SCREEN_SCRIPT_TEMPLATE, file);
    EXPECT_EQ(count(file, "@SITE_URL@"), 1U);
    // The texts outside ASCII survive the embedding byte for byte.
    EXPECT_NE(file.find("无法连接到 Vildra"), std::string::npos);
    EXPECT_NE(file.find("请检查网络连接后重试。"), std::string::npos);
}

TEST(PageScripts, DownloadCaptureIsTheFileWithTheBridgeNameAsAStringLiteral)
{
    const std::string file = source_file("src/scripts/download_capture.js");
    ASSERT_EQ(count(file, "@BRIDGE_OBJECT_NAME@"), 1U);
    const std::string literal = "\"" + std::string(ipc::kBridgeObjectName) + "\"";
    EXPECT_EQ(DOWNLOAD_CAPTURE_SCRIPT, replaced(file, "@BRIDGE_OBJECT_NAME@", literal));
    EXPECT_NE(DOWNLOAD_CAPTURE_SCRIPT.find("window[" + literal + "]"), std::string_view::npos);
}

TEST(PageScripts, RetryButtonTargetIsEscapedForEachLayer)
{
    struct Case {
        std::string_view address, slot;
    };
    // Innermost the onclick code's single-quoted string, then the double-quoted attribute (entities), then
    // the single-quoted markup string of the script (its backslashes and quotes escaped once more).
    constexpr Case cases[] = {
        {"https://vildra.ai/", "https://vildra.ai/"},
        {"https://vildra.test/", "https://vildra.test/"},
        {"https://x.test/it's", "https://x.test/it\\\\\\'s"},
        {"https://x.test/\"q\"", "https://x.test/&quot;q&quot;"},
        {"https://x.test/?a=1&b=2", "https://x.test/?a=1&amp;b=2"},
        {"https://x.test/back\\slash", "https://x.test/back\\\\\\\\slash"},
        {"https://x.test/\nline", "https://x.test/\\\\nline"},
        {"https://x.test/\xe2\x80\xa8", "https://x.test/\\\\u2028"},
        {"https://x.test/\xe2\x80\xa9", "https://x.test/\\\\u2029"},
        {"https://x.test/caf\xc3\xa9", "https://x.test/caf\xc3\xa9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(retry_button_target(c.address), c.slot);
    }
}

TEST(PageScripts, RetryScreenCarriesTheSiteAddressInItsButton)
{
    const std::string script = retry_screen_script(config::SITE_URL);
    EXPECT_EQ(script.find("@SITE_URL@"), std::string::npos);
    const std::string button =
        "'<button onclick=\"location.href=\\'" + std::string(config::SITE_URL) + "\\'\">Retry \\u00b7 重试</button>'";
    EXPECT_NE(script.find(button), std::string::npos) << script;
    EXPECT_EQ(script, replaced(std::string(RETRY_SCREEN_SCRIPT_TEMPLATE), "@SITE_URL@", config::SITE_URL));
}

}  // namespace
}  // namespace vildra::desktop
