#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing (as root).
set -euo pipefail
need=()
for pkg in cmake g++ ninja-build libgtest-dev libgmock-dev libsqlite3-dev sqlite3 pkg-config; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ "${QES_WITH_FORMAT:-0}" = 1 ]; then
  dpkg -s clang-format >/dev/null 2>&1 || need+=(clang-format)
fi
if [ "${QES_WITH_FUZZ:-0}" = 1 ]; then
  for pkg in clang libclang-rt-14-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
fi
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${need[*]} (run as root to install them)" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi
