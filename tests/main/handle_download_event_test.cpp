// The web view's own downloads: the name taken from the address, the destination set and held until the
// download ends, the download cancelled when no name is free, and the reveal of a finished download.
#include "src/main/handle_download_event.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/save_download.hpp"
#include "tests/main/download_test_support.hpp"

namespace vildra::desktop {
namespace {

using testing::entries;
using testing::read_file;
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
    const DownloadServices& services() const { return m_services; }

    // A download the web view has been told where to save, until the platform drops its hold.
    struct Requested {
        std::string destination = "/platform/default";
        std::shared_ptr<void> hold;
        bool accepted = false;
    };
    Requested request(std::string_view address)
    {
        Requested requested;
        const app::DownloadEvent event = app::DownloadRequested{parsed(address), requested.destination, requested.hold};
        requested.accepted = handle_download_event(event, services());
        return requested;
    }
    // The destination the callback sets for a download from `address` that ends at once, or "<cancelled>".
    std::string destination_for(std::string_view address)
    {
        const Requested requested = request(address);
        return requested.accepted ? requested.destination : "<cancelled>";
    }

    TempFolder m_home{testing::kDownloadFolderPrefix, testing::kOpenToAll};
    std::shared_ptr<std::vector<std::string>> m_revealed = std::make_shared<std::vector<std::string>>();
    DownloadServices m_services = recording_services(m_home.text(), m_revealed);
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
    const Requested requested = request("https://vildra.test/f.zip");
    EXPECT_FALSE(requested.accepted);
    EXPECT_EQ(requested.destination, "/platform/default");
    EXPECT_EQ(requested.hold, nullptr);
}

// The web view creates nothing at a destination for a while after it was given; both requests come
// within that while.
TEST_F(HandleDownloadEvent, NameStaysTakenUntilTheDownloadEnds)
{
    Requested first = request("https://vildra.test/one/report.csv");
    const Requested second = request("https://vildra.test/two/report.csv");
    const Requested third = request("https://vildra.test/three/report.csv?x=1");
    EXPECT_EQ(first.destination, downloads() + "/report.csv");
    EXPECT_EQ(second.destination, downloads() + "/report (2).csv");
    EXPECT_EQ(third.destination, downloads() + "/report (3).csv");
    EXPECT_NE(first.hold, nullptr);
    EXPECT_TRUE(entries(downloads()).empty());  // the names are held in memory, not on disk

    // The first download failed or was cancelled: the web view has left nothing there, and the name is
    // free again for the next one, while the others are still taken.
    first.hold.reset();
    EXPECT_EQ(destination_for("https://vildra.test/four/report.csv"), downloads() + "/report.csv");
    const Requested fifth = request("https://vildra.test/five/report.csv");
    EXPECT_EQ(fifth.destination, downloads() + "/report.csv");
    EXPECT_EQ(request("https://vildra.test/six/report.csv").destination, downloads() + "/report (4).csv");
}

TEST_F(HandleDownloadEvent, SaveDownloadPassesOverTheNameOfADownloadInFlight)
{
    const Requested in_flight = request("https://vildra.test/get/report.csv");
    ASSERT_EQ(in_flight.destination, downloads() + "/report.csv");
    auto saved = save_download("report.csv", "c2F2ZWQ=", services());
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_EQ(*saved, downloads() + "/report (2).csv");
    EXPECT_EQ(read_file(*saved), "saved");
    // And the other way round: a download after the save passes over both.
    EXPECT_EQ(request("https://vildra.test/again/report.csv").destination, downloads() + "/report (3).csv");
    EXPECT_EQ(entries(downloads()), std::vector<std::string>{"report (2).csv"});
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
