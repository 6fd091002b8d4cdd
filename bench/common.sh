# shellcheck shell=bash
# Helpers shared by the benchmark scripts (sourced, not run).
# Every figure is printed as one line: what, value, how it was measured, and the target if any.

# Finds a built program in the build directory $build (set by the caller), wherever the build
# puts it.
# shellcheck disable=SC2154
find_built() {
  local name=$1 candidate
  for candidate in "$build/$name" "$build/src/app/$name" "$build/bench/$name"; do
    [[ -x $candidate ]] && { echo "$candidate"; return 0; }
  done
  return 1
}

# "median min max" of the numbers given as arguments.
median_range() {
  printf '%s\n' "$@" | sort -g | awk '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "nan nan nan"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.6g %.6g %.6g\n", m, v[1], v[NR]
    }'
}

# Evaluates an awk expression over numbers: calc '2 * 3' prints 6.
calc() { awk "BEGIN { printf \"%.6g\", $1 }"; }

# Formats a number with a fixed count of decimals: fixed 2 3.14159 prints 3.14.
fixed() { awk -v d="$1" -v x="$2" 'BEGIN { printf "%.*f", d, x }'; }

# "met" or "MISSED" for value OP limit, OP being <= or >=.
verdict() {
  local value=$1 op=$2 limit=$3
  awk -v v="$value" -v l="$limit" -v op="$op" 'BEGIN {
    ok = (op == "<=") ? (v <= l) : (v >= l)
    print ok ? "met" : "MISSED"
  }'
}

# Prints one figure line; the target part is left out when no target is given.
#   figure "what" "value text" "how it was measured" ["target text" "met|MISSED"]
figure() {
  local line="$1: $2 ($3)"
  [[ $# -ge 5 ]] && line+=" -- target $4: $5"
  echo "$line"
}

# Prints a line for a figure that could not be measured, and remembers the failure.
not_measured() {
  echo "$1: not measured ($2)"
  bench_failures=$((${bench_failures:-0} + 1))
}
