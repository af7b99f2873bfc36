#!/usr/bin/env bash
# Builds what the demo runs (the tool, qedb and the client library), makes a
# demo service with qedb in demo/ and runs the sample command script against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target pelvaro qedb qesdbcli
bin=$PWD/build/bin
rm -rf demo
sh examples/make-demo.sh demo "$bin/qedb"
cd demo
export QE_REGISTRY=$PWD/registry.reg
echo "== VAT rates before"
"$bin/qedb" dump DEMO.db ALAP.AFA
if [ ! -x "$bin/pelvaro" ]; then
  echo "pelvaro is not built yet: the sample script demo.pel was not run." >&2
  exit 1
fi
"$bin/pelvaro" SYSADM/DEMO@DEMO @demo.pel
echo "== VAT rates after"
"$bin/qedb" dump DEMO.db ALAP.AFA
