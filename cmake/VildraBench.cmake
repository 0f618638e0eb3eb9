# vildra_add_benchmark(NAME name SOURCES ... LIBS ...): one Google Benchmark executable, run by `make bench`.
add_custom_target(run_benchmarks)
function(vildra_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  add_custom_target(run_${B_NAME} COMMAND ${B_NAME} --benchmark_counters_tabular=true
                    DEPENDS ${B_NAME} USES_TERMINAL)
  add_dependencies(run_benchmarks run_${B_NAME})
endfunction()
