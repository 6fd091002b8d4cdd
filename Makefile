# Thin wrapper over the CMake presets: these are the commands people type.
.PHONY: all deps build run test asan-test bench clean

JOBS ?= $(shell nproc)

all: build

deps:
	@./scripts/install-deps

build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build
	./build/release/brindlecap $(ARGS)

test: build
	ctest --preset release -j $(JOBS)

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target brindlecap_unit_tests
	ctest --preset asan -j $(JOBS)

bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	./bench/run-all build/bench

clean:
	rm -rf build
