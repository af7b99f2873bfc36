#!/usr/bin/env python3
"""Times `qedb load` of a generated insert script against plain SQLite.

    python3 bench/load_bench.py --qedb build/bin/qedb [--rows 1000000] [--pairs 3]

The script inserts ROWS work items into WORK.munkatetel of the demo schema
(examples/demo.ddl). The plain side is a short Python program that inserts the
same record images and key columns into the same table of a byte-for-byte copy
of the fresh service, with the engine's settings (WAL, synchronous=FULL, the
same cache size), in one transaction. Both sides run as child processes; the
wall time of each and its peak resident memory are printed per run. The two
end states must hold the same rows, record numbers and key columns, else no
ratio is printed. Each pair runs on fresh copies, the order of the two sides
alternating between pairs; the median ratio and the range are printed last.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DDL = os.path.join(HERE, "..", "examples", "demo.ddl")
TABLE = "rec_3_3"  # WORK (dbid 3), its fourth table: munkatetel
RATES = [1] * 65 + [6] * 5 + [2] * 10 + [3] * 10 + [5] * 5 + [4] * 3 + [9] + [-1]

# The rows, shared by both sides: (mut_id, ml_id, mtt_id, afa_id, name, deleted).
ROW_SOURCE = r'''
def rows(n):
    for i in range(n):
        yield (i + 1, i // 10 + 1, 7, RATES[(i * 7919) % len(RATES)],
               "Munkat\u00e9tel %d" % (i + 1), 0x49 if i % 50 == 0 else 0x4E)
'''

# The plain side: builds each record image and its key encodings (a signed
# 32-bit key is big-endian with the top bit flipped) and inserts them.
PLAIN = r'''
import sqlite3, struct, sys, time
RATES = %(rates)r
%(rows)s
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("PRAGMA journal_mode=WAL")
db.execute("PRAGMA synchronous=FULL")
db.execute("PRAGMA cache_size=-131072")
cols = [c[1] for c in db.execute("PRAGMA table_info(%(table)s)") if c[1].startswith("k")]
image = struct.Struct("<iiii41sB2x")
key = struct.Struct(">I")
records = [(image.pack(mut, ml, mtt, afa, name.encode("cp1250"), deleted),
            key.pack((mut + 2**32) %% 2**32 ^ 0x80000000),
            key.pack((ml + 2**32) %% 2**32 ^ 0x80000000))
           for mut, ml, mtt, afa, name, deleted in rows(int(sys.argv[2]))]
start = time.perf_counter()
db.execute("BEGIN")
db.executemany("INSERT INTO %(table)s(rec, %%s) VALUES(?, ?, ?)" %% ", ".join(cols), records)
db.execute("COMMIT")
db.close()
print(time.perf_counter() - start)
'''


def run(cmd):
    """Runs a child; returns (wall seconds, peak RSS in MiB, its standard output)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed (%d): %s" % (os.waitstatus_to_exitcode(status), " ".join(cmd)))
    return seconds, usage.ru_maxrss / 1024.0, out


def write_script(path, n):
    exec(ROW_SOURCE, globals())
    with open(path, "w", encoding="cp1250", newline="\n") as f:
        for mut, ml, mtt, afa, name, deleted in rows(n):  # noqa: F821
            f.write("insert into WORK.munkatetel(mut_id,ml_id,mtt_id,afa_id,MUT_Nev,MUT_Torolt)\n"
                    "\tvalues(%d, %d, %d, %d, '%s', %02X);\n" % (mut, ml, mtt, afa, name, deleted))
        f.write("commit;\n")


def same_rows(a, b):
    import sqlite3
    db = sqlite3.connect(a)
    db.execute("ATTACH ? AS other", (b,))
    q = "SELECT count(*) FROM (SELECT * FROM %s%s EXCEPT SELECT * FROM %s%s)"
    diff = db.execute(q % ("main.", TABLE, "other.", TABLE)).fetchone()[0]
    diff += db.execute(q % ("other.", TABLE, "main.", TABLE)).fetchone()[0]
    count = db.execute("SELECT count(*) FROM main.%s" % TABLE).fetchone()[0]
    db.close()
    return diff == 0, count


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--qedb", required=True, help="the qedb binary")
    ap.add_argument("--rows", type=int, default=1000000)
    ap.add_argument("--pairs", type=int, default=3)
    ap.add_argument("--dir", help="work directory (default: a new one under /tmp, removed after)")
    args = ap.parse_args()
    qedb = os.path.abspath(args.qedb)
    work = args.dir or tempfile.mkdtemp(prefix="load_bench.")
    os.makedirs(work, exist_ok=True)
    try:
        fresh = os.path.join(work, "FRESH.db")
        script = os.path.join(work, "load.sql")
        plain = os.path.join(work, "plain.py")
        for f in (fresh, fresh + "-wal", fresh + "-shm"):
            if os.path.exists(f):
                os.remove(f)
        subprocess.check_call([qedb, "create", fresh, "--user", "bench", "--password", "bench"])
        subprocess.check_call([qedb, "schema", fresh, DDL])
        write_script(script, args.rows)
        with open(plain, "w") as f:
            f.write(PLAIN % {"rates": RATES, "rows": ROW_SOURCE, "table": TABLE})
        print("rows %d, script %.1f MiB" % (args.rows, os.path.getsize(script) / 2**20))
        ratios = []
        for pair in range(args.pairs):
            a, b = os.path.join(work, "QEDB.db"), os.path.join(work, "PLAIN.db")
            shutil.copyfile(fresh, a)
            shutil.copyfile(fresh, b)
            sides = [("qedb", [qedb, "load", a, script]), ("plain", [sys.executable, plain, b, str(args.rows)])]
            if pair % 2:
                sides.reverse()
            took = {}
            for name, cmd in sides:
                took[name] = run(cmd)
            equal, count = same_rows(a, b)
            if not equal or count != args.rows:
                sys.exit("the two end states differ (%d rows)" % count)
            qedb_s, qedb_mib, _ = took["qedb"]
            plain_s, plain_mib, out = took["plain"]
            insert_s = float(out)
            ratio = qedb_s / insert_s
            ratios.append(ratio)
            print("pair %d: qedb %.2f s (%.0f rows/s, peak %.0f MiB)   plain %.2f s, of it inserting %.2f s"
                  " (peak %.0f MiB)   ratio %.2f"
                  % (pair + 1, qedb_s, args.rows / qedb_s, qedb_mib, plain_s, insert_s, plain_mib, ratio))
            for f in (a, b):
                for g in (f, f + "-wal", f + "-shm", f[:-3] + ".lck"):
                    if os.path.exists(g):
                        os.remove(g)
        print("ratio of qedb's whole run to the plain side's inserting: median %.2f, range %.2f-%.2f" % (statistics.median(ratios), min(ratios), max(ratios)))
    finally:
        if not args.dir:
            shutil.rmtree(work)


if __name__ == "__main__":
    main()
