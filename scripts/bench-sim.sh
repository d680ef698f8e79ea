#!/usr/bin/env bash
# Measures the system on the simulated board (a benchmark, not a test):
# starts it with scripts/run-sim.sh, lets it run for about a minute (the
# first argument, in seconds: 60 unless given), and prints for each program
# its CPU share of one core and its resident memory; then the time of one
# Modbus transaction on the simulated bus against the time the same
# transaction takes on a 9600 bit/s wire with the silences the master keeps.
#
# Targets: a daemon at rest below 0.1 % of one core and below 4 MB resident;
# a transaction within 1.2 times its wire time plus silences.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
run="$top/sim-root/run"
if [ -f "$run/pids" ]; then
  echo "the simulated system already runs; stop it first: $top/scripts/run-sim.sh stop" >&2
  exit 1
fi

# The Modbus benchmarks are a test program, which the run command does not
# build: built here, before the system starts, so that the build does not
# weigh on the measurement.
"$top/scripts/setup.sh"
build_log="$top/build/bench-sim-build.log"
mkdir -p "$top/build"
if ! { cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$top/build" --target benchmarks -j"$(nproc)"; } >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  echo "bench-sim: the build of the benchmarks failed; the whole log: $build_log" >&2
  exit 1
fi
"$top/scripts/run-sim.sh" >/tmp/bench-sim.$$.log 2>&1 || { cat /tmp/bench-sim.$$.log >&2; exit 1; }
rm -f /tmp/bench-sim.$$.log
trap '"$top/scripts/run-sim.sh" stop >/dev/null' EXIT

# CPU time of a whole process (all its threads), in clock ticks.
ticks() {
  local stat rest
  stat=$(cat "/proc/$1/stat")
  rest=${stat##*) }
  read -r -a fields <<<"$rest"
  echo $((fields[11] + fields[12]))
}
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

mapfile -t lines <"$run/pids"
sleep 5 # past the start
declare -A before
for line in "${lines[@]}"; do
  read -r pid name <<<"$line"
  before[$pid]=$(ticks "$pid")
done
start=$(date +%s.%N)
sleep "$seconds"
end=$(date +%s.%N)
hz=$(getconf CLK_TCK)

printf '\n%-18s %12s %10s %8s %8s %8s %8s\n' program "CPU % core" "resident" "anon" "files" "tables" "peak"
for line in "${lines[@]}"; do
  read -r pid name <<<"$line"
  used=$(($(ticks "$pid") - before[$pid]))
  awk -v name="$name" -v used="$used" -v hz="$hz" -v s="$start" -v e="$end" \
      -v rss="$(status_kb "$pid" VmRSS)" -v anon="$(status_kb "$pid" RssAnon)" \
      -v files="$(status_kb "$pid" RssFile)" -v shm="$(status_kb "$pid" RssShmem)" \
      -v hwm="$(status_kb "$pid" VmHWM)" \
      'BEGIN { printf "%-18s %12.3f %10.2f %8.2f %8.2f %8.2f %8.2f\n", name, 100 * used / hz / (e - s),
               rss / 1024, anon / 1024, files / 1024, shm / 1024, hwm / 1024 }'
done
echo "(memory in MB: resident = anon (private) + files (program and shared libraries, mostly"
echo " pages shared with every other process) + tables (shared memory); board-adc and"
echo " board-modbus are the simulated board, not firmware)"

export QALVO_ROOT="$top/sim-root" QALVO_SHM_PREFIX=sim_ QALVO_LOG_URL=https://127.0.0.1:1/cgi-bin/log
json=$("$top/build/tests/benchmarks" --benchmark_filter=BM_modbus --benchmark_format=json 2>/dev/null)
python3 - "$json" <<'EOF'
import json, sys
print("\nModbus transaction on the simulated bus, against 9600 bit/s wire time with silences:")
for b in json.loads(sys.argv[1])["benchmarks"]:
    name = b["name"].replace("BM_modbus_", "").replace("_", " ")
    if b.get("error_occurred"):
        print(f"  {name:26} failed: {b.get('error_message')}")
        continue
    wire = b["wire_ms"]
    print(f"  {name:26} {b['real_time']:7.2f} ms   wire {wire:6.2f} ms   ratio {b['real_time'] / wire:4.2f} (target at most 1.20)")
print("(on the simulated bus the answer comes without wire time: the figure is the master's own pacing plus the slave's answer)")
EOF
