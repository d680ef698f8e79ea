#!/usr/bin/env bash
# Runs the whole system on the simulated board. Every fixed path lives under
# sim-root/ and the shared tables carry the prefix "sim_", so nothing of the
# host's /etc, /tmp or /dev/shm is touched.
#
#   scripts/run-sim.sh [--rate N]  builds the programs it runs, creates the
#                                tables, places a few sensors and devices,
#                                starts the simulated board and every daemon
#                                in the background; with --rate N,
#                                regulation-daemon's monotonic clock runs N
#                                times as fast (its dosing pauses and
#                                injections pass in seconds)
#   scripts/run-sim.sh status    the sensors' values, the devices' modes and
#                                statuses and their relay levels
#   scripts/run-sim.sh set ...   changes a simulated input or a device while
#                                it runs (sim/board-set.cpp lists the commands)
#   scripts/run-sim.sh stop      stops everything the run started (by process
#                                id) and removes its tables and sim-root/
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
build_log="$build/run-sim-build.log"
root="$top/sim-root"
run="$root/run"
export QALVO_ROOT="$root"
export QALVO_SHM_PREFIX=sim_
# The demonstration never talks to the real log service.
export QALVO_LOG_URL=https://127.0.0.1:1/cgi-bin/log
tables=(action sensor user input-param)
# The daemons' debug level: 35 adds to the start lines the regulation's
# decisions (why a device waits, how long it doses) and cloud-push-daemon's
# requests and answers; 50 and above would bury them under the table traces.
debug_level=35

usage() {
  cat <<EOF
usage: $0 [--rate N]   build what the run needs and start it in the background
       $0 status       the sensors, devices and relay levels now
       $0 set ...      change a simulated input or a device (sim/board-set.cpp)
       $0 stop         stop what the run started, remove its tables and sim-root/
  --rate N   regulation-daemon's monotonic clock runs N times as fast (2 to 10000),
             so that its dosing pauses and injections pass in seconds
EOF
}

say() { echo "run-sim: $*"; }

# The command line of process $1, words separated by blanks; empty once the
# process has ended.
command_line() { tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline" || true; }

# Stops the processes listed in $run/pids, last started first, each only
# while its process id still names the program that was started, and says
# which had ended already; then removes the tables and sim-root/.
stop() {
  if [ -f "$run/pids" ]; then
    local pids=() ended=() pid name
    while read -r pid name; do
      if [[ "$(command_line "$pid")" == *"$name"* ]]; then
        pids=("$pid" "${pids[@]}")
      else
        ended+=("$name")
      fi
    done <"$run/pids"
    [ ${#ended[@]} = 0 ] || say "had ended already: ${ended[*]}"
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    # The daemons end within moments (a transfer under way keeps its own
    # limits); whatever still runs after 10 s is killed.
    for _ in $(seq 100); do
      local alive=0
      for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
      [ "$alive" = 0 ] && break
      sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  fi
  for table in "${tables[@]}"; do rm -f "/dev/shm/${QALVO_SHM_PREFIX}${table}.shm"; done
  rm -rf "$root"
}

rate=
case "${1:-}" in
  stop)
    if [ -f "$run/pids" ]; then
      stop
      say "stopped; tables and $root removed"
    else
      stop # what a start cut short may have left
      say "nothing runs"
    fi
    exit 0 ;;
  status)
    if [ ! -f "$run/pids" ]; then
      say "nothing runs; start it with $0"
      exit 1
    fi
    exec "$build/sim/board-status" ;;
  set)
    shift
    exec "$build/sim/board-set" "$@" ;;
  -h | --help)
    usage
    exit 0 ;;
  --rate)
    if [ $# != 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]] || [ "${#2}" -gt 5 ] || [ "$2" -lt 2 ] || [ "$2" -gt 10000 ]; then
      usage >&2
      exit 2
    fi
    rate=$2 ;;
  "") ;;
  *)
    usage >&2
    exit 2 ;;
esac

if [ -f "$run/pids" ]; then
  echo "already running; stop it first: $0 stop" >&2
  exit 1
fi

say "checking the installed packages (scripts/setup.sh)"
"$top/scripts/setup.sh"
# Only the programs the run starts or calls: the deliverables and the
# simulated board's programs, not the tests.
say "building the programs (log: $build_log)"
mkdir -p "$build"
if ! { cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
  cmake --build "$build" --target qalvo-programs -j"$(nproc)"; } >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  say "the build failed; the whole log: $build_log" >&2
  exit 1
fi

# A start that fails half-way stops what it started.
trap 'say "start failed; stopping what was started" >&2; stop' ERR
rm -rf "$root"
mkdir -p "$root"/{etc,tmp,dev,sim,sys/class/gpio} "$run"
: >"$run/pids"

# start NAME COMMAND...: one component in the background, its output in
# $run/NAME.log, its process id in $run/pids; standard input from
# $component_input when set.
start() {
  local name=$1
  shift
  "$@" <>"${component_input:-/dev/null}" >"$run/$name.log" 2>&1 &
  echo "$! $name" >>"$run/pids"
}

# wait_for PATH: until the path exists (a component is ready), 20 s at most.
wait_for() {
  for _ in $(seq 200); do
    [ -e "$1" ] && return 0
    sleep 0.1
  done
  echo "not ready: $1 (see $run/)" >&2
  return 1
}

# The tables first, as on the board, then what the demonstration shows: a
# temperature probe and a pH probe on the first converter, a filter pump in
# automatic mode and a light switched on by hand.
say "creating the tables; placing a temperature probe, a pH probe, a filter pump and a light"
"$build/store-wipe"
"$build/sim/board-set" sensor 1 1
"$build/sim/board-set" sensor 2 4
"$build/sim/board-set" device 1 1 2
"$build/sim/board-set" device 2 9 1

# ---- the simulated board --------------------------------------------------
say "starting the simulated board: GPIO lines, converters (board-adc), RS-485 slaves (board-modbus)"
"$build/sim/board-gpio"
mkfifo "$root/sim/adc.ctl"
# 3000 on channel 0 reads 26.04 °C, 1624 on channel 1 a pH of about 7.2.
component_input="$root/sim/adc.ctl" start board-adc "$build/sim/board-adc" 2f:0=3000 2f:1=1624
wait_for "$root/dev/i2c-0"

start board-modbus /usr/bin/python3 "$top/sim/board-modbus.py"
wait_for "$root/sim/modbus.ctl"

# ---- the daemons ------------------------------------------------------------
if [ -n "$rate" ]; then
  say "starting probe-daemon, relay-daemon, adjust-daemon and regulation-daemon (debug level $debug_level;" \
    "regulation-daemon's clock $rate times as fast)"
else
  say "starting probe-daemon, relay-daemon, adjust-daemon and regulation-daemon (debug level $debug_level)"
fi
start probe-daemon "$build/probe-daemon" -d "$debug_level"
start relay-daemon "$build/relay-daemon" -d "$debug_level"
start adjust-daemon "$build/adjust-daemon" -d "$debug_level"
# Only regulation-daemon runs fast: the other daemons' periods (the uploads'
# among them) keep their length. Without --rate the setting is empty, which
# leaves the clock as it is.
QALVO_MONOTONIC_RATE=$rate start regulation-daemon "$build/regulation-daemon" -d "$debug_level"

# ---- the web server of the CGI programs -------------------------------------
# On a loopback port that the system picks; the simulated installation's API
# key, which every request must carry in its "appid" header, is made anew.
say "starting the web server of the CGI programs"
echo "sim-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')" >"$root/etc/api-key"
start lighttpd /usr/bin/python3 "$top/sim/web-server.py" run --dir "$root/web" "$build"/cgi-bin/*
wait_for "$root/web/port"

# ---- the remote server and the cloud daemons ----------------------------------
# The remote server's stand-in on a loopback port, its test CA installed as
# the installation's private CA. It records every request and answers with an
# empty body, so the uploads and the daily report succeed and change nothing.
say "starting the remote server's stand-in, cloud-push-daemon and nightly-daemon"
/usr/bin/python3 "$top/sim/remote-stand-in.py" certs "$build/test-certs"
start remote-stand-in /usr/bin/python3 "$top/sim/remote-stand-in.py" serve --dir "$root/sim/remote" \
  --cert "$build/test-certs/server.pem" --key "$build/test-certs/server.key"
wait_for "$root/sim/remote/port"
cp "$build/test-certs/ca.pem" "$root/etc/qalvo-ca.pem"
echo "https://127.0.0.1:$(cat "$root/sim/remote/port")/cgi-bin/" >"$root/etc/qalvo-server"
start cloud-push-daemon "$build/cloud-push-daemon" -d "$debug_level"
start nightly-daemon "$build/nightly-daemon" -d "$debug_level"

trap - ERR
# Within seconds the converter values are sensor values and the light's
# mode is a relay level.
for _ in $(seq 100); do
  "$build/sim/board-status" 2>/dev/null | grep -q "line 134 = 1" && break
  sleep 0.1
done
sleep 1
say "ready; the process ids are in $run/pids"
echo
"$build/sim/board-status"
cat <<EOF

web:    curl -H 'appid: $(head -n 1 "$root/etc/api-key")' http://127.0.0.1:$(cat "$root/web/port")/cgi-bin/whole-view-cgi
        curl -H 'appid: $(head -n 1 "$root/etc/api-key")' 'http://127.0.0.1:$(cat "$root/web/port")/cgi-bin/device-prefs-cgi?number=2&index=1'
                                    the light off as the web interface does it (index 0 on,
                                    2 automatic); its notification reaches the remote server
        curl -H 'appid: $(head -n 1 "$root/etc/api-key")' 'http://127.0.0.1:$(cat "$root/web/port")/cgi-bin/adjust-begin-cgi?number=2&point=1&value=7.0'
                                    the pH probe's first calibration point; adjust-poll-cgi?number=2
                                    answers "false" until it is done (50 s), then the raw value
logs:   $root/tmp/qalvo.log (debug, level $debug_level: the regulation's decisions, such as
        "ph_minus_thread(): still in previous activation period."), qalvo.err (errors),
        qalvo.msg (switching messages); each component's own output in $run/
remote: $root/sim/remote/requests.jsonl, what the remote server received (first
        uploads about 20 s and 32 s after the start, the daily report 10 s)
change: $0 set adc 2f 0 3200        the temperature probe's converter value
        $0 set mode 2 0             the light off (1 on, 2 automatic)
        $0 set sensor 7 15          a contact on line 103, then:
        $0 set input 103 closed
        $0 set input 100 closed     the Wi-Fi button held: a reset after 8 s
look:   $0 status
stop:   $0 stop
EOF
