#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite under
# AddressSanitizer+UndefinedBehaviorSanitizer (build-address, which also builds the benchmarks;
# nothing times them here). A two-core machine runs that in well under half an hour; the other
# builds are for changes that need them:
#   CONCH_SANITIZE=all      a plain build (build, with the benchmarks), the address build, and a
#                           ThreadSanitizer build of the suites of the code that runs threads
#                           (build-thread): run it before landing work on threads or memory bounds
#                           (the address-space caps of the memory-bound tests apply only in the
#                           plain build)
#   CONCH_SANITIZE=none     only the plain build
#   CONCH_SANITIZE=address  only the address+undefined build (the default)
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

requested="${CONCH_SANITIZE-address}"
case "$requested" in
  all) configurations=("" address thread) ;;
  none | "") configurations=("") ;;
  address | thread) configurations=("$requested") ;;
  *) echo "CONCH_SANITIZE must be all, none, address or thread" >&2; exit 2 ;;
esac

# The test suites (ctest names) of the code that runs threads: transfers, digests, sockets, host
# lookups, the chunk-cache writer, the chat and service workers.
threaded=(engine services shell_script_host shell_transport shell_startup shell_platform_services shell_chat)

for sanitize in "${configurations[@]}"; do
  build="build${sanitize:+-$sanitize}"
  echo "== ${sanitize:-plain} build in $build"
  # The benchmarks are built once: in the plain build where it runs, else in the address build
  # (built to keep them building; nothing times them here).
  bench=OFF
  if [ -z "$sanitize" ] || { [ "$sanitize" = address ] && [ "${configurations[0]}" != "" ]; }; then bench=ON; fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONCH_SANITIZE="$sanitize" \
    -DCONCH_BUILD_BENCH="$bench" \
    ${CONCH_SETTINGS_DIR:+-DCONCH_SETTINGS_DIR="$CONCH_SETTINGS_DIR"}
  if [ "$sanitize" = thread ] && [ -z "${CONCH_TESTS:-}" ]; then
    # ThreadSanitizer runs the suites of the code that has threads of its own; the whole suite
    # runs in the other builds.
    cmake --build "$build" -j "$jobs" --target "${threaded[@]/%/_tests}"
    ctest --test-dir "$build" -j "$jobs" --output-on-failure -R "^($(IFS='|'; echo "${threaded[*]}"))\$"
  else
    cmake --build "$build" -j "$jobs"
    ctest --test-dir "$build" -j "$jobs" --output-on-failure ${CONCH_TESTS:+-R "$CONCH_TESTS"}
  fi
done
