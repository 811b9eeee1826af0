#!/usr/bin/env bash
# Settings are checked when configuring: a settings directory with one malformed value fails with
# a message that names the setting and what it must be, and never shows the value.
#   settings_check.sh <source dir> <settings dir to start from>
set -euo pipefail
src=$1
settings=$2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
# name | malformed value (each holds the marker "zq" where it can, to find it in the output)
while IFS='|' read -r name value; do
  rm -rf "$work/settings" "$work/build"
  mkdir "$work/settings"
  cp "$settings"/* "$work/settings/"
  printf '%s\n' "$value" >"$work/settings/$name"
  if cmake -S "$src" -B "$work/build" -G Ninja -DCONCH_SETTINGS_DIR="$work/settings" >"$work/log" 2>&1; then
    echo "FAIL: $name with a malformed value configured"
    fail=1
  elif ! grep -q "setting $name must be" "$work/log"; then
    tail -5 "$work/log"
    echo "FAIL: $name: no message names the setting"
    fail=1
  elif grep -qF -- "$value" "$work/log"; then
    echo "FAIL: $name: the value was shown"
    fail=1
  fi
done <<'CASES'
account_salt|zq-too-short-for-a-salt
apps_flyer_dev_key|zqzqzqzqzqzqzqzqzqzq-z
apple_app_id|123456789zq
ad_unit_id|ZQ000000000000000000000000000000
account_host|https://zq.example.org/login.do
CASES
[ "$fail" = 0 ] && echo "ok: malformed settings stop the configuration, named, values unshown"
exit "$fail"
