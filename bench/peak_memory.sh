#!/usr/bin/env bash
# Peak resident memory of a whole `brindlecap --console --verify-only` process over a large
# genuine test file set, per million blocks. The set is synthesised cheaply: sparse files in
# which only each block's tag is written (on a tmpfs when root, else on the local disk).
#
#   bench/peak_memory.sh BUILD_DIR
#
# Environment: BENCH_DISK_DIR (scratch directory on the local disk when not root).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: bench/peak_memory.sh BUILD_DIR}
# shellcheck source=bench/common.sh
source "$here/common.sh"

large_blocks=1048576  # 64 GiB
small_blocks=16384    # 1 GiB, for the fixed cost of the process
logs=$build/bench-results/logs
mkdir -p "$logs"
bench_failures=0
what="peak RSS, verify-only of 1,048,576 blocks (64 GiB)"

brindlecap=$(find_built brindlecap) || { not_measured "$what" "no brindlecap in $build"; exit 1; }
measure=$(find_built brindlecap_bench_measure) || { not_measured "$what" "no brindlecap_bench_measure in $build"; exit 1; }
sparse_set=$(find_built brindlecap_bench_sparse_set) || { not_measured "$what" "no brindlecap_bench_sparse_set in $build"; exit 1; }

dir="" mounted=0
cleanup() {
  [[ -z $dir ]] && return
  if ((mounted)); then umount "$dir" && rmdir "$dir"; else rm -rf "$dir"; fi
}
trap cleanup EXIT

# The tags take one page per block: 4 GiB for the large set. The tmpfs announces more than the
# set's 64 GiB, though: the verification counts no block past the size of its filesystem.
if [[ $(id -u) -eq 0 ]]; then
  dir=$(mktemp -d /tmp/brindlecap-rss.XXXXXX)
  if mount -t tmpfs -o size=72G,mode=0700 brindlecap-rss "$dir"; then
    mounted=1
    where="sparse files on a tmpfs"
  fi
fi
if ((!mounted)); then
  [[ -n $dir ]] && rmdir "$dir"
  dir=$(mktemp -d "${BENCH_DISK_DIR:-$build}/brindlecap-rss.XXXXXX")
  where="sparse files on the local disk (no root for a tmpfs)"
fi

# Peak RSS in KiB of one verify-only run over a fresh set of $1 blocks; empty on failure.
peak_rss_kib() {
  local blocks=$1 log=$logs/peak-rss-$1.log result status rss
  rm -f "$dir"/testfile_*.dat
  "$sparse_set" "$dir" "$blocks" || return 1
  result=$("$measure" "$log" "$brindlecap" --console "$dir/testfile.dat" --verify-only) || return 1
  read -r _ _ _ rss status <<<"$result"
  if [[ $status != 0 ]] || ! grep -q "GENUINE" "$log"; then
    echo "  failed: verify-only of $blocks blocks (status $status; see $log)" >&2
    return 1
  fi
  echo "$rss"
}

echo "# memory: whole-process peak resident set (wait4 ru_maxrss)"
small=$(peak_rss_kib $small_blocks) || { not_measured "$what" "the run over $small_blocks blocks failed"; exit 1; }
large=$(peak_rss_kib $large_blocks) || { not_measured "$what" "the run over $large_blocks blocks failed"; exit 1; }
rm -f "$dir"/testfile_*.dat

# The floor: the same program doing nothing but print its version.
floor=$("$measure" /dev/null "$brindlecap" --version | awk '{ print $4 }')

large_mib=$(calc "$large / 1024")
per_million=$(calc "$large_mib / ($large_blocks / 1e6)")
growth=$(calc "($large - $small) / 1024 / (($large_blocks - $small_blocks) / 1e6)")
figure "$what" "$(fixed 1 "$large_mib") MiB, $(fixed 2 "$per_million") MiB per million blocks" \
  "$where; a run over $small_blocks blocks peaks at $(fixed 1 "$(calc "$small / 1024")") MiB, so the set adds $(fixed 2 "$growth") MiB per million blocks; brindlecap --version alone peaks at $(fixed 1 "$(calc "$floor / 1024")") MiB" \
  "<= 16 MiB" "$(verdict "$large_mib" "<=" 16)"
exit $((bench_failures > 0))
