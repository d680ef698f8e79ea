#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the host build with
# all unit and outside tests, the same tests under the sanitizers, then the
# board's build, whose tests run under qemu-arm.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

build="$top/build"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && ctest -j"$(nproc)" --output-on-failure --label-exclude soak --timeout 300)

# The sanitizer build: the host's unit and outside tests once more, with the
# programs they start, under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails its test. It builds only what those tests need.
sanitized="$top/build-asan"
cmake -S "$top" -B "$sanitized" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQALVO_SANITIZE=ON >/dev/null
cmake --build "$sanitized" -j"$(nproc)"
(cd "$sanitized" && ctest -j"$(nproc)" --output-on-failure --label-regex '^(unit|outside)$' --timeout 300)

# The board's build: the same sources cross-compiled for armhf; its tests
# (record layouts on the board's ABI, and the unit and outside tests) run
# under qemu-arm.
board="$top/build-armhf"
cmake -S "$top" -B "$board" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$board" -j"$(nproc)"
(cd "$board" && ctest -j"$(nproc)" --output-on-failure --label-exclude soak --timeout 300)
