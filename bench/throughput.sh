#!/usr/bin/env bash
# End-to-end throughput: brindlecap against dd and f3 on the same target, in one session,
# alternating the two sides of each comparison (A B, then B A, ...) and reporting the median
# ratio of the pairs with its range. Targets: a tmpfs mounted here (CPU-bound; needs root) and a
# directory on the local disk.
#
#   bench/throughput.sh BUILD_DIR
#
# Environment: BENCH_REPEATS (pairs per comparison, default 6: as many pairs with brindlecap
# first as with its peer first), BENCH_DISK_DIR (scratch directory on the local disk, default
# BUILD_DIR/bench-scratch).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: bench/throughput.sh BUILD_DIR}
# shellcheck source=bench/common.sh
source "$here/common.sh"

repeats=${BENCH_REPEATS:-6}
size_gib=2
logs=$build/bench-results/logs
mkdir -p "$logs"
# One line per measured run: name, wall s, user s, system s, peak RSS KiB, exit status.
runs=$build/bench-results/throughput-runs.tsv
: >"$runs"
bench_failures=0

brindlecap=$(find_built brindlecap) || { not_measured "end-to-end throughput" "no brindlecap in $build"; exit 1; }
measure=$(find_built brindlecap_bench_measure) || { not_measured "end-to-end throughput" "no brindlecap_bench_measure in $build"; exit 1; }
evict=$(find_built brindlecap_bench_evict) || { not_measured "end-to-end throughput" "no brindlecap_bench_evict in $build"; exit 1; }
have_f3=1
command -v f3write >/dev/null && command -v f3read >/dev/null || have_f3=0

# Runs a command under the measuring helper. Sets m_wall, m_cpu (user + system seconds);
# fails when the command fails or its log lacks the text that marks success.
run_measured() {
  local name=$1 log=$logs/$1.log success=$2 result status user sys
  shift 2
  result=$("$measure" "$log" "$@") || return 1
  read -r m_wall user sys _ status <<<"$result"
  printf '%s\t%s\n' "$name" "$result" >>"$runs"
  m_cpu=$(calc "$user + $sys")
  if [[ $status != 0 ]] || { [[ -n $success ]] && ! grep -q -- "$success" "$log"; }; then
    echo "  failed: $* (status $status; see $log)" >&2
    return 1
  fi
}

# Both sides start alike: nothing of the other side in memory (kept files evicted, the rest
# deleted), nothing dirty, and memory just used. On this kind of VM a page freed a few seconds
# ago has gone back to the host and costs a host fault to touch again (about 1 s per GiB);
# without the priming that cost lands on whichever side happens to follow an idle moment.
settle() {
  local dir=$1
  rm -rf "$dir"/x* "$dir/f3"/*.h2w
  local kept=("$dir"/t_*.dat)
  [[ -e ${kept[0]} ]] && "$evict" "${kept[@]}"
  dd if=/dev/zero of="$dir/prime" bs=1M count=$((size_gib * 1024 + 256)) status=none
  rm -f "$dir/prime"
  sync
}

# Prints the figure of one comparison from the walls of its pairs.
#   report_ratio WHAT TARGET_LABEL A_NAME B_NAME LIMIT "a walls" "b walls" [extra how-text]
report_ratio() {
  local what=$1 label=$2 a_name=$3 b_name=$4 limit=$5 extra=${8:-}
  local -a a b ratios=()
  read -ra a <<<"$6"
  read -ra b <<<"$7"
  if ((${#a[@]} == 0)); then
    not_measured "$what, $label" "every run failed; logs in $logs"
    return
  fi
  local i
  for ((i = 0; i < ${#a[@]}; ++i)); do ratios+=("$(calc "${a[i]} / ${b[i]}")"); done
  local med lo hi a_med b_med
  read -r med lo hi <<<"$(median_range "${ratios[@]}")"
  read -r a_med _ _ <<<"$(median_range "${a[@]}")"
  read -r b_med _ _ <<<"$(median_range "${b[@]}")"
  local how
  how="median of ${#a[@]} alternating pairs, range $(fixed 2 "$lo")-$(fixed 2 "$hi"); $a_name $(fixed 2 "$a_med") s, $b_name $(fixed 2 "$b_med") s${extra}"
  if [[ -n $limit ]]; then
    figure "$what, $label" "$(fixed 2 "$med") x $b_name" "$how" "<= $limit x" "$(verdict "$med" "<=" "$limit")"
  else
    figure "$what, $label" "$(fixed 2 "$med") x $b_name" "$how"
  fi
}

# CPU seconds per GiB of brindlecap, beside its peer's, with the target.
#   report_cpu WHAT TARGET_LABEL LIMIT HOW PEER "brindlecap values" "peer values"
report_cpu() {
  local what=$1 label=$2 limit=$3 how=$4 peer=$5
  local -a a b
  read -ra a <<<"$6"
  read -ra b <<<"$7"
  ((${#a[@]} == 0)) && { not_measured "$what, $label" "every run failed"; return; }
  local med lo hi peer_med
  read -r med lo hi <<<"$(median_range "${a[@]}")"
  read -r peer_med _ _ <<<"$(median_range "${b[@]}")"
  figure "$what, $label" "$(fixed 3 "$med") s/GiB" \
    "user + system CPU of $how over $size_gib GiB, median of ${#a[@]}, range $(fixed 3 "$lo")-$(fixed 3 "$hi"); $peer: $(fixed 3 "$peer_med") s/GiB" \
    "<= $limit s" "$(verdict "$med" "<=" "$limit")"
}

write_orders=("a b c" "b c a" "c a b" "a c b" "c b a" "b a c")

# All comparisons on one target directory. $3..$5: the ratio limits for write, verify and
# whole test on this target (empty: no target).
bench_target() {
  local label=$1 dir=$2 write_limit=$3 verify_limit=$4 whole_limit=$5
  local tag=${label// /-} base=$dir/t.dat i first
  local -a set=("$dir/t_1.dat" "$dir/t_2.dat")
  local -a w_a=() w_b=() w_c=() v_a=() v_b=() v_a_nopause=() t_a=() t_b=()
  local -a w_cpu=() w_peer_cpu=() v_cpu=() v_peer_cpu=()
  mkdir -p "$dir/f3"
  rm -f "$dir"/t_*.dat
  for ((i = 1; i <= repeats; ++i)); do
    first=$((i % 2))  # 1: brindlecap first in this pair, 0: the peer first
    local wa="" wb="" wc="" ca="" cb=""
    # Write pass: the set it writes is kept for the verification below. The third side is dd
    # flushing each 1 GiB file as brindlecap does; the six pairs take the six orders of the three.
    for side in ${write_orders[(i - 1) % 6]}; do
      settle "$dir"
      case $side in
        a)
          rm -f "$dir"/t_*.dat
          run_measured "$tag-write-brindlecap-$i" "Write phase completed" \
            "$brindlecap" --console "$base" "${size_gib}G" --skip-verify --keep-files && { wa=$m_wall; ca=$m_cpu; }
          ;;
        b)
          run_measured "$tag-write-dd-$i" "" dd if=/dev/zero of="$dir/x" bs=1M count=$((size_gib * 1024)) conv=fdatasync \
            && { wb=$m_wall; cb=$m_cpu; }
          ;;
        c)
          run_measured "$tag-write-dd-per-file-$i" "" sh -c \
            'k=1; while [ $k -le "$1" ]; do dd if=/dev/zero of="$2/x$k" bs=1M count=1024 conv=fdatasync || exit; k=$((k + 1)); done' \
            sh "$size_gib" "$dir" && wc=$m_wall
          ;;
      esac
      rm -f "$dir"/x*
    done
    if [[ -n $wa && -n $wb && -n $wc ]]; then
      w_a+=("$wa"); w_b+=("$wb"); w_c+=("$wc")
      w_cpu+=("$(calc "$ca / $size_gib")"); w_peer_cpu+=("$(calc "$cb / $size_gib")")
    fi
    [[ -e ${set[1]} ]] || { echo "  no test files to verify in pair $i" >&2; continue; }

    # Verification of that set, from the device: evicted before each side.
    local va="" vb="" cv="" cw=""
    for side in $([[ $first == 1 ]] && echo "a b" || echo "b a"); do
      settle "$dir"
      if [[ $side == a ]]; then
        run_measured "$tag-verify-brindlecap-$i" "GENUINE" \
          "$brindlecap" --console "$base" --verify-only && { va=$m_wall; cv=$m_cpu; }
      else
        run_measured "$tag-verify-dd-$i" "" sh -c 'for f; do dd if="$f" of=/dev/null bs=64K || exit; done' sh "${set[@]}" && { vb=$m_wall; cw=$m_cpu; }
      fi
    done
    if [[ -n $va && -n $vb ]]; then
      v_a+=("$va"); v_b+=("$vb")
      v_cpu+=("$(calc "$cv / $size_gib")"); v_peer_cpu+=("$(calc "$cw / $size_gib")")
      v_a_nopause+=("$(calc "$va - 0.5")")
    fi
    rm -f "$dir"/t_*.dat

    # Whole test: write, verify, clean up, against f3write then f3read (and removing its files).
    ((have_f3)) || continue
    local ta="" tb=""
    for side in $([[ $first == 1 ]] && echo "a b" || echo "b a"); do
      settle "$dir"
      if [[ $side == a ]]; then
        run_measured "$tag-whole-brindlecap-$i" "Test completed successfully" \
          "$brindlecap" --console "$base" "${size_gib}G" && ta=$m_wall
      else
        run_measured "$tag-whole-f3-$i" "" sh -c 'f3write --end-at="$2" "$1" && f3read --end-at="$2" "$1" && rm -f "$1"/*.h2w' \
          sh "$dir/f3" "$size_gib" && tb=$m_wall
      fi
    done
    if [[ -n $ta && -n $tb ]]; then t_a+=("$ta"); t_b+=("$tb"); fi
  done
  settle "$dir"
  rm -f "$dir"/t_*.dat

  local per_file=""
  if ((${#w_a[@]} > 0)); then
    local -a r=()
    for ((i = 0; i < ${#w_a[@]}; ++i)); do r+=("$(calc "${w_a[i]} / ${w_c[i]}")"); done
    local lo hi
    read -r per_file lo hi <<<"$(median_range "${r[@]}")"
    per_file="; against dd writing $size_gib files of 1 GiB, each with conv=fdatasync as brindlecap flushes each file: $(fixed 2 "$per_file") x, range $(fixed 2 "$lo")-$(fixed 2 "$hi")"
  fi
  report_ratio "write pass" "$label" "brindlecap" "dd conv=fdatasync" "$write_limit" "${w_a[*]}" "${w_b[*]}" "$per_file"
  local nopause=""
  if ((${#v_a[@]} > 0)); then
    local -a r=()
    for ((i = 0; i < ${#v_a[@]}; ++i)); do r+=("$(calc "${v_a_nopause[i]} / ${v_b[i]}")"); done
    read -r nopause _ _ <<<"$(median_range "${r[@]}")"
    nopause="; brindlecap's time includes the 0.5 s pause of its cache step: $(fixed 2 "$nopause") x without it"
  fi
  report_ratio "verification" "$label" "brindlecap --verify-only" "dd bs=64K after eviction" "$verify_limit" "${v_a[*]}" "${v_b[*]}" "$nopause"
  if ((have_f3)); then
    report_ratio "whole test" "$label" "brindlecap" "f3write + f3read" "$whole_limit" "${t_a[*]}" "${t_b[*]}"
  else
    not_measured "whole test, $label" "f3write and f3read not installed (Debian package f3)"
  fi
  report_cpu "CPU per GiB writing" "$label" 0.45 "brindlecap --skip-verify --keep-files" "dd conv=fdatasync" "${w_cpu[*]}" "${w_peer_cpu[*]}"
  report_cpu "CPU per GiB verifying" "$label" 0.25 "brindlecap --verify-only" "dd bs=64K" "${v_cpu[*]}" "${v_peer_cpu[*]}"
}

tmpfs_dir=""
cleanup() {
  if [[ -n $tmpfs_dir ]]; then
    umount "$tmpfs_dir" 2>/dev/null && rmdir "$tmpfs_dir"
  fi
}
trap cleanup EXIT

echo "# end-to-end: $size_gib GiB per run, $repeats alternating pairs per comparison; before each run the other side's files are evicted or deleted and $((size_gib * 1024 + 256)) MiB of page cache is filled and freed"
if [[ $(id -u) -ne 0 ]]; then
  echo "tmpfs target: skipped (mounting a tmpfs needs root)"
else
  tmpfs_dir=$(mktemp -d /tmp/brindlecap-bench.XXXXXX)
  if mount -t tmpfs -o size=$((3 * size_gib))G,mode=0700 brindlecap-bench "$tmpfs_dir"; then
    bench_target "tmpfs" "$tmpfs_dir" "" "" 0.6
  else
    echo "tmpfs target: skipped (mount failed)"
    rmdir "$tmpfs_dir"
    tmpfs_dir=""
  fi
fi

disk_dir=${BENCH_DISK_DIR:-$build/bench-scratch}
mkdir -p "$disk_dir"
bench_target "local disk" "$disk_dir" 1.10 1.05 ""
rmdir "$disk_dir/f3" "$disk_dir" 2>/dev/null

exit $((bench_failures > 0))
