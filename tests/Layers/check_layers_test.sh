#!/bin/sh
# scripts/check-layers.sh on a copy of the tree: it passes on the tree as it
# stands, and on each include planted in a new file of the copy it fails or
# passes as the layering says, naming the file and line when it fails.
#
#   check_layers_test.sh SOURCE_DIR
set -u
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/layers.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

check() {
  rc=0
  bash "$src/scripts/check-layers.sh" "$work/tree" >"$work/out" 2>&1 || rc=$?
}

mkdir "$work/tree"
for d in GenModules Common Utils Platform Server tests bench fuzz; do
  [ -d "$src/$d" ] && cp -R "$src/$d" "$work/tree/"
done
check
[ "$rc" -eq 0 ] || fail "the tree as it stands: $(cat "$work/out")"

# plant FILE LINE VERDICT: FILE (new in the copy) holds the include LINE at
# its line 2; VERDICT is "refused" or "allowed".
plant() {
  mkdir -p "$work/tree/$(dirname "$1")"
  printf '// planted\n%s\n' "$2" >"$work/tree/$1"
  check
  rm "$work/tree/$1"
  if [ "$3" = refused ]; then
    [ "$rc" -eq 1 ] || fail "$1: $2: exit code $rc, expected 1"
    grep -qF "$1:2: $2:" "$work/out" || fail "$1: $2 is not named: $(cat "$work/out")"
  else
    [ "$rc" -eq 0 ] || fail "$1: $2: refused: $(cat "$work/out")"
  fi
}

plant GenModules/QesUtils/Planted.cpp '#include <unistd.h>' refused
plant GenModules/QesUtils/Planted.cpp '#include "../QesCliStl/DbDesc.h"' refused
plant GenModules/QesUtils/Planted.cpp '#include "fcntl.h"' refused
plant GenModules/QesUtils/Planted.cpp '#include <string.h>' refused
plant GenModules/QesCliStl/Planted.h '#  include <sys/stat.h>' refused
plant Utils/Pelvaro/Planted.cpp '#include <dlfcn.h>' refused
plant Common/Include/qesclistl/planted.h '#include <pthread.h>' refused
plant Utils/Pelvaro/Planted.cpp '#include "/usr/include/iconv.h"' refused
plant tests/Pelvaro/Planted_test.cpp '#include "../Platform/TempDir.h"' refused
plant Platform/Planted.cpp '#include "./../GenModules/QesUtils/QesBuf.h"' refused
plant GenModules/QesUtils/Planted.cpp '#include <vector>' allowed
plant GenModules/QesUtils/Planted.cpp '#include "Platform/file.h"' allowed
plant GenModules/QesCliStl/Planted.cpp '#include "qesdbcli.h"' allowed
plant Platform/Planted.cpp '#include <fcntl.h>' allowed
plant Server/engine/Planted.cpp '#include <sys/stat.h>' allowed
plant tests/Pelvaro/Planted_test.cpp '#include <sys/wait.h>' allowed
plant fuzz/planted_fuzz.cpp '#include <unistd.h>' allowed

[ "$failed" -eq 0 ] || exit 1
echo "ok"
