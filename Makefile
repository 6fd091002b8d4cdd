# Thin wrapper over the CMake presets: these are the commands people type. Each command first
# installs what its purpose needs (scripts/install-deps lists them), and nothing more.
.PHONY: all deps deps-build deps-run deps-test deps-bench build run test asan-test bench clean

JOBS ?= $(shell nproc)

all: build

deps:
	@./scripts/install-deps all

deps-build deps-run deps-test deps-bench:
	@./scripts/install-deps $(@:deps-%=%)

build: deps-build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: deps-run build
	./build/release/brindlecap $(ARGS)

test: deps-test build
	ctest --preset release -j $(JOBS)

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: deps-test
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS) --target brindlecap_unit_tests
	ctest --preset asan -j $(JOBS)

bench: deps-bench
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	./bench/run-all build/bench

clean:
	rm -rf build
