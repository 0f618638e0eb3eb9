// Thread names as reports show them, and the text of system errors.
#include "platform/base/run_time/thread_name.hpp"

#include <cerrno>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/base/run_time/os_error.hpp"

namespace {

using namespace vildra::run_time;

// Sets `name_to_set` on a fresh thread and returns the name that thread then reads back. The
// setter runs only when the name is non-empty or a result pointer is given, so an empty name with
// no pointer leaves the thread unnamed. join() keeps `seen` and `set_result` alive until the
// thread has written them.
std::string name_seen_on_new_thread(const std::string& name_to_set, bool* set_result = nullptr)
{
    std::string seen;
    std::thread([&] {
        if (!name_to_set.empty() || set_result) {
            const bool ok = set_current_thread_name(name_to_set);
            if (set_result)
                *set_result = ok;
        }
        seen = current_thread_name();
    }).join();
    return seen;
}

TEST(ThreadName, MainThreadIsCalledMain)
{
    EXPECT_TRUE(is_main_thread());
    EXPECT_EQ(current_thread_name(), "main");
}

TEST(ThreadName, OtherThreadsShowTheirNameOrTheUnnamedPlaceholder)
{
    bool on_main = true;
    std::thread([&] { on_main = is_main_thread(); }).join();
    EXPECT_FALSE(on_main);
    // A thread that never set a name reads back "<unnamed>", while only the main thread reads
    // "main".
    EXPECT_EQ(name_seen_on_new_thread(""), "<unnamed>");
    EXPECT_EQ(name_seen_on_new_thread("ctx-builder"), "ctx-builder");
}

TEST(ThreadName, NamesAreCheckedBeforeTheyAreSet)
{
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"fifteen-bytes-x", true},
        {"sixteen-bytes-xx", false},
        {std::string("nul\0name", 8), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts opposite to the expected answer, so the check fails if the setter never writes
        // its result.
        bool ok = !c.accepted;
        // The limit lies between the first two cases: the 15-byte name is kept and the 16-byte one
        // is refused. An embedded NUL is refused as well.
        const std::string seen = name_seen_on_new_thread(c.name, &ok);
        EXPECT_EQ(ok, c.accepted);
        // A refused name leaves the thread with no name set, so it reads back as "<unnamed>".
        EXPECT_EQ(seen, c.accepted ? c.name : "<unnamed>");
    }
    bool ok = true;
    // Because a result pointer is passed, the empty name does reach the setter here, and it must
    // be refused.
    name_seen_on_new_thread("", &ok);
    EXPECT_FALSE(ok);
}

TEST(OsError, DescriptionIsTheSystemTextAndTheNumber)
{
    EXPECT_EQ(os_error_description(EAGAIN), "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(os_error_description(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(os_error_description(ENAMETOOLONG), "File name too long (os error 36)");
}

}  // namespace
