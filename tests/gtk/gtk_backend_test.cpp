// Tests of the GTK backend's main-thread queue: a posted job runs from the loop, never inside the call
// that posts it. No display is needed: the queue is the default main context's.
#include "platform/gtk/gtk_backend.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Dispatches what is ready in the default main context until `done` holds (or a generous bound).
template <typename Done>
void iterate_until(Done done)
{
    for (int round = 0; round < 10000 && !done(); ++round)
        g_main_context_iteration(nullptr, FALSE);
}

TEST(GtkBackendMainThreadQueue, PostedOnTheMainThreadRunsOnlyOnceTheLoopRuns)
{
    const auto backend = vildra::gtk::make_backend();
    bool ran = false;
    backend->post_to_main_thread([&ran] { ran = true; });
    EXPECT_FALSE(ran) << "the job ran inside post_to_main_thread";
    iterate_until([&] { return ran; });
    EXPECT_TRUE(ran);
}

TEST(GtkBackendMainThreadQueue, JobsRunInPostingOrderAndAJobPostedByAJobWaitsForTheNextTurn)
{
    const auto backend = vildra::gtk::make_backend();
    std::vector<std::string> order;
    backend->post_to_main_thread([&] {
        order.push_back("first");
        backend->post_to_main_thread([&] { order.push_back("posted by first"); });
        order.push_back("first ends");
    });
    backend->post_to_main_thread([&] { order.push_back("second"); });
    iterate_until([&] { return order.size() == 4; });
    EXPECT_EQ(order, (std::vector<std::string>{"first", "first ends", "second", "posted by first"}));
}

TEST(GtkBackendMainThreadQueue, PostedFromAnotherThreadRunsOnTheMainThread)
{
    const auto backend = vildra::gtk::make_backend();
    const std::thread::id main = std::this_thread::get_id();
    std::thread::id ran_on;
    bool ran = false;
    std::thread([&] {
        backend->post_to_main_thread([&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        });
    }).join();
    EXPECT_FALSE(ran);
    iterate_until([&] { return ran; });
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran_on, main);
}

}  // namespace
