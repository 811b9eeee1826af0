#!/usr/bin/env bash
# A settings directory holding only the public halves of the keys, as a release build's does: the
# default build must configure and plan without error, say that the demo is not sealed, and plan
# no demo sealing step. (Planning with `ninja -n` finds a missing rule without compiling anything.)
#   release_settings_plan.sh <source dir> <settings dir to take the public settings from>
set -euo pipefail
src=$1
settings=$2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/settings"
for file in "$settings"/*; do
  case "$(basename "$file")" in
    *_private_key) ;;
    *) cp "$file" "$work/settings/" ;;
  esac
done
if ! cmake -S "$src" -B "$work/build" -G Ninja -DCONCH_SETTINGS_DIR="$work/settings" \
    >"$work/configure.log" 2>&1; then
  cat "$work/configure.log"
  echo "FAIL: configuring with public keys only failed"
  exit 1
fi
if ! grep -q "the demo package and its content update are not sealed" "$work/configure.log"; then
  cat "$work/configure.log"
  echo "FAIL: no message says that the demo is not sealed"
  exit 1
fi
if ! ninja -C "$work/build" -n >"$work/plan.log" 2>&1; then
  tail -20 "$work/plan.log"
  echo "FAIL: the default build cannot be planned"
  exit 1
fi
if grep -q "demo/package\|server_content" "$work/plan.log"; then
  grep "demo/package\|server_content" "$work/plan.log" | head
  echo "FAIL: the plan still seals the demo"
  exit 1
fi
# A target that cannot be sealed turns into a command that prints why and fails: none may remain.
ninja -C "$work/build" -t commands >"$work/commands.log"
if grep -q "cannot seal" "$work/commands.log"; then
  grep "cannot seal" "$work/commands.log" | head
  echo "FAIL: the default build still has steps that cannot be sealed"
  exit 1
fi
echo "ok: public keys only: the demo sealing is skipped and the rest is planned"
