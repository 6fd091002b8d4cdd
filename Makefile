# Thin wrapper over the CMake presets: these are the commands people type. Each command first
# installs what its purpose needs (scripts/install-deps lists them), and nothing more.
.PHONY: all deps deps-build deps-run deps-test deps-bench deps-package deps-windows deps-check build run test asan-test \
        bench package package-test windows windows-test check check-format check-tidy install clean

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

all: build

deps:
	@./scripts/install-deps all

deps-build deps-run deps-test deps-bench deps-package deps-windows deps-check:
	@./scripts/install-deps $(@:deps-%=%)

build: deps-build
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The program alone: the test suite is not needed to run it.
run: deps-run deps-build
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target brindlecap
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

# The Debian package: build/package/brindlecap_<version>_<arch>.deb.
package: deps-package build
	rm -f build/package/*.deb
	cd build/release && cpack -B ../package

# Builds the package and checks it: its files, lintian, and the program run from it.
package-test: deps-test package
	./tests/package/install_deps_test.sh
	./tests/package/deb_package_test.sh build/package build/release/artifacts

# The console program for 64-bit Windows, cross-built with MinGW-w64: build/windows/brindlecap.exe.
windows: deps-windows
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS) --target brindlecap

# The Windows build's unit tests and console runs under Wine; the runs are compared with the
# Linux build's, which is built first.
windows-test: deps-windows build windows
	cmake --build --preset windows -j $(JOBS)
	ctest --preset windows -j $(JOBS)

# The source checks CI runs: formatting (clang-format) and a few bug-finding clang-tidy checks over
# src/, which need the release build's compile database.
check: check-format check-tidy

check-format: deps-check
	./scripts/check-format
	./scripts/check-layers

check-tidy: deps-check build
	JOBS=$(JOBS) ./scripts/check-tidy build/release

# PREFIX and DESTDIR as usual: make install PREFIX=/usr DESTDIR=/tmp/root. An existing build is
# only brought up to date, not configured again, so that `sudo make install` after `make build`
# leaves no file owned by root in the build folder.
install:
	@[ -f build/release/build.ninja ] || $(MAKE) build
	cmake --build build/release -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)" --strip

clean:
	rm -rf build
