# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
JOBS       ?= $(shell nproc)
# CI turns warnings into errors.
WERROR     := $(if $(CI),ON,OFF)
CMAKE_ARGS ?=
# `make run` builds the application alone; every other target builds the tests too.
TESTS      ?= ON

.PHONY: all deps configure build test sanitize-test bench run format clean

all: build

deps:
	@tools/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVILDRA_WERROR=$(WERROR) -DVILDRA_TESTS=$(TESTS) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-test: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVILDRA_SANITIZE=ON -DVILDRA_WERROR=$(WERROR) $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) -LE e2e

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVILDRA_BENCHMARKS=ON $(CMAKE_ARGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	cmake --build $(BENCH_BUILD) --target run_benchmarks

# Starts the application; with no display it starts it under Xvfb on a display of its own and says so.
run: TESTS := OFF
run: build
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD)/src/vildra-desktop; \
	else \
	  echo "No display found: starting Vildra Desktop under Xvfb (xvfb-run)."; \
	  exec xvfb-run -a -s "-screen 0 1920x1080x24" $(BUILD)/src/vildra-desktop; \
	fi

# Formats every C and C++ file by .clang-format (the tests check it).
format: deps
	tools/format

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD)
