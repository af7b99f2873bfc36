#!/usr/bin/env bash
# Builds everything from nothing and runs the whole test suite.
#   BUILD_DIR   build directory (default: build)
#   BUILD_TYPE  Release (default) or Debug
#   SANITIZE=1  build with AddressSanitizer and UndefinedBehaviorSanitizer
#   WERROR=1    treat compiler warnings as errors
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-packages.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DQES_SANITIZE="$([ "${SANITIZE:-0}" = 1 ] && echo ON || echo OFF)" \
  -DQES_WERROR="$([ "${WERROR:-0}" = 1 ] && echo ON || echo OFF)"
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
