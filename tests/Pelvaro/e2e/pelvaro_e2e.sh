#!/bin/sh
# Runs the real pelvaro against a demo service made with qedb, in a directory
# of its own, and checks its exit code, its standard output byte for byte and
# what it left on the server.
#
#   pelvaro_e2e.sh PELVARO QEDB EXAMPLES_DIR CASE
#
# Output is compared as the tool writes it in code page 1250 (LC_ALL=C, no
# conversion); the case "utf8" checks the conversion for a UTF-8 locale. The
# line of an error block that names the thrower's source line is compared as
# "Sor:<tab>N", since that number belongs to the thrower's source.
set -u
# qedb and the tool write their bytes unconverted in the C locale.
LC_ALL=C
export LC_ALL

pelvaro=$1
qedb=$2
examples=$3
case_name=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/pe2e.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAIL: $*"
  failed=1
}

# Builds the demo service and its connection DEMO in $work.
make_service() {
  sh "$examples/make-demo.sh" "$work" "$qedb" >"$work/make.log" 2>&1 || {
    cat "$work/make.log"
    echo "FAIL: make-demo.sh"
    exit 1
  }
}

# Keeps the planted service as planted.db and runs s.pel on it: the login
# refuses the service as damaged.
run_planted() {
  cp "$work/DEMO.db" "$work/planted.db"
  run SYSADM/DEMO@DEMO @s.pel
  expect_rc $((10065 % 256))
  expected_block 'Az adatb\0341zis megs\0351r\0374lt, nem haszn\0341lhat\0363!\r\n (DEMO, InitUserEx)' 10065 'GenModules\QesCliStl\QeConn'
  expect_out
}

# The demo service, the connection FULL to its copy in s/ and the empty s/,
# where a case mounts a small file system of its own; skipped where no mount
# namespace can be made.
small_disk_service() {
  unshare -m true 2>/dev/null || { echo "skipped: no mount namespace here"; exit 77; }
  make_service
  (cd "$work" && QE_REGISTRY="$work/registry.reg" "$qedb" connection FULL --server s \
      --service DEMO >/dev/null) || fail "connection FULL"
  mkdir "$work/s"
}

# The tables of the demo schema as DB.TABLE, one a line.
tables() {
  awk '$1 == "database" { db = $2 } $1 == "table" { print db "." $2 }' "$examples/demo.ddl"
}

# Dumps every table of the service into file $1.
dump_all() {
  : >"$1"
  for t in $(tables); do
    "$qedb" dump "$work/DEMO.db" "$t" >>"$1" || fail "dump $t"
  done
}

# Runs the tool from $work with the given arguments; rc, $work/out, $work/err.
# The registry is $registry where a case sets it.
run() {
  rc=0
  (cd "$work" && QE_REGISTRY="${registry:-$work/registry.reg}" LC_ALL="${locale:-C}" "$pelvaro" "$@" \
      >"$work/out" 2>"$work/err" </dev/null) || rc=$?
}

# A script file in $work from printf-style text.
script() {
  printf "$2" >"$work/$1"
}

expect_rc() {
  [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"
}

# Compares the output, with the thrower's line number masked, against the
# expected bytes in $work/expected.
expect_out() {
  tab=$(printf '\t')
  sed "s/^  Sor:$tab[0-9][0-9]*\$/  Sor:${tab}N/" "$work/out" >"$work/out.masked"
  if ! cmp -s "$work/expected" "$work/out.masked"; then
    fail "standard output differs"
    echo "expected:"; od -c "$work/expected"
    echo "actual:"; od -c "$work/out"
  fi
}

# Expected output from printf-style text.
expected() {
  printf "$1" >"$work/expected"
}

# The labels of the error block as the tool writes them (printf %b).
label_info='Kieg\0351sz\0355t\0365 inform\0341ci\0363k:'
label_code='Hibak\0363d:'
label_function='Elj\0341r\0341s:'

# The expected error block and the main routine's final line break: error
# text (printf %b), code, thrower's module.
expected_block() {
  printf '%b\n-------------------------------------------------\n\n%b\n  Utils\\Pelvaro\\Pelvaro, 238\n  %b\t%s\n  Modul:\t%s\n  %b\tNULL\n  Sor:\tN\n' \
    "$1" "$label_info" "$label_code" "$2" "$3" "$label_function" >"$work/expected"
}

expect_unchanged() {
  dump_all "$work/after"
  cmp -s "$work/before" "$work/after" || {
    fail "the service changed"
    diff "$work/before" "$work/after"
  }
}

afa_row() {  # id name (printf %b) value active deleted
  printf "insert into ALAP.AFA(AFA_ID,AFA_NEV,AFA_ERTEK,AFA_AKTIV,AFA_TOROLT,CREATOR,CREATE,LASTMOD,LASTMDT)\n\tvalues(%s, '%b', %s, %s, %s, -1, 0, -1, 0);\n" "$@"
}

# AFA as the demo data leave it, rows 1 to 5.
demo_afa() {
  afa_row 1 '27%' 27 01 00
  afa_row 2 '18%' 18 01 00
  afa_row 3 '5%' 5 01 00
  afa_row 4 '25%' 25 00 01
  afa_row 5 'Alanyi ad\0363mentes' 0 01 00
}

# A hot journal $1 (its first byte is not 0) whose end names $2 as its
# super-journal, as SQLite reads it: the name, its length and checksum (the
# sum of its bytes) as big-endian 32-bit numbers, the journal magic.
plant_journal() {
  escapes=$(printf '%s' "$2" | od -An -v -tu1 | awk '
    function be(v) {
      return sprintf("\\%03o\\%03o\\%03o\\%03o", int(v / 16777216) % 256, int(v / 65536) % 256,
                     int(v / 256) % 256, v % 256)
    }
    { for (i = 1; i <= NF; i++) { n++; sum += $i; out = out sprintf("\\%03o", $i) } }
    END { printf "x%s%s%s\\331\\325\\005\\371\\040\\241\\143\\327", out, be(n), be(sum) }')
  printf "$escapes" >"$1"
}

expect_afa() {
  "$qedb" dump "$work/DEMO.db" ALAP.AFA >"$work/afa" || fail "dump AFA"
  cmp -s "$work/afa.expected" "$work/afa" || {
    fail "AFA differs"
    diff "$work/afa.expected" "$work/afa"
  }
}

usage_text='\n\nUsage:\n\n  pelvaro user/passvord@database @command_script_file\n\n\n\n'

case "$case_name" in
usage)
  for args in "" "-?" "/?" "SYSADM/DEMO@DEMO"; do
    if [ -z "$args" ]; then run; else run "$args"; fi
    expect_rc 0
    expected "$usage_text"
    expect_out
  done
  ;;
command_line)
  run a/b@c @s -x more
  expect_rc 1
  expected 'Can not connect to database.\n\n'
  expect_out
  run a/b@c script.pel
  expect_rc 2
  expected 'Command script parameter not found.\n\n'
  expect_out
  for connect in "-?" "SYSADM@DEMO" "/DEMO@DEMO"; do
    run "$connect" @file
    expect_rc 3
    expected 'Bad  password param!\n'
    expect_out
  done
  run SYSADM/@DEMO @file
  expect_rc 3
  expected 'Bad connection param!\n'
  expect_out
  ;;
unknown_connection)
  make_service
  dump_all "$work/before"
  script s.pel 'ADD 7 X 5\n'
  run SYSADM/DEMO@NOPE @s.pel
  expect_rc $((10039 % 256))
  expected_block 'Nem l\0351tez\0365 szolg\0341ltat\0341s!\r\n (NOPE)' 10039 'GenModules\QesCliStl\QeConn'
  expect_out
  expect_unchanged
  ;;
planted_registry)
  # A registry another user planted in a directory every user may write is
  # not read, and the error names it; the caller's own file there serves.
  [ "$(id -u)" -eq 0 ] || { echo "skipped: planting another user's file needs root"; exit 77; }
  make_service
  dump_all "$work/before"
  script s.pel 'ADD 7 X 5\n'
  mkdir -m 1777 "$work/shared"
  registry=$work/shared/registry.reg
  cp "$work/registry.reg" "$registry"
  chown 65534 "$registry"
  run SYSADM/DEMO@DEMO @s.pel
  expect_rc $((10039 % 256))
  expected_block "Nem l\0351tez\0365 szolg\0341ltat\0341s!\r\n (DEMO, the registry $registry cannot be read: the file $registry lies in a sticky directory that every user may write and belongs to another user, so it is not opened)" 10039 'GenModules\QesCliStl\QeConn'
  expect_out
  expect_unchanged
  chown 0 "$registry"
  run SYSADM/DEMO@DEMO @s.pel
  expect_rc 0
  ;;
refused_login)
  make_service
  dump_all "$work/before"
  script s.pel 'ADD 7 X 5\n'
  for connect in SYSADM/WRONG@DEMO NOBODY/DEMO@DEMO; do
    run "$connect" @s.pel
    expect_rc 3
    expected 'Can not create connection!\r\n\n'
    expect_out
    [ -s "$work/err" ] || fail "no refusal box for $connect"
  done
  run SYSADM/WRONG@DEMO @s.pel
  grep -q "$(printf 'Nem megfelel\365 jelsz\363!')" "$work/err" || fail "no wrong-password reason"
  grep -q WRONG "$work/err" && fail "the password is shown"
  expect_unchanged
  ;;
script_not_loaded)
  make_service
  dump_all "$work/before"
  run SYSADM/DEMO@DEMO @missing.pel
  expect_rc $((10011 % 256))
  expected 'missing.pelScript parsing is failed!\n'
  expect_out
  : >"$work/empty.pel"
  run SYSADM/DEMO@DEMO @empty.pel
  expect_rc $((10011 % 256))
  expected 'empty.pelScript parsing is failed!\n'
  expect_out
  run SYSADM/DEMO@DEMO @
  expect_rc $((10011 % 256))
  expected 'Script parsing is failed!\n'
  expect_out
  expect_unchanged
  ;;
nothing_to_run)
  make_service
  dump_all "$work/before"
  script breaks.pel '\r\n\n\r\r\n'
  script nocmd.pel ' ADD 7 X 5\n"add" 8 X 5\nFOO 9\n-ADD 10 X 5\n'
  for s in breaks.pel nocmd.pel; do
    run SYSADM/demo@demo "@$s"
    expect_rc 0
    expected '\n'
    expect_out
  done
  expect_unchanged
  ;;
demo)
  make_service
  run SYSADM/DEMO@DEMO @demo.pel
  expect_rc 0
  expected '\n'
  expect_out
  {
    afa_row 1 '27%' 27 00 01
    afa_row 2 '18%' 18 01 00
    afa_row 3 '5%' 5 00 01
    afa_row 4 '25%' 25 00 01
    afa_row 5 'Alanyi ad\0363mentes' 0 01 00
    afa_row 6 '20%' 20 01 00
    printf 'commit;\n'
  } >"$work/afa.expected"
  expect_afa
  # MOD 1 6 moved the references to 1 over to 6; ZAP cleared those to 9,
  # which AFA never held.
  "$qedb" dump "$work/DEMO.db" CIKTORZS.CikkAr >"$work/cikkar"
  grep -q "values(1, 'Olajsz.r.', 3490, 6, 6);" "$work/cikkar" || fail "CikkAr row 1 not moved to 6"
  grep -q "values(4, 'R.gi alkatr.sz', 100, 4, -1);" "$work/cikkar" || fail "CikkAr row 4 not cleared"
  ;;
commands_in_any_case)
  make_service
  script s.pel 'add 7 "Kis N\351v" 5\nAdd 8 nagy-3\n'
  run SYSADM/DEMO@DEMO @s.pel
  expect_rc 0
  expected '\n'
  expect_out
  {
    demo_afa
    afa_row 7 'Kis N\0351v' 5 01 00
    afa_row 8 'NAGY' 3 01 00
    printf 'commit;\n'
  } >"$work/afa.expected"
  expect_afa
  ;;
rollback)
  make_service
  dump_all "$work/before"
  script notfound.pel 'ADD 7 X 5\nMOD 1 6 "20%%" 20\nDELL 99\nADD 8 Y 6\n'
  run SYSADM/DEMO@DEMO @notfound.pel
  expect_rc $((10002 % 256))
  expected_block 'Sikertelen keres\0351s!\r\n (DELL: AFA_ID, 99)' 10002 'Utils\Pelvaro\Pelvaro'
  expect_out
  expect_unchanged
  script param.pel 'ADD 7 X 5\nADD 8 X\n'
  run SYSADM/DEMO@DEMO @param.pel
  expect_rc 17
  expected_block 'Az adat nem tal\0341lhat\0363!\r\n (ADD: value)' 17 'Utils\Pelvaro\Pelvaro'
  expect_out
  expect_unchanged
  ;;
rejected_line)
  make_service
  script s.pel 'ADD 7 A 1\nADD 8 B 2\nADD 9 \\ 3\nADD 10 C 4\n'
  run SYSADM/DEMO@DEMO @s.pel
  expect_rc 0
  expected '\n'
  expect_out
  {
    demo_afa
    afa_row 7 A 1 01 00
    afa_row 8 B 2 01 00
    printf 'commit;\n'
  } >"$work/afa.expected"
  expect_afa
  ;;
skip_missing)
  make_service
  # A work item of rate 2 whose work sheet 99 does not exist.
  printf "insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt)\n\tvalues(9, 99, 7, 2, 'Lost', 00);\ncommit;\n" \
    >"$work/extra.sql"
  "$qedb" load "$work/DEMO.db" "$work/extra.sql" >/dev/null || fail "load extra.sql"
  dump_all "$work/before"
  script s.pel 'REP 2 3\n'
  for switch in "" x -xx; do
    if [ -z "$switch" ]; then run SYSADM/DEMO@DEMO @s.pel; else run SYSADM/DEMO@DEMO @s.pel "$switch"; fi
    expect_rc 255
    expected_block 'missing-mkl\r\n (ML_ID, 99)' -1 'Utils\Pelvaro\mklafacorr'
    expect_out
    expect_unchanged
  done
  for switch in -x /x -X /X; do
    run SYSADM/DEMO@DEMO @s.pel "$switch"
    expect_rc 0
    expected '\n'
    expect_out
    expect_unchanged
  done
  ;;
utf8)
  make_service
  script s.pel 'DELL 99\n'
  locale=C.UTF-8
  run SYSADM/DEMO@DEMO @s.pel
  locale=
  expect_rc $((10002 % 256))
  label_info='Kieg\0303\0251sz\0303\0255t\0305\0221 inform\0303\0241ci\0303\0263k:'
  label_code='Hibak\0303\0263d:'
  label_function='Elj\0303\0241r\0303\0241s:'
  expected_block 'Sikertelen keres\0303\0251s!\r\n (DELL: AFA_ID, 99)' 10002 'Utils\Pelvaro\Pelvaro'
  expect_out
  ;;
refusal_details)
  # Nobody can open the details of an unattended box: they are in the log.
  make_service
  script s.pel 'ADD 7 X 5\n'
  run SYSADM/SECRETPW@DEMO @s.pel
  expect_rc 3
  expected 'Can not create connection!\r\n\n'
  expect_out
  grep -q 'SYSADM/\*\*\*@DEMO' "$work/err" || fail "the refusal does not name user and connection"
  grep -q SECRETPW "$work/err" && fail "the password is shown"
  ;;
script_not_regular)
  make_service
  dump_all "$work/before"
  script s.pel 'ADD 7 X 5\n'
  mkfifo "$work/fifo.pel"
  mkdir "$work/dir.pel"
  for s in fifo.pel dir.pel /dev/null; do
    # A run that waits for a writer of the FIFO is ended, and fails.
    rc=0
    (cd "$work" && QE_REGISTRY="$work/registry.reg" timeout 60 "$pelvaro" SYSADM/DEMO@DEMO "@$s" \
        >"$work/out" 2>"$work/err" </dev/null) || rc=$?
    expect_rc $((10011 % 256))
    expected "${s}Script parsing is failed!\n"
    expect_out
  done
  expect_unchanged
  ;;
password_hidden)
  # On a terminal (script(1) makes one) the refusal box waits for a key, so
  # the process list is looked at while the run goes on; then Enter.
  make_service
  script s.pel 'ADD 7 X 5\n'
  rc=0
  {
    tries=0
    while [ ! -s "$work/pid" ] && [ "$tries" -lt 400 ]; do
      tries=$((tries + 1))
      sleep 0.05
    done
    pid=$(cat "$work/pid" 2>/dev/null)
    tries=0
    while [ -n "$pid" ] && [ "$tries" -lt 400 ]; do
      tr '\000' ' ' <"/proc/$pid/cmdline" >"$work/shown"
      grep -q 'SYSADM/\*\*\*@DEMO' "$work/shown" && break
      tries=$((tries + 1))
      sleep 0.05
    done
    printf '\r'
  } | (cd "$work" && QE_REGISTRY="$work/registry.reg" \
         command script -qefc "echo \$\$ >'$work/pid'; exec '$pelvaro' SYSADM/SECRETPW@DEMO @s.pel" /dev/null \
         >"$work/tty") || rc=$?
  expect_rc 3
  shown=$(cat "$work/shown" 2>/dev/null)
  case "$shown" in
  *SECRETPW*) fail "the process list shows the password: $shown" ;;
  *'SYSADM/***@DEMO'*' @s.pel'*) ;;
  *) fail "the process list shows: $shown" ;;
  esac
  grep -q 'Can not create connection!' "$work/tty" || fail "no refusal on the terminal"
  # The box waited: its details stayed behind their button.
  grep -q 'SYSADM/\*\*\*@DEMO' "$work/tty" && fail "the waiting box opened its details"
  grep -q SECRETPW "$work/tty" && fail "the password is shown"
  ;;
password_hidden_wrong_arguments)
  # A wrong command line ends at once: with standard output a pipe that is
  # full, the tool's first message waits, and the process list is looked at
  # meanwhile. The password must be gone from it on every path.
  mkfifo "$work/full"
  exec 3<>"$work/full"
  dd if=/dev/zero of="$work/full" bs=4096 count=1024 oflag=nonblock 2>/dev/null
  for args in "SYSADM/SECRETPW@DEMO" "SYSADM/SECRETPW@DEMO s.pel" "SYSADM/SECRETPW@DEMO @s.pel -x more"; do
    # $args splits into the arguments at its blanks.
    (cd "$work" && exec "$pelvaro" $args) >&3 2>/dev/null </dev/null &
    pid=$!
    tries=0
    shown=
    while [ "$tries" -lt 200 ]; do
      shown=$(tr '\000' ' ' <"/proc/$pid/cmdline")
      case "$shown" in
      *SECRETPW*) ;;
      *"SYSADM/***@DEMO"*) break ;;
      esac
      tries=$((tries + 1))
      sleep 0.05
    done
    kill "$pid"
    wait "$pid" 2>/dev/null
    case "$shown" in
    *"SYSADM/***@DEMO"*) ;;
    *) fail "with $args the process list shows: $shown" ;;
    esac
  done
  exec 3>&-
  ;;
full_disk)
  # The disk fills up while the run writes: the service lives on a small file
  # system of its own, mounted in a mount namespace of the run's own, with
  # 64 KiB left, which the commit of 3000 new rates outgrows. The error names
  # the service file.
  small_disk_service
  awk 'BEGIN { for (id = 100; id < 3100; id++) print "ADD " id " R" id " 5" }' >"$work/big.pel"
  rc=0
  unshare -m sh -c '
    mount --make-rprivate / && mount -t tmpfs -o size=2m tmpfs "$1/s" || exit 77
    cp "$1/DEMO.db" "$1/s/DEMO.db" || exit 1
    dd if=/dev/zero of="$1/s/room" bs=1k count=64 2>/dev/null || exit 1
    dd if=/dev/zero of="$1/s/filler" bs=64k 2>/dev/null
    rm "$1/s/room"
    cd "$1" && QE_REGISTRY="$1/registry.reg" "$2" SYSADM/DEMO@FULL @big.pel \
        >"$1/out" 2>"$1/err" </dev/null
    rc=$?
    "$3" dump s/DEMO.db ALAP.AFA >"$1/afa" || exit 1
    exit $rc
  ' sh "$work" "$pelvaro" "$qedb" || rc=$?
  [ "$rc" -eq 77 ] && { echo "skipped: no small file system here"; exit 77; }
  expect_rc $((10006 % 256))
  expected_block 'F\0341jl \0355r\0341si hiba!\r\n (s/DEMO.db)' 10006 'GenModules\QesCliStl\DbDescMap'
  expect_out
  { demo_afa; printf 'commit;\n'; } >"$work/afa.expected"
  cmp -s "$work/afa.expected" "$work/afa" || {
    fail "AFA differs"
    diff "$work/afa.expected" "$work/afa"
  }
  ;;
out_of_range)
  make_service
  dump_all "$work/before"
  # Each script must end with error 2004 (its text, then the error block's
  # argument list, thrower module) and leave the service as it was.
  refused() {
    script s.pel "$1"
    run SYSADM/DEMO@DEMO @s.pel
    expect_rc $((2004 % 256))
    expected_block "Hib\\0341s mez\\0365\\0351rt\\0351k!\\r\\n $2" 2004 "$3"
    expect_out
    expect_unchanged
  }
  # 4294967297 would wrap onto rate 1: every reference of rate 2 would move
  # to rate 1 and the run would commit.
  refused 'ADD 7 X 5\nMODL 2 4294967297\n' '(MOD/MODL/MODS: id, 4294967297)' 'Utils\Pelvaro\Pelvaro'
  refused 'ADD 7 X 5\nADD 8 Y 1e309\n' '(AFA, AFA_ERTEK)' 'GenModules\QesCliStl\DbDesc'
  ;;
planted_trigger)
  # SQLite builds a schema row from its text and never reads its type: a
  # trigger filed under another spelling of its type, or as a table, is a
  # trigger all the same. The run is refused at the log-in and the trigger
  # never fires.
  make_service
  dump_all "$work/before"
  script s.pel 'ADD 6 "20%%" 20\n'
  body="CREATE TRIGGER planted AFTER INSERT ON rec_1_0 BEGIN INSERT INTO qe_param VALUES(''planted'', ''x''); DELETE FROM rec_1_0 WHERE id = 1; END"
  for type in TRIGGER Trigger table; do
    sqlite3 "$work/DEMO.db" "PRAGMA writable_schema=ON; INSERT INTO sqlite_master VALUES('$type', 'planted', 'rec_1_0', 0, '$body');" ||
      fail "cannot plant the trigger as $type"
    run_planted
    cmp -s "$work/planted.db" "$work/DEMO.db" || fail "the service file changed ($type)"
    [ -s "$work/DEMO.db-wal" ] && fail "the service has writes in its log ($type)"
    sqlite3 "$work/DEMO.db" "PRAGMA writable_schema=ON; DELETE FROM sqlite_master WHERE name = 'planted';" ||
      fail "cannot remove the trigger"
    expect_unchanged
  done
  ;;
planted_journal)
  # A journal beside the service or its lock file whose end names a
  # super-journal makes SQLite delete that file at the first read. The
  # engine never makes one: the run and every qedb command that opens the
  # service are refused, the qedb error names the journal, and every file
  # stays as it was.
  make_service
  dump_all "$work/before"
  mkdir "$work/other"
  printf 'precious' >"$work/other/victim"
  chmod 600 "$work/other/victim"
  script s.pel 'ADD 6 "20%%" 20\n'
  { afa_row 6 'X' 5 01 00; printf 'commit;\n'; } >"$work/add.sql"
  printf 'database UJ id 30 version 1.0.0.0\n  table T\n    A long unique\n' >"$work/uj.ddl"
  for journal in DEMO.db-journal DEMO.lck-journal; do
    plant_journal "$work/$journal" "$work/other/victim"
    cp "$work/$journal" "$work/journal.planted"
    run_planted
    for command in "dump DEMO.db ALAP.AFA" "load DEMO.db add.sql" "user DEMO.db UJ JELSZO" \
                   "schema DEMO.db uj.ddl"; do
      rc=0
      # $command splits into the words of the command.
      (cd "$work" && "$qedb" $command >"$work/out" 2>"$work/err") || rc=$?
      [ "$rc" -ne 0 ] || fail "qedb $command with $journal: exit 0"
      grep -q "$journal names the super-journal" "$work/err" ||
        fail "qedb $command with $journal says: $(cat "$work/err")"
    done
    [ "$(cat "$work/other/victim")" = precious ] || fail "the file $journal names is gone"
    cmp -s "$work/journal.planted" "$work/$journal" || fail "$journal changed"
    cmp -s "$work/planted.db" "$work/DEMO.db" || fail "the service file changed ($journal)"
    rm "$work/$journal"
    expect_unchanged
  done
  ;;
redefined_index)
  # The engine relies on the unique index of AFA_ID to refuse a duplicate
  # rate: with it made non-unique, or dropped, ADD 1 would commit a second
  # rate 1. The run is refused at the log-in and nothing changes.
  make_service
  dump_all "$work/before"
  script s.pel 'ADD 1 "dup" 20\n'
  for sql in "DROP INDEX rec_1_0_k0; CREATE INDEX rec_1_0_k0 ON rec_1_0(k0)" \
             "DROP INDEX rec_1_0_k0"; do
    sqlite3 "$work/DEMO.db" "$sql" || fail "cannot plant: $sql"
    run_planted
    cmp -s "$work/planted.db" "$work/DEMO.db" || fail "the service file changed ($sql)"
    sqlite3 "$work/DEMO.db" "DROP INDEX IF EXISTS rec_1_0_k0; CREATE UNIQUE INDEX rec_1_0_k0 ON rec_1_0(k0)" ||
      fail "cannot mend the index"
    expect_unchanged
  done
  run SYSADM/DEMO@DEMO @s.pel
  expect_rc $((10005 % 256))
  expect_unchanged
  ;;
full_disk_login)
  # The disk is full as the run logs in: the service's files cannot be
  # written. The error names the service file, as a failed commit's does.
  small_disk_service
  script s.pel 'ADD 6 "20%%" 20\n'
  rc=0
  unshare -m sh -c '
    mount --make-rprivate / && mount -t tmpfs -o size=2m tmpfs "$1/s" || exit 77
    cp "$1/DEMO.db" "$1/s/DEMO.db" || exit 1
    dd if=/dev/zero of="$1/s/filler" bs=4k 2>/dev/null
    cd "$1" && QE_REGISTRY="$1/registry.reg" "$2" SYSADM/DEMO@FULL @s.pel \
        >"$1/out" 2>"$1/err" </dev/null
  ' sh "$work" "$pelvaro" || rc=$?
  [ "$rc" -eq 77 ] && { echo "skipped: no small file system here"; exit 77; }
  expect_rc $((10006 % 256))
  expected_block 'F\0341jl \0355r\0341si hiba!\r\n (s/DEMO.db)' 10006 'GenModules\QesCliStl\QeConn'
  expect_out
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ "$failed" -eq 0 ] || exit 1
echo "ok: $case_name"
