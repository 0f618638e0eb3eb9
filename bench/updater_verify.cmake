# Benchmarks of the updater's signature check and bundle-archive unpacking.
vildra_add_benchmark(NAME bench_updater_verify
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_verify_bench.cpp
  LIBS vildra_updater_verify vildra_updater_archive PkgConfig::VILDRA_SODIUM PkgConfig::VILDRA_LIBARCHIVE)
