# Benchmarks of platform/access and the context's permission data, against the test settings.
vildra_add_benchmark(NAME bench_access
  SOURCES ${CMAKE_SOURCE_DIR}/bench/access_bench.cpp
  LIBS vildra_config_test vildra_access)
