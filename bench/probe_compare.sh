#!/usr/bin/env bash
# Time and bytes to a verdict at the block level: `brindlecap --probe` against the fill test
# (--quick, on an ext4 file system made on the device) and against f3probe (Debian's f3), on the
# same simulated devices: a "256 GB" fake holding 4 GB (it wraps) and a genuine 4 GB device.
# The devices are our nbdkit plugin (tests/support/fake_block_device) behind nbdfuse and a
# direct-I/O loop device; their flash is a sparse file on /dev/shm, so only what is written
# takes memory (at most the real size) and nothing lands on the machine's disk. Needs root.
#
#   bench/probe_compare.sh BUILD_DIR   (BENCH_PROBE_ADVERTISED_GIB: 256, BENCH_PROBE_REAL_GIB: 4,
#                                       BENCH_PROBE_FILL: 1 to run the fill test too, default 1)
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:?usage: bench/probe_compare.sh BUILD_DIR}
build=$(cd "$build" && pwd) || exit 1
# shellcheck source=bench/common.sh
source "$here/common.sh"

echo "# probe: time and bytes written to the verdict, brindlecap --probe vs fill test vs f3probe"
brindlecap=$(find_built brindlecap) || { not_measured "probe" "no brindlecap in $build"; exit 1; }
plugin=$build/tests/fake_disk_plugin.so
[[ -f $plugin ]] || { not_measured "probe" "no fake disk plugin in $build/tests"; exit 1; }
[[ $(id -u) == 0 ]] || { not_measured "probe" "needs root (loop devices, FUSE)"; exit 1; }
for tool in nbdkit nbdfuse losetup f3probe mkfs.ext4; do
  command -v "$tool" >/dev/null || { not_measured "probe" "$tool is not installed"; exit 1; }
done
advertised_gib=${BENCH_PROBE_ADVERTISED_GIB:-256}
real_gib=${BENCH_PROBE_REAL_GIB:-4}
run_fill=${BENCH_PROBE_FILL:-1}

work=$(mktemp -d /tmp/brindlecap-bench-probe-XXXXXX)
flash=/dev/shm/$(basename "$work")-flash
server=
fuse=
loop=
stop_device() {
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null
  umount -l "$work/mnt" 2>/dev/null
  umount -l "$work/nbd" 2>/dev/null
  [[ -n $fuse ]] && { kill "$fuse" 2>/dev/null; wait "$fuse" 2>/dev/null; }
  [[ -n $server ]] && { kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; }
  loop= fuse= server=
  rm -f "$flash" "$work/sock" "$work"/*.pid
}
trap 'stop_device; rm -rf "$work"' EXIT
mkdir -p "$work/nbd" "$work/mnt" "$work/journals"

# start_device MODE SIZE REAL: serves a fresh simulated device and sets $loop.
start_device() {
  stop_device
  nbdkit -f -U "$work/sock" -P "$work/nbdkit.pid" "$plugin" size="$2" real="$3" mode="$1" file="$flash" \
    >>"$work/nbdkit.log" 2>&1 &
  server=$!
  for _ in $(seq 200); do [[ -s $work/nbdkit.pid ]] && break; sleep 0.05; done
  nbdfuse -P "$work/nbdfuse.pid" "$work/nbd/disk" --unix "$work/sock" >>"$work/nbdfuse.log" 2>&1 &
  fuse=$!
  for _ in $(seq 200); do [[ -s $work/nbdfuse.pid ]] && break; sleep 0.05; done
  loop=$(losetup --direct-io=on -f --show "$work/nbd/disk") || return 1
}

sectors_written() { awk '{ print $7 }' "/sys/block/$(basename "$loop")/stat"; }

# measure NAME COMMAND...: runs the command, sets $seconds and $written (bytes the device took).
measure() {
  local name=$1 before start end
  shift
  before=$(sectors_written)
  start=$(date +%s.%N)
  "$@" >"$work/$name.out" 2>&1
  end=$(date +%s.%N)
  seconds=$(calc "$end - $start")
  written=$(calc "($(sectors_written) - $before) * 512")
}

probe_cmd() {
  BRINDLECAP_PROBE_JOURNAL_DIR=$work/journals "$brindlecap" --console --probe "$loop" --force
}
f3_cmd() { f3probe --time-ops "$loop"; }
# ext4 with every piece of metadata packed at the start and no backup superblocks, as a
# counterfeit's own FAT or exFAT would have them: spread over the advertised range, the
# metadata itself would wrap over the start and the mount would fail instead of the test.
fill_cmd() {
  mkfs.ext4 -q -F -T largefile4 -O ^has_journal,^resize_inode,sparse_super2 \
    -E num_backup_sb=0,packed_meta_blocks=1,lazy_itable_init=1,nodiscard "$loop" &&
    mount "$loop" "$work/mnt" &&
    "$brindlecap" --console --quick "$work/mnt/t.dat" MAX
  local status=$?
  umount "$work/mnt" 2>/dev/null
  return $status
}

mib() { fixed 1 "$(calc "$1 / 1048576")"; }

# One device: the three tools, each on a freshly started device.
compare() {
  local label=$1 mode=$2 size=$3 real=$4 probe_s probe_w probe_own f3_s f3_w
  start_device "$mode" "$size" "$real" || { not_measured "probe, $label" "device did not start"; return; }
  measure probe probe_cmd
  probe_s=$seconds probe_w=$written
  probe_own=$(grep -o 'bytes written: [0-9.]* MB' "$work/probe.out" | awk '{ print $3 }')
  local verdict
  verdict=$(grep -E '^\[.\] (Real capacity|Fault):' "$work/probe.out" | sed 's/^\[.\] //' | paste -sd ';' -)
  figure "probe, $label, brindlecap --probe" "$(fixed 1 "$probe_s") s, $probe_own MB written by the probe, $(mib "$probe_w") MiB taken by the device with the restore" \
    "$verdict"
  start_device "$mode" "$size" "$real"
  measure f3 f3_cmd
  f3_s=$seconds f3_w=$written
  figure "probe, $label, f3probe" "$(fixed 1 "$f3_s") s, $(mib "$f3_w") MiB taken by the device" \
    "$(grep -E 'Usable size|Announced size|Module|Probe time' "$work/f3.out" | tr -s ' ' | paste -sd ';' -)"
  figure "probe, $label, time ratio" "brindlecap / f3probe = $(fixed 2 "$(calc "$probe_s / $f3_s")")" \
    "wall time to the verdict, restore included for both"
  if [[ $run_fill == 1 ]]; then
    start_device "$mode" "$size" "$real"
    measure fill fill_cmd
    figure "probe, $label, fill test --quick" "$(fixed 1 "$seconds") s, $(mib "$written") MiB taken by the device" \
      "mkfs.ext4, mount, brindlecap --console --quick MAX; $(grep -E 'FRAUD|GENUINE|Estimated real|Error' "$work/fill.out" | head -3 | sed 's/^[^ ]* //' | paste -sd ';' -)"
    figure "probe, $label, probe vs fill" "time fill / probe = $(fixed 1 "$(calc "$seconds / $probe_s")"), bytes fill / probe = $(fixed 1 "$(calc "$written / $probe_w")")" ""
  fi
}

gib=1073741824
compare "fake ${advertised_gib} GiB holding ${real_gib} GiB" wrap $((advertised_gib * gib)) $((real_gib * gib))
compare "genuine ${real_gib} GiB" genuine $((real_gib * gib)) $((real_gib * gib))
exit $((${bench_failures:-0} > 0))
