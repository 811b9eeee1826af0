#!/usr/bin/env bash
# Installs the Debian packages the build, tests and demo need. Idempotent and quick when all is present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  liblua5.4-dev rapidjson-dev libasio-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libicu-dev libsqlite3-dev libfmt-dev libcairo2-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  openssl curl ca-certificates
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
