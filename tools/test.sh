#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite, first as a plain build
# (with the benchmarks, built but not run), then under AddressSanitizer+UndefinedBehaviorSanitizer
# and, for the code that runs threads, under ThreadSanitizer, each in a build directory of its own
# (build, build-address, build-thread).
#   CONCH_SANITIZE=none     only the plain build
#   CONCH_SANITIZE=address  only the address+undefined build
#   CONCH_SANITIZE=thread   only the thread build
#   CONCH_TESTS=regex       run only the ctest entries matching regex
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs="$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/cmake/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

case "${CONCH_SANITIZE-all}" in
  all) configurations=("" address thread) ;;
  none | "") configurations=("") ;;
  address | thread) configurations=("$CONCH_SANITIZE") ;;
  *) echo "CONCH_SANITIZE must be none, address or thread" >&2; exit 2 ;;
esac

# The test suites (ctest names) of the code that runs threads: transfers, digests, sockets, host
# lookups, the chunk-cache writer, the chat and service workers.
threaded=(engine services shell_script_host shell_transport shell_startup shell_platform_services shell_chat)

for sanitize in "${configurations[@]}"; do
  build="build${sanitize:+-$sanitize}"
  echo "== ${sanitize:-plain} build in $build"
  # The benchmarks are built once, in the plain build: nothing runs them under a sanitizer.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONCH_SANITIZE="$sanitize" \
    -DCONCH_BUILD_BENCH="$([ -z "$sanitize" ] && echo ON || echo OFF)" \
    ${CONCH_SETTINGS_DIR:+-DCONCH_SETTINGS_DIR="$CONCH_SETTINGS_DIR"}
  if [ "$sanitize" = thread ] && [ -z "${CONCH_TESTS:-}" ]; then
    # ThreadSanitizer runs the suites of the code that has threads of its own; the whole suite
    # runs in the other two builds.
    cmake --build "$build" -j "$jobs" --target "${threaded[@]/%/_tests}"
    ctest --test-dir "$build" -j "$jobs" --output-on-failure -R "^($(IFS='|'; echo "${threaded[*]}"))\$"
  else
    cmake --build "$build" -j "$jobs"
    ctest --test-dir "$build" -j "$jobs" --output-on-failure ${CONCH_TESTS:+-R "$CONCH_TESTS"}
  fi
done
