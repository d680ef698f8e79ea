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
