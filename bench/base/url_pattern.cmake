# Benchmark of platform/base/url_pattern: the remote-origin check of page-to-native commands.
vildra_add_benchmark(NAME bench_url_pattern
  SOURCES ${CMAKE_SOURCE_DIR}/bench/base/origin_match.cpp
  LIBS vildra_base_url_pattern)
