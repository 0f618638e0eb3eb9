# Benchmarks of the updater's signature check and bundle-archive unpacking.
pkg_check_modules(VILDRA_BENCH_SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(VILDRA_BENCH_LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
vildra_add_benchmark(NAME bench_updater_verify
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_verify_bench.cpp
  LIBS vildra_updater_verify vildra_updater_archive PkgConfig::VILDRA_BENCH_SODIUM PkgConfig::VILDRA_BENCH_LIBARCHIVE)
