#!/usr/bin/env bash
# Checks the includes for what the build's include roots cannot refuse:
# - no include climbs out of the include roots: no ".." in its path and no
#   absolute path, anywhere in the tree;
# - the product modules (GenModules/, Common/, Utils/) include only the
#   standard C++ library and headers of the project: the operating system's
#   headers (POSIX, glibc and the like) are for Platform/ and Server/. A
#   quoted name counts as well, as the compiler falls back to the system's
#   headers for it. tests/, bench/ and fuzz/ may include the system's
#   headers: they drive processes, files and mounts of their own.
# Names each offending file and line and exits with 1 when there is one.
#
#   scripts/check-layers.sh [ROOT]      (default: this checkout)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

dirs=()
for d in GenModules Common Utils Platform Server tests bench fuzz; do
  [ -d "$d" ] && dirs+=("$d")
done
if [ ${#dirs[@]} -eq 0 ]; then
  echo "$0: no sources under $root" >&2
  exit 2
fi
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "${dirs[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' \
  -o -name '*.cpp' \) | LC_ALL=C sort >"$list"

# The headers of the C++17 standard library, and the compiler's ABI header,
# which names the types of errors.
standard="algorithm any array atomic bitset cassert ccomplex cctype cerrno cfenv cfloat charconv
  chrono cinttypes ciso646 climits clocale cmath codecvt complex condition_variable csetjmp csignal
  cstdalign cstdarg cstdbool cstddef cstdint cstdio cstdlib cstring ctgmath ctime cuchar cwchar
  cwctype deque exception execution filesystem forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory
  memory_resource mutex new numeric optional ostream queue random ratio regex scoped_allocator set
  shared_mutex sstream stack stdexcept streambuf string string_view strstream system_error thread
  tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  cxxabi.h"

awk -v list="$list" -v standard="$standard" '
function report(file, nr, text, why) {
  sub(/^[ \t]+/, "", text)
  printf "%s:%d: %s: %s\n", file, nr, text, why
  bad++
}
# A quoted name is the project'"'"'s when a header of the project ends in it at
# a folder boundary (QesUtils/QesString.h, Platform/file.h), or, for a bare
# name, when the header stands beside the includer or in an include folder.
function project(name, dir) {
  if ((dir "/" name) in header) return 1
  if (index(name, "/")) return (name in header) || (name in tail)
  return name in included
}
function check(file,   product, dir, line, nr, form, opener, closer, name, end) {
  product = file ~ /^(GenModules|Common|Utils)\//
  dir = file
  sub(/\/[^\/]*$/, "", dir)
  nr = 0
  while ((getline line < file) > 0) {
    nr++
    if (line !~ /^[ \t]*#[ \t]*include[ \t]*[<"]/) continue
    form = line
    sub(/^[ \t]*#[ \t]*include[ \t]*/, "", form)
    opener = substr(form, 1, 1)
    closer = opener == "<" ? ">" : "\""
    name = substr(form, 2)
    end = index(name, closer)
    if (end == 0) continue
    name = substr(name, 1, end - 1)
    if (name ~ /^\// || ("/" name "/") ~ /\/\.\.\//)
      report(file, nr, line, "climbs out of the include roots")
    else if (product && opener == "<" && !(name in allowed))
      report(file, nr, line, "not a standard C++ header: system headers belong in Platform/ and Server/")
    else if (product && opener == "\"" && !project(name, dir))
      report(file, nr, line, "no header of the project: system headers belong in Platform/ and Server/")
  }
  close(file)
}
BEGIN {
  n = split(standard, names, /[ \n]+/)
  for (i = 1; i <= n; i++) if (names[i] != "") allowed[names[i]] = 1
  count = 0
  while ((getline f < list) > 0) {
    files[++count] = f
    if (f !~ /\.(h|hpp)$/) continue
    header[f] = 1
    for (rest = f; (slash = index(rest, "/")) > 0; ) {
      rest = substr(rest, slash + 1)
      tail[rest] = 1
    }
    if (f ~ /(^|\/)[Ii]nclude\/[^\/]+$/) included[rest] = 1
  }
  close(list)
  bad = 0
  for (i = 1; i <= count; i++) check(files[i])
  if (bad) printf "%d include(s) against the layering\n", bad
  exit bad ? 1 : 0
}'
