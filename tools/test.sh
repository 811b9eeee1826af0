#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks) and runs the whole test suite.
#   CONCH_SANITIZE=address  build and test with AddressSanitizer + UndefinedBehaviorSanitizer
#   CONCH_SANITIZE=thread   build and test with ThreadSanitizer
#   CONCH_TESTS=regex       run only the ctest entries matching regex
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
sanitize="${CONCH_SANITIZE:-}"
build="build${sanitize:+-$sanitize}"
jobs="$(nproc)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONCH_SANITIZE="$sanitize" \
  ${CONCH_SETTINGS_DIR:+-DCONCH_SETTINGS_DIR="$CONCH_SETTINGS_DIR"}
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
ctest --test-dir "$build" -j "$jobs" --output-on-failure ${CONCH_TESTS:+-R "$CONCH_TESTS"}
