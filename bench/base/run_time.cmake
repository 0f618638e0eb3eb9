# The task run time: spawning and running many small tasks.
vildra_add_benchmark(NAME bench_run_time SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_time_spawn_bench.cpp
                     LIBS vildra_base_run_time)
