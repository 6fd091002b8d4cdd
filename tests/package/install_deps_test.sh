#!/usr/bin/env bash
# Setting up to build or run installs no test tool: `make build` and `make run` ask
# scripts/install-deps for their purposes only, and those lists hold none of the packages
# that only the tests, the benchmarks or the packaging use.
set -uo pipefail
REPO=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

test_only=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils imagemagick ntfs-3g
           fuse3 libfuse3-dev f3 lintian desktop-file-utils appstream python3-jsonschema
           clang-format clang-tidy-19)

for target in build run; do
    # The commands make would run, from a clean tree (-B: as if nothing were built).
    commands=$(make -C "$REPO" -n -B "$target" ARGS=--version) || fail "make -n $target"
    purposes=$(grep -o 'install-deps [a-z ]*' <<<"$commands" | cut -d' ' -f2- | tr ' ' '\n' | sort -u | xargs)
    [[ -n $purposes ]] || fail "make $target does not run install-deps"
    for purpose in $purposes; do
        [[ $purpose == build || $purpose == run ]] || fail "make $target installs the packages of '$purpose'"
        packages=" $("$REPO/scripts/install-deps" --list "$purpose" | xargs) "
        for p in "${test_only[@]}"; do
            [[ $packages != *" $p "* ]] || fail "install-deps $purpose installs $p"
        done
    done
    echo "ok: make $target installs the purposes '$purposes', with no test-only package"
done

# Each wider purpose adds its own packages.
list() { "$REPO/scripts/install-deps" --list "$@" | xargs; }
[[ " $(list test) " == *" xvfb "* && " $(list test) " == *" libgtest-dev "* ]] || fail "test lacks its tools"
[[ " $(list bench) " == *" f3 "* ]] || fail "bench lacks f3"
[[ " $(list package) " == *" lintian "* ]] || fail "package lacks lintian"
[[ " $(list check) " == *" clang-tidy-19 "* ]] || fail "check lacks clang-tidy-19"
"$REPO/scripts/install-deps" --list nonsense >/dev/null 2>&1 && fail "an unknown purpose is accepted"
echo "PASS: install-deps installs per purpose"
