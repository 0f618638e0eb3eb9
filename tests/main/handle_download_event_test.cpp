// The web view's own downloads: the name taken from the address, the destination set, the download
// cancelled when no name is free, and the reveal of a finished download.
#include "src/main/handle_download_event.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/main/download_test_support.hpp"

namespace vildra::desktop {
namespace {

using testing::recording_services;
using testing::TempFolder;
using testing::write_file;

url::Url parsed(std::string_view address)
{
    auto url = url::Url::parse(address);
    EXPECT_TRUE(url.has_value()) << address;
    return url.value_or(url::Url{});
}

TEST(DownloadNameFromAddress, LastPathPieceAsWritten)
{
    struct Case {
        std::string_view address, name;
    };
    constexpr Case cases[] = {
        {"https://vildra.test/get/report.pdf?token=1#top", "report.pdf"},
        {"https://vildra.test/get/report%20v2.pdf", "report%20v2.pdf"},
        {"https://vildra.test/get/my file.zip", "my%20file.zip"},
        {"https://vildra.test/dir/", "vildra-download"},
        {"https://vildra.test/", "vildra-download"},
        {"https://vildra.test", "vildra-download"},
        {"https://vildra.test?x=/y.pdf", "vildra-download"},
        {"https://vildra.test/a/b/../c.txt", "c.txt"},
        {"https://vildra.test/%2E%2E/x%2Fy", "x%2Fy"},
        {"blob:https://vildra.test/5d0c1f0e-3a6b-4c1e-9d1a-2f6d3c4b5a69", "vildra-download"},
        {"data:application/pdf;base64,JVBERi0=", "vildra-download"},
        {"data:text/plain,a/b.txt", "vildra-download"},
        {"file:///home/u/notes.txt", "notes.txt"},
        {"foo://host", "vildra-download"},
        {"foo://host/x.bin", "x.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(download_name_from_address(parsed(c.address)), c.name);
    }
}

class HandleDownloadEvent : public ::testing::Test {
protected:
    HandleDownloadEvent() { std::filesystem::create_directory(downloads()); }
    std::string downloads() const { return m_home / "Downloads"; }
    DownloadServices services() const { return recording_services(m_home.path(), m_revealed); }

    // The destination the callback sets for a download from `address`, or "<cancelled>".
    std::string destination_for(std::string_view address)
    {
        std::string destination = "/platform/default";
        const app::DownloadEvent event = app::DownloadRequested{parsed(address), destination};
        return handle_download_event(event, services()) ? destination : "<cancelled>";
    }

    TempFolder m_home;
    std::shared_ptr<std::vector<std::string>> m_revealed = std::make_shared<std::vector<std::string>>();
};

TEST_F(HandleDownloadEvent, RequestGetsTheFreePathInTheDownloadsFolder)
{
    EXPECT_EQ(destination_for("https://vildra.test/get/report.pdf?token=1"), downloads() + "/report.pdf");
    write_file(downloads() + "/report.pdf");
    EXPECT_EQ(destination_for("https://vildra.test/get/report.pdf"), downloads() + "/report (2).pdf");
    EXPECT_EQ(destination_for("https://vildra.test/dir/"), downloads() + "/vildra-download");
    write_file(downloads() + "/vildra-download");
    EXPECT_EQ(destination_for("data:,hello"), downloads() + "/vildra-download (2)");
    EXPECT_EQ(destination_for("https://vildra.test/my%20file.zip"), downloads() + "/my%20file.zip");
    // Nothing is created, and nothing is shown before the download ends.
    EXPECT_EQ(testing::entries(downloads()), (std::vector<std::string>{"report.pdf", "vildra-download"}));
    EXPECT_TRUE(m_revealed->empty());
}

TEST_F(HandleDownloadEvent, RequestIsCancelledWhenEveryNameIsTaken)
{
    write_file(downloads() + "/f.zip");
    for (int n = 2; n <= 999; ++n)
        write_file(downloads() + "/f (" + std::to_string(n) + ").zip");
    std::string destination = "/platform/default";
    const app::DownloadEvent event = app::DownloadRequested{parsed("https://vildra.test/f.zip"), destination};
    EXPECT_FALSE(handle_download_event(event, services()));
    EXPECT_EQ(destination, "/platform/default");
}

TEST_F(HandleDownloadEvent, OnlyASuccessfulEndWithAPathIsShown)
{
    const auto address = parsed("https://vildra.test/get/a.zip");
    struct Case {
        const char* what;
        std::optional<std::string> path;
        bool success;
        bool shown;
    };
    const Case cases[] = {
        {"finished with a path", downloads() + "/a.zip", true, true},
        {"failed with a path", downloads() + "/b.zip", false, false},
        {"finished without a path", std::nullopt, true, false},
        {"failed without a path", std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_revealed->clear();
        const app::DownloadEvent event = app::DownloadEnded{address, c.path, c.success};
        EXPECT_TRUE(handle_download_event(event, services()));
        EXPECT_EQ(*m_revealed, c.shown ? std::vector<std::string>{*c.path} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace vildra::desktop
