#!/usr/bin/env bash
# Times the whole morvik process against a baseline command of the same kind (reading one
# interface's link details with `ip -brief link show`), each run N times in a row, and prints
# the ratio. Usage: bench/bench_morvik.sh [path to morvik] [runs]
set -euo pipefail
morvik=${1:-build/plain/tool/morvik}
runs=${2:-200}
[ -x "$morvik" ] || { echo "no morvik at $morvik (run: make run)" >&2; exit 1; }
iface=$(ls /sys/class/net | grep -v '^lo$' | head -n 1 || true)
iface=${iface:-lo}

time_runs() { # time_runs COMMAND... -> nanoseconds for $runs runs
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $((end - start))
}

"$morvik" >/dev/null 2>&1 || true   # warm the page cache
ours=$(time_runs "$morvik")
baseline=$(time_runs ip -brief link show "$iface")
awk -v o="$ours" -v b="$baseline" -v n="$runs" -v i="$iface" 'BEGIN {
  printf "morvik:   %8.1f us per run\n", o / n / 1000
  printf "baseline: %8.1f us per run (ip -brief link show %s)\n", b / n / 1000, i
  printf "ratio morvik / baseline = %.2f\n", o / b
}'
