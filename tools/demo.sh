#!/usr/bin/env bash
# Runs the demo app: starts the demo content server on loopback, runs the demo package with
# `conch run` twice (a fresh install that downloads the content update, then a start that finds the
# content current), and stops the server. Nothing is left running.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build=build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target conch conch-demo-server conch_demo_content

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/demo/conch-demo-server" --content "$build/demo/server_content" --port-file "$work/port" \
  --chat-port-file "$work/chat_port" --account-port-file "$work/account_port" \
  --account-cert-file "$work/account_cert.pem" >/dev/null &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "demo: the content server did not start" >&2; exit 1; }
export CONCH_DEMO_SERVER="http://127.0.0.1:$(cat "$work/port")"
export CONCH_CHAT_SERVER="127.0.0.1:$(cat "$work/chat_port")"
# The account service in the demo server, HTTPS with a certificate of its own making.
export CONCH_ACCOUNT_HOST="https://127.0.0.1:$(cat "$work/account_port")"
export CONCH_ACCOUNT_CA_FILE="$work/account_cert.pem"
# A proxy configured for the machine must not see loopback requests.
export no_proxy="127.0.0.1,localhost${no_proxy:+,$no_proxy}" NO_PROXY="127.0.0.1,localhost${NO_PROXY:+,$NO_PROXY}"

run() {
  "$build/app/conch/conch" run --package "$build/demo/package" --data "$work/data" --app-version 1.0 --seconds 30 "$@"
}
snapshot="$PWD/$build/demo/demo_ui.png"
echo "== demo: first start (fresh install): the content update is downloaded and applied"
run
echo "== demo: second start: the content is current, nothing is downloaded"
run --screen 960x540 --snapshot "$snapshot"
echo "== demo: the UI as it stood at the end of the second start: $snapshot"
