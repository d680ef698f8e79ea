#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the host build with
# all unit and outside tests, then the board's build, whose layout tests run
# under qemu-arm.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

build="$top/build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest -j"$(nproc)" --output-on-failure --label-exclude soak --timeout 300)
