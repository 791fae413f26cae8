#!/usr/bin/env bash
# Times the whole morvik process against commands of the same kind, interleaved so that the
# machine's drift falls on both alike: loops of N runs of morvik and of the reference taken in
# turn (A B A B ...), several rounds, and the median of the rounds' ratios printed.
#   1. morvik against `ip -brief link show <first card>` (reading one interface's link details);
#   2. morvik -verify (start-up and one line of output) against /bin/true (a bare process).
# Usage: bench/bench_morvik.sh [path to morvik] [runs per loop] [rounds]
set -euo pipefail
morvik=${1:-build/plain/tool/morvik}
runs=${2:-200}
rounds=${3:-7}
[ -x "$morvik" ] || { echo "no morvik at $morvik (run: make run)" >&2; exit 1; }

# The tool is timed as a copy, as installing it leaves it: a file straight from the linker was
# written in pieces, and executing it costs up to some 25 more page faults than a copy of it.
installed=$(mktemp /tmp/morvik-bench-XXXXXX)
trap 'rm -f "$installed"' EXIT
cp "$morvik" "$installed"
chmod +x "$installed"
morvik=$installed

# The first card as the tool orders them when sysfs shows one; else the first interface that
# is not loopback.
iface=""
for dev in /sys/class/net/*; do
  [ -e "$dev/device" ] && { iface=$(basename "$dev"); break; }
done
[ -n "$iface" ] || iface=$(ls /sys/class/net 2>/dev/null | grep -v '^lo$' | head -n 1 || true)
iface=${iface:-lo}

time_loop() { # time_loop COMMAND... -> nanoseconds for $runs runs
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $((end - start))
}

# compare NAME -- A... -- B...: interleaved rounds, per-run times and the median ratio A/B.
compare() {
  local name=$1; shift; shift
  local a=() b=()
  while [ "$1" != "--" ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  "${a[@]}" >/dev/null 2>&1 || true  # warm the page cache
  "${b[@]}" >/dev/null 2>&1 || true
  local results=() r ta tb
  for ((r = 0; r < rounds; r++)); do
    ta=$(time_loop "${a[@]}")
    tb=$(time_loop "${b[@]}")
    results+=("$ta $tb")
  done
  printf '%s\n' "${results[@]}" | awk -v n="$runs" -v name="$name" -v a="${a[*]}" -v b="${b[*]}" '
    { ra[NR] = $1 / $2; sa += $1; sb += $2 }
    END {
      k = NR
      for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (ra[j] < ra[i]) { t = ra[i]; ra[i] = ra[j]; ra[j] = t }
      med = (k % 2) ? ra[(k + 1) / 2] : (ra[k / 2] + ra[k / 2 + 1]) / 2
      printf "%s\n", name
      printf "  %-40s %8.1f us per run (mean of %d rounds)\n", a, sa / k / n / 1000, k
      printf "  %-40s %8.1f us per run\n", b, sb / k / n / 1000
      printf "  median ratio = %.2f (rounds: ", med
      for (i = 1; i <= k; i++) printf "%s%.2f", (i > 1 ? " " : ""), ra[i]
      printf ")\n"
    }'
}

compare "morvik against ip -brief link show $iface" -- "$morvik" -- ip -brief link show "$iface"
compare "morvik -verify against /bin/true" -- "$morvik" -verify -- /bin/true
