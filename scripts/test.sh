#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: the host build with
# all unit and outside tests, the same tests under the sanitizers, then the
# board's build, whose tests run under qemu-arm. Every build treats a compiler
# warning as an error.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
run_tests=(ctest -j"$(nproc)" --output-on-failure --label-exclude soak --timeout 300)

build="$top/build"
host_stage() {
  cmake -S "$top" -B "$build" "${configure[@]}" >/dev/null &&
    cmake --build "$build" -j"$(nproc)" &&
    (cd "$build" && "${run_tests[@]}")
}
if ! host_stage; then
  echo "test.sh: the host build or its tests failed; the board's build and tests did not run" >&2
  exit 1
fi

# The sanitizer build: the host's unit and outside tests once more, with the
# programs they start, under AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails its test. It builds only what those tests need.
sanitized="$top/build-asan"
sanitizer_stage() {
  cmake -S "$top" -B "$sanitized" "${configure[@]}" -DQALVO_SANITIZE=ON >/dev/null &&
    cmake --build "$sanitized" -j"$(nproc)" &&
    (cd "$sanitized" && ctest -j"$(nproc)" --output-on-failure --label-regex '^(unit|outside)$' --timeout 300)
}
if ! sanitizer_stage; then
  echo "test.sh: the sanitizer build or its tests failed; the board's build and tests did not run" >&2
  exit 1
fi

# The board's build: the same sources cross-compiled for armhf; its tests
# (record layouts on the board's ABI, and the unit and outside tests) run
# under qemu-arm.
board="$top/build-armhf"
cmake -S "$top" -B "$board" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake" "${configure[@]}" >/dev/null
cmake --build "$board" -j"$(nproc)"
(cd "$board" && "${run_tests[@]}")
