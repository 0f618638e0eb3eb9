# The URL opener: one refused open_url call, from the command to its answer.
vildra_add_benchmark(NAME bench_opener SOURCES ${CMAKE_CURRENT_LIST_DIR}/opener_open_url_bench.cpp
                     LIBS vildra_plugin_opener vildra_config_test)
