# The updater's whole download, verification and installation of a 100 MiB package from loopback,
# stage by stage, beside curl -o, minisign -V and tar xzf on the same package (they must be installed).
vildra_add_benchmark(NAME bench_updater
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/updater_bench.cpp
  LIBS vildra_plugin_updater vildra_updater_check vildra_updater_verify vildra_updater_archive vildra_updater_install)
