#!/bin/sh
# Builds the demo service DIR/DEMO.db from demo.ddl and demo.sql and registers
# the connection DEMO in DIR/registry.reg.
#
#   examples/make-demo.sh DIR [QEDB]
#
# QEDB is the qedb command (default: $QEDB, else qedb beside the build's
# pelvaro in build/bin, else qedb on the PATH). DIR must not hold a DEMO.db yet.
set -eu

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 DIR [QEDB]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
dir=$1
qedb=${2:-${QEDB:-}}
if [ -z "$qedb" ]; then
  if [ -x "$here/../build/bin/qedb" ]; then
    qedb=$here/../build/bin/qedb
  else
    qedb=qedb
  fi
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if [ -e "$dir/DEMO.db" ]; then
  echo "$0: $dir/DEMO.db exists already" >&2
  exit 1
fi

"$qedb" create "$dir/DEMO.db" --user SYSADM --password DEMO
"$qedb" schema "$dir/DEMO.db" "$here/demo.ddl"
"$qedb" load "$dir/DEMO.db" "$here/demo.sql"

# The client keeps at most 31 characters of the server directory: a longer
# absolute path is registered as ".", so run the tool from DIR then.
server=$dir
if [ ${#server} -ge 32 ]; then
  server=.
fi
QE_REGISTRY="$dir/registry.reg" "$qedb" connection DEMO --server "$server" --service DEMO --timeout 30
cp "$here/demo.pel" "$dir/demo.pel"

echo "Demo service: $dir/DEMO.db (user SYSADM, password DEMO)"
echo "Connection DEMO: $dir/registry.reg (server $server)"
echo "Try:  cd $dir && QE_REGISTRY=\$PWD/registry.reg pelvaro SYSADM/DEMO@DEMO @demo.pel"
