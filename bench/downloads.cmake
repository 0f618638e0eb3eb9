# Benchmark of the save_download command's work on a 50 MB base64 text, and of its two parts.
vildra_add_benchmark(NAME bench_downloads
  SOURCES ${CMAKE_SOURCE_DIR}/bench/downloads_bench.cpp
  LIBS vildra-desktop-test_main)
