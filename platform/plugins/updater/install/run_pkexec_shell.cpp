// Runs a shell command with administrator rights through polkit's pkexec, waited for by the main loop.
#include <glib.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "platform/plugins/updater/install/install_bundle.hpp"
#include "platform/plugins/updater/install/run_command.hpp"

namespace vildra::updater {

namespace {

PrivilegedOutcome outcome_of(int wait_status)
{
    auto status = exit_status_of("pkexec", wait_status);
    if (!status)
        return std::unexpected(status.error());
    if (*status == 0)
        return {};
    if (*status == 126)
        return std::unexpected(std::string("the administrator prompt was dismissed (status 126)"));
    if (*status == 127)
        return std::unexpected(std::string("administrator rights were not granted (status 127)"));
    return std::unexpected("the privileged command failed with status " + std::to_string(*status));
}

// The closure the child watch carries until it has fired.
struct ChildWatch {
    std::function<void(PrivilegedOutcome)> on_end;
};

extern "C" void on_child_ended(GPid pid, gint wait_status, gpointer data) noexcept
{
    g_spawn_close_pid(pid);
    try {
        static_cast<ChildWatch*>(data)->on_end(outcome_of(wait_status));
    } catch (...) {
        // The waiting side then never hears back; nothing may leave a GLib callback.
    }
}

extern "C" void free_child_watch(gpointer data) noexcept { delete static_cast<ChildWatch*>(data); }

}  // namespace

void start_pkexec_shell(const std::string& command, std::function<void(PrivilegedOutcome)> on_end)
{
    // The command travels as one argument vector element straight to /bin/sh, so it is quoted once,
    // for that shell, and needs no further escaping on the way.
    auto pid = start_program({"pkexec", "/bin/sh", "-c", command});
    if (!pid) {
        on_end(std::unexpected(pid.error()));
        return;
    }
    auto watch = std::make_unique<ChildWatch>(ChildWatch{std::move(on_end)});
    g_child_watch_add_full(G_PRIORITY_DEFAULT, *pid, on_child_ended, watch.release(), free_child_watch);
}

PrivilegedOutcome run_pkexec_shell(const std::string& command,
                                   const std::function<void(std::function<void()>)>& on_main_thread,
                                   bool caller_is_main_thread)
{
    auto ended = std::make_shared<std::promise<PrivilegedOutcome>>();
    auto outcome = ended->get_future();
    auto start = [command, ended] {
        start_pkexec_shell(command, [ended](PrivilegedOutcome result) { ended->set_value(std::move(result)); });
    };
    if (caller_is_main_thread) {
        // The loop this thread runs must go on turning for the end to be reported at all.
        start();
        while (outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            g_main_context_iteration(nullptr, TRUE);
    } else {
        on_main_thread(start);
    }
    return outcome.get();
}

}  // namespace vildra::updater
