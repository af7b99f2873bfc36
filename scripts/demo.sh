#!/usr/bin/env bash
# Builds the tool, makes a demo service with qedb in demo/ and runs the
# sample command script against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
bin=$PWD/build/bin
if [ ! -x "$bin/qedb" ]; then
  echo "qedb is not built yet: there is no demo service to run against." >&2
  exit 1
fi
rm -rf demo
bash examples/make-demo.sh "$bin/qedb" demo
export QE_REGISTRY=$PWD/demo/registry.reg
if [ ! -x "$bin/pelvaro" ]; then
  echo "pelvaro is not built yet; the demo service holds:"
  "$bin/qedb" dump demo/server/DEMO.db ALAP.AFA
  exit 0
fi
"$bin/qedb" dump demo/server/DEMO.db ALAP.AFA
"$bin/pelvaro" "${DEMO_USER:-ADMIN}/${DEMO_PASSWORD:-ADMIN}@DEMO" @examples/demo.pel
"$bin/qedb" dump demo/server/DEMO.db ALAP.AFA
