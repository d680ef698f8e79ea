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
"$build/sim/board-status"
echo "logs: $QALVO_ROOT/tmp/qalvo.log, $QALVO_ROOT/tmp/qalvo.err"

# The web server of the CGI programs, on a loopback port (the simulated
# installation's API key is made once), and the request the web interface
# makes for its home page.
[ -s "$QALVO_ROOT/etc/api-key" ] || echo "sim-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')" >"$QALVO_ROOT/etc/api-key"
/usr/bin/python3 "$top/sim/web-server.py" stop --dir "$QALVO_ROOT/web"
port=$(/usr/bin/python3 "$top/sim/web-server.py" start --dir "$QALVO_ROOT/web" "$build"/cgi-bin/*)
echo "whole installation: curl -H 'appid: $(head -n 1 "$QALVO_ROOT/etc/api-key")' http://127.0.0.1:$port/cgi-bin/whole-view-cgi"
echo "stop the web server: $top/sim/web-server.py stop --dir $QALVO_ROOT/web"
