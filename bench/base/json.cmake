# The strict JSON reader against nlohmann/json's own parser, on a window-state file and a large document.
vildra_add_benchmark(NAME bench_json SOURCES ${CMAKE_CURRENT_LIST_DIR}/parse_strict_bench.cpp LIBS vildra_base_json)
