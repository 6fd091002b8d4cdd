#!/usr/bin/env bash
# What quick mode's spot checks cost on a device that never fails them: the write pass of a
# genuine target with --quick against without, in pairs, on the local disk. Prints the extra
# wall time as a share of the write time; the target is under 1 %.
#
#   bench/quick_share.sh BUILD_DIR     (BENCH_QUICK_DIR: the folder to test, default BUILD_DIR/quick;
#                                       BENCH_QUICK_GIB: the size, default 3; BENCH_QUICK_PAIRS: 4)
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: bench/quick_share.sh BUILD_DIR}
build=$(cd "$build" && pwd) || exit 1
# shellcheck source=bench/common.sh
source "$here/common.sh"

brindlecap=$(find_built brindlecap) || { not_measured "quick-mode share" "no brindlecap in $build"; exit 1; }
dir=${BENCH_QUICK_DIR:-$build/quick}
size_gib=${BENCH_QUICK_GIB:-3}
pairs=${BENCH_QUICK_PAIRS:-4}
mkdir -p "$dir"

# Wall seconds of one write pass; the files are removed by the run itself.
write_seconds() {
  local start end
  start=$(date +%s.%N)
  "$brindlecap" --console --skip-verify "$@" "$dir/t.dat" "${size_gib}G" >/dev/null 2>&1 || return 1
  end=$(date +%s.%N)
  calc "$end - $start"
}

shares=()
for ((i = 0; i < pairs; i++)); do
  # Alternate which side goes first, so that drift of the machine does not favour one.
  if ((i % 2 == 0)); then
    plain=$(write_seconds) && quick=$(write_seconds --quick) || { not_measured "quick-mode share" "a run failed"; exit 1; }
  else
    quick=$(write_seconds --quick) && plain=$(write_seconds) || { not_measured "quick-mode share" "a run failed"; exit 1; }
  fi
  shares+=("$(calc "($quick - $plain) / $plain * 100")")
done
read -r median low high <<<"$(median_range "${shares[@]}")"
figure "quick-mode spot checks" "$(fixed 2 "$median") % of the write time (range $(fixed 2 "$low") to $(fixed 2 "$high"))" \
  "write pass of ${size_gib} GiB on $dir with --quick against without, $pairs pairs in alternating order, wall time" \
  "< 1 %" "$(verdict "$median" "<=" 1)"
rm -rf "$dir"
