#!/usr/bin/env bash
# Runs the system on the simulated board: every fixed path lives under
# sim-root/ and the shared tables carry the prefix "sim_", so nothing of the
# host's /etc, /tmp or /dev/shm is touched.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

build="$top/build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

export QALVO_ROOT="$top/sim-root"
export QALVO_SHM_PREFIX=sim_
# The demonstration never talks to the real log service.
export QALVO_LOG_URL=https://127.0.0.1:1/cgi-bin/log
mkdir -p "$QALVO_ROOT"/{etc,tmp,dev,sys/class/gpio}
"$build/sim/board-gpio"

# The tables are created before any other program starts, as on the board.
"$build/store-wipe"

# The remote server's stand-in on a loopback port, its test CA installed as
# the installation's private CA: the cloud daemons upload to it, verified.
certs="$build/test-certs"
stand_in="$QALVO_ROOT/tmp/stand-in"
rm -rf "$stand_in"
/usr/bin/python3 "$top/sim/remote-stand-in.py" certs "$certs"
/usr/bin/python3 "$top/sim/remote-stand-in.py" serve --dir "$stand_in" \
  --cert "$certs/server.pem" --key "$certs/server.key" >/dev/null 2>&1 &
stand_in_pid=$!
daemons=()
stop_all() { kill -TERM "${daemons[@]}" "$stand_in_pid" 2>/dev/null || true; wait 2>/dev/null || true; }
trap stop_all EXIT
for _ in $(seq 100); do [ -s "$stand_in/port" ] && break; sleep 0.1; done
cp "$certs/ca.pem" "$QALVO_ROOT/etc/qalvo-ca.pem"
echo "https://127.0.0.1:$(cat "$stand_in/port")/cgi-bin/" > "$QALVO_ROOT/etc/qalvo-server"
echo "demo-key" > "$QALVO_ROOT/etc/api-key"
cat > "$stand_in/script.json" <<'JSON'
{"updateDaily.php": {"json": {"timezone": [{"offset": -3600}], "user": [{"volume": "45", "contratTimer": "10"}]}},
 "analyseServer.php": {"json": {"analyse": [{"numero": 1, "sensorType": 1}]}},
 "machineServer.php": {"json": {"devices": [{"numero": 1, "idActionType": 1, "selectedIndex": 2}],
                                "plages": [{"numero": 1, "start": "8:00", "end": "20:00", "days": "12345"}]}}}
JSON

# First uploads at once and a daily decision every second (test settings);
# the addresses sent are those of the loopback interface.
export QALVO_NET_INTERFACES=lo,lo
QALVO_CLOUD_TIMES=0,0,0,600,5,60 "$build/cloud-push-daemon" & daemons+=($!)
QALVO_NIGHTLY_PASS=1 "$build/nightly-daemon" & daemons+=($!)
for _ in $(seq 300); do
  seen=$(grep -c '"service": "\(analyseServer\|machineServer\|updateDaily\).php"' "$stand_in/requests.jsonl" 2>/dev/null || true)
  [ "${seen:-0}" -ge 3 ] && break
  sleep 0.1
done
echo "requests received by the remote server's stand-in:"
sed -e 's/.*"target": "\([^"]*\)".*/  \1/' "$stand_in/requests.jsonl" 2>/dev/null || true
stop_all
trap - EXIT

"$build/sim/board-status"
echo "logs: $QALVO_ROOT/tmp/qalvo.log, $QALVO_ROOT/tmp/qalvo.err"
