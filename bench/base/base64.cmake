# Base64 decoding of 64 MiB of text, beside memcpy of the 48 MiB it decodes to.
vildra_add_benchmark(NAME bench_base64 SOURCES ${CMAKE_SOURCE_DIR}/bench/base/base64_decode.cpp LIBS vildra_base_base64)
