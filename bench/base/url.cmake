# bench_url: the basic URL parser on typical addresses.
vildra_add_benchmark(NAME bench_url SOURCES ${CMAKE_SOURCE_DIR}/bench/base/url_parse.cpp LIBS vildra_base_url)
