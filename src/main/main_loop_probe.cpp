// A probe of the main loop's stalls: a timeout that notes every late run of its own.
#include "src/main/main_loop_probe.hpp"

#include <glib.h>

#include <cstdio>

namespace vildra::desktop {

namespace {

constexpr guint kPeriodMs = 10;
constexpr gint64 kNotedFromUs = 20'000;

struct Probe {
    std::FILE* file;
    gint64 last;
};

gboolean tick(gpointer data) noexcept
{
    auto* probe = static_cast<Probe*>(data);
    const gint64 now = g_get_monotonic_time();
    if (now - probe->last > kNotedFromUs) {
        // Written at once: the benchmark reads the file while the application runs.
        std::fprintf(probe->file, "%lld %lld\n", static_cast<long long>(now - probe->last),
                     static_cast<long long>(now));
        std::fflush(probe->file);
    }
    probe->last = now;
    return G_SOURCE_CONTINUE;
}

}  // namespace

void start_main_loop_probe(const char* path)
{
    std::FILE* file = std::fopen(path, "ae");
    if (!file)
        return;
    // High priority: it runs at the first turn of the loop after its time, before other work waiting.
    g_timeout_add_full(G_PRIORITY_HIGH, kPeriodMs, tick, new Probe{file, g_get_monotonic_time()}, [](gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        std::fclose(probe->file);
        delete probe;
    });
}

}  // namespace vildra::desktop
