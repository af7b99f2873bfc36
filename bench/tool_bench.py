#!/usr/bin/env python3
"""tool_bench: the VAT tool's MOD, MODL and ZAP against the same changes as plain SQL.

  python3 bench/tool_bench.py [--quick] [--items N] [--pairs K] [--works MOD,MODL,ZAP]
                              [--bin DIR] [--work DIR] [--callgrind]

Builds a demo-schema service (examples/demo.ddl) of N work items (default
1 000 000; --quick: 100 000) with qedb, then for each work runs K pairs on
fresh byte-for-byte copies of it: pelvaro with the work's script on one copy,
one SQLite transaction writing the same records on the other, the order of the
two sides alternating between pairs. After every pair both copies must dump the
same (qedb dump, every table) and every rec_* table must hold the same rows,
record numbers and key columns (EXCEPT both ways); a difference is printed and
ends the run with status 1, before any ratio is shown. Then it prints per work
the median ratio of the tool's time to the SQL side's, their range, and the
peak resident memory of each side. --callgrind adds one pair per work run
under callgrind and prints its instruction counts, the steadiest figure on a
busy machine.

The SQL side writes what the tool writes: record images spliced with substr
and || inside CAST(... AS BLOB) (|| yields TEXT, and a TEXT value never equals
a BLOB), key columns in the engine's encoding, and the work-item rule as one
UPDATE with correlated EXISTS / NOT EXISTS. It runs with the engine's settings
(WAL, synchronous=FULL, the engine's cache_size). Both sides run as child
processes; the SQL side's child times itself from opening the service to
closing it, so that its interpreter's start does not count, but its peak
memory includes the interpreter, whose own peak is printed beside it.
"""

import argparse
import filecmp
import os
import random
import re
import shutil
import sqlite3
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DDL = os.path.join(ROOT, "examples", "demo.ddl")
ENGINE_DIR = os.path.join(ROOT, "Server", "engine")

SERVICE = "BENCH"
USER = "SYSADM"
PASSWORD = "BENCH"
SYSDB_ID = 19
SYSDB_TABLES = ["tablespace", "dbuser", "tables", "fields", "fileblobs"]
KEPT = []  # copies left for a look after a difference

# The works and their scripts; the SQL for each is built by SqlFor.
WORKS = {
    "MOD": 'MOD 1 7 "28%" 28\n',
    "MODL": "MODL 1 7\n",
    "ZAP": "ZAP\n",
}

# Every reference is drawn with these shares (per cent).
REF_SHARES = [(1, 65), (6, 5), (2, 10), (3, 10), (5, 5), (4, 3), (9, 1), (-1, 1)]
BILL_TYPE_SHARES = [(1, 90), (14, 5), (10, 3), (18, 2)]
INACTIVE_BILL_TYPES = (10, 14, 15, 18)
NO_LINK = -1

# The SQL side's child times itself from opening the service to closing it, so
# that the interpreter's start does not count; it prints the rows it wrote,
# its wall and its CPU seconds.
SQL_CHILD = (
    "import sqlite3, sys, time\n"
    "with open(sys.argv[2]) as f:\n"
    "    script = f.read()\n"
    "wall, cpu = time.perf_counter(), time.process_time()\n"
    "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
    "c.executescript(script)\n"
    "written = c.total_changes\n"
    "c.close()\n"
    "print(written, time.perf_counter() - wall, time.process_time() - cpu)\n"
)


def Die(text):
    sys.stderr.write("tool_bench: %s\n" % text)
    sys.exit(1)


# ---------------------------------------------------------------------------
# The schema, laid out as the schema compiler lays it out: fields at their
# natural alignment in the record image, the image rounded up to the widest
# alignment, dictionary entries numbered per database (fields of a table, then
# its compound keys), and one key column k<entry> per key field or compound key.

SCALARS = {"short": ("s", 2), "int": ("i", 4), "long": ("l", 4), "float": ("f", 4),
           "double": ("F", 8), "dbaddr": ("d", 4)}


class Field(object):
    def __init__(self, name, letter, length, align, key):
        self.name, self.letter, self.length, self.align, self.key = name, letter, length, align, key
        self.pos = 0
        self.entry = 0


class Table(object):
    def __init__(self, db, name, index):
        self.db, self.name, self.index = db, name, index
        self.fields = []
        self.compound = []  # (name, [member names], unique, entry)
        self.image_size = 0

    @property
    def sql(self):
        return "rec_%d_%d" % (self.db.dbid, self.index)

    def F(self, name):
        for f in self.fields:
            if f.name.lower() == name.lower():
                return f
        Die("table %s has no field %s" % (self.name, name))

    def Col(self, name):
        """The key column of a key field or compound key."""
        for f in self.fields:
            if f.name.lower() == name.lower() and f.key:
                return "k%d" % f.entry
        for cname, _, _, entry in self.compound:
            if cname.lower() == name.lower():
                return "k%d" % entry
        Die("table %s has no key %s" % (self.name, name))

    def KeyColumns(self):
        cols = ["k%d" % f.entry for f in self.fields if f.key]
        return cols + ["k%d" % c[3] for c in self.compound]


class Database(object):
    def __init__(self, name, dbid):
        self.name, self.dbid = name, dbid
        self.tables = []

    def T(self, name):
        for t in self.tables:
            if t.name.lower() == name.lower():
                return t
        Die("database %s has no table %s" % (self.name, name))


def ParseSchema(path):
    dbs = []
    for number, raw in enumerate(open(path, encoding="utf-8"), 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        head = words[0].lower()
        if head == "database":
            dbs.append(Database(words[1], int(words[words.index("id") + 1])))
        elif head == "table":
            dbs[-1].tables.append(Table(dbs[-1], words[1], len(dbs[-1].tables)))
        elif head in ("key", "unique"):
            m = re.match(r"(unique\s+)?key\s+(\w+)\s*\(([^)]*)\)", line, re.I)
            if not m:
                Die("%s:%d: cannot read %r" % (path, number, line))
            members = [w.strip() for w in m.group(3).split(",")]
            dbs[-1].tables[-1].compound.append((m.group(2), members, bool(m.group(1)), 0))
        else:
            name, kind = words[0], words[1].lower()
            key = words[2].lower() if len(words) > 2 else None
            m = re.match(r"char\((\d+)\)$", kind)
            if m:
                field = Field(name, "c", int(m.group(1)), 1, key)
            elif kind in SCALARS:
                letter, length = SCALARS[kind]
                field = Field(name, letter, length, length, key)
            else:
                Die("%s:%d: type %s is not handled here" % (path, number, kind))
            dbs[-1].tables[-1].fields.append(field)
    for db in dbs:
        entry = 0
        for t in db.tables:
            pos, widest = 0, 1
            for f in t.fields:
                pos = (pos + f.align - 1) // f.align * f.align
                widest = max(widest, f.align)
                f.pos, f.entry = pos, entry
                pos += f.length
                entry += 1
            t.image_size = (pos + widest - 1) // widest * widest
            keys = []
            for cname, members, unique, _ in t.compound:
                keys.append((cname, members, unique, entry))
                entry += 1
            t.compound = keys
    return dbs


# ---------------------------------------------------------------------------
# Byte values and SQL texts.

def Le32(v):
    return (v & 0xFFFFFFFF).to_bytes(4, "little")


def KeyLong(v):
    """A signed 32-bit key: big-endian with the sign bit flipped."""
    return ((v & 0xFFFFFFFF) ^ 0x80000000).to_bytes(4, "big")


def X(data):
    return "X'%s'" % data.hex().upper()


def Get(alias, table, field):
    f = table.F(field)
    return "substr(%s.rec, %d, %d)" % (alias, f.pos + 1, f.length)


def Splice(alias, table, new):
    """The record image with the fields of new (name -> SQL of its bytes) replaced."""
    parts, at = [], 0
    for f in sorted((table.F(n) for n in new), key=lambda f: f.pos):
        if f.pos > at:
            parts.append("substr(%s.rec, %d, %d)" % (alias, at + 1, f.pos - at))
        parts.append(new[f.name])
        at = f.pos + f.length
    if at < table.image_size:
        parts.append("substr(%s.rec, %d)" % (alias, at + 1))
    return "CAST(%s AS BLOB)" % " || ".join(parts)


def InLongs(expr, ids):
    return "%s IN (%s)" % (expr, ", ".join(X(Le32(i)) for i in sorted(ids)))


def NotInLongs(expr, ids):
    return "%s NOT IN (%s)" % (expr, ", ".join(X(Le32(i)) for i in sorted(ids))) if ids else "1"


IDENTITY = bytes(range(256))
SIGN_FLIPPED = bytes(b ^ 0x80 for b in range(256))


def KeyLongOf(expr4):
    """SQL for the key encoding of a signed 32-bit field given its 4 image bytes."""
    byte = lambda i: "substr(%s, %d, 1)" % (expr4, i)
    top = "substr(%s, instr(%s, %s), 1)" % (X(SIGN_FLIPPED), X(IDENTITY), byte(4))
    return " || ".join([top, byte(3), byte(2), byte(1)])


# ---------------------------------------------------------------------------
# The data.

class Schema(object):
    def __init__(self, dbs):
        self.dbs = dbs

    def Db(self, name):
        for db in self.dbs:
            if db.name.lower() == name.lower():
                return db
        Die("the schema has no database %s" % name)

    def T(self, db, table):
        return self.Db(db).T(table)


def Drawer(rng, shares):
    pool = []
    for value, share in shares:
        pool += [value] * share
    return lambda: pool[rng.randrange(len(pool))]


def Counts(items):
    scale = lambda n: max(1, n * items // 1000000)
    return {
        "Cegadatok": scale(100), "CikkAr": scale(100000), "JavOradij": scale(1000),
        "MunkaDij": scale(10000), "Name_Helper": scale(10000), "munkalap": max(1, items // 10),
        "VizsgaDij": scale(2000), "VizsMatricaAr": scale(2000),
    }


def WriteInsertScript(schema, items, path):
    rng = random.Random(20261216)
    ref = Drawer(rng, REF_SHARES)
    bill_type = Drawer(rng, BILL_TYPE_SHARES)
    deleted = lambda share: "01" if rng.randrange(100) < share else "00"
    n = Counts(items)

    with open(path, "w", encoding="utf-8") as out:
        def Insert(db, table, values):
            t = schema.T(db, table)
            names = ",".join(f.name for f in t.fields)
            out.write("insert into %s.%s(%s)\n\tvalues(%s);\n"
                      % (db, t.name, names, ", ".join(values)))

        afa = [(1, "27%", 27, "01", "00"), (2, "18%", 18, "01", "00"), (3, "5%", 5, "01", "00"),
               (4, "25%", 25, "00", "01"), (5, "Alanyi adomentes", 0, "01", "00"),
               (6, "27% szolg.", 27, "01", "00")]
        for i, name, value, active, gone in afa:
            Insert("ALAP", "AFA",
                   [str(i), "'%s'" % name, str(value), active, gone, "-1", "0", "-1", "0"])
        for i in range(1, n["Cegadatok"] + 1):
            Insert("ALAP", "Cegadatok", [str(i), "'Ceg %d'" % i, str(ref()), deleted(5)])
        for i in range(1, n["CikkAr"] + 1):
            Insert("CIKTORZS", "CikkAr",
                   [str(i), "'Cikk %d'" % i, str(100 + i % 9900), str(ref()), str(ref())])
        for i in range(1, n["JavOradij"] + 1):
            Insert("WORK", "JavOradij",
                   [str(i), "'Oradij %d'" % i, str(9000 + i % 7000), str(ref()), deleted(5)])
        for i in range(1, n["MunkaDij"] + 1):
            Insert("WORK", "MunkaDij",
                   [str(i), "'Munkadij %d'" % i, str(5000 + i % 9000), str(ref())])
        for i in range(1, n["Name_Helper"] + 1):
            Insert("WORK", "Name_Helper", [str(i), "'Nev %d'" % i, str(ref())])

        sheets = n["munkalap"]
        sheet_class = [0] * (sheets + 1)
        for s in range(1, sheets + 1):
            sheet_class[s] = 1 if rng.randrange(100) < 90 else 2
            Insert("WORK", "munkalap", [str(s), "'ML-%07d'" % s, str(sheet_class[s])])
        for i in range(1, items + 1):
            Insert("WORK", "munkatetel",
                   [str(i), str((i - 1) // 10 + 1), "7", str(ref()), "'Tetel %d'" % i, deleted(2)])

        billed = sheets // 2
        for s in range(1, billed + 1):
            cls = sheet_class[s] if rng.randrange(100) < 95 else 3 - sheet_class[s]
            Insert("BILL", "bill", [str(s), str(cls), str(bill_type()), "'SZ-%07d'" % s])
        for i in range(1, min(items, billed * 10) + 1):
            storned, storno = NO_LINK, NO_LINK
            if rng.randrange(100) < 2:
                if rng.randrange(2):
                    storned = i
                else:
                    storno = i
            Insert("BILL", "billitem",
                   [str(i), str((i - 1) // 10 + 1), "7", str(i), str(storned), str(storno)])

        for i in range(1, n["VizsgaDij"] + 1):
            Insert("Diag", "VizsgaDij",
                   [str(i), "'Vizsga %d'" % i, str(4000 + i % 5000), str(ref()), deleted(5)])
        for i in range(1, n["VizsMatricaAr"] + 1):
            Insert("Diag", "VizsMatricaAr",
                   [str(i), "'Matrica %d'" % i, str(1000 + i % 3000), str(ref())])
        out.write("commit;\n")


def Run(argv, **kw):
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, **kw)
    if p.returncode != 0:
        Die("%s failed (%d):\n%s"
            % (" ".join(argv), p.returncode, p.stdout.decode("utf-8", "replace")))
    return p.stdout


def MakeService(schema, tools, items, template_dir):
    """The service to copy; one made before by the same qedb for the same size is reused."""
    stamp = os.path.join(template_dir, "made")
    made = "%d work items, %s of %d\n" % (items, tools["qedb"], os.path.getmtime(tools["qedb"]))
    db = os.path.join(template_dir, SERVICE + ".db")
    if os.path.exists(stamp) and open(stamp).read() == made and os.path.exists(db):
        print("reusing the service in %s" % template_dir, flush=True)
        CheckStorage(schema, db)
        return db
    shutil.rmtree(template_dir, ignore_errors=True)
    os.makedirs(template_dir)
    script = os.path.join(template_dir, "data.sql")
    t0 = time.perf_counter()
    WriteInsertScript(schema, items, script)
    t1 = time.perf_counter()
    Run([tools["qedb"], "create", db, "--user", USER, "--password", PASSWORD])
    Run([tools["qedb"], "schema", db, DDL])
    Run([tools["qedb"], "load", db, script])
    t2 = time.perf_counter()
    os.remove(script)
    for suffix in ("-wal", "-shm"):
        if os.path.exists(db + suffix):
            Die("qedb left %s%s behind: the copies would not be the service" % (db, suffix))
    CheckStorage(schema, db)
    with open(stamp, "w") as f:
        f.write(made)
    print("service of %d work items: script %.1f s, qedb load %.1f s, %.0f MB"
          % (items, t1 - t0, t2 - t1, os.path.getsize(db) / 1e6), flush=True)
    return db


def CheckStorage(schema, db):
    """The key columns this bench writes must be the ones the engine made."""
    c = sqlite3.connect(db)
    try:
        for d in schema.dbs:
            for t in d.tables:
                cols = [r[1] for r in c.execute("PRAGMA table_info(%s)" % t.sql)]
                want = ["id", "rec"] + t.KeyColumns()
                if sorted(cols) != sorted(want):
                    Die("%s (%s.%s) has the columns %s, this bench expects %s"
                        % (t.sql, d.name, t.name, cols, want))
                size = c.execute("SELECT length(rec) FROM %s LIMIT 1" % t.sql).fetchone()
                if size and size[0] != t.image_size:
                    Die("%s holds images of %d bytes, this bench lays out %d"
                        % (t.sql, size[0], t.image_size))
    finally:
        c.close()


# ---------------------------------------------------------------------------
# The SQL side.

def EngineSettings():
    """The pragmas the engine sets on its connections, read from its source."""
    text = ""
    for name in sorted(os.listdir(ENGINE_DIR)):
        if name.endswith(".cpp"):
            text += open(os.path.join(ENGINE_DIR, name), encoding="utf-8").read()
    settings = []
    for pragma in ("journal_mode", "synchronous", "cache_size"):
        m = re.search(r"PRAGMA %s\s*=\s*(-?\w+)" % pragma, text)
        if not m:
            Die("cannot find the engine's PRAGMA %s in %s" % (pragma, ENGINE_DIR))
        settings.append("PRAGMA %s=%s;" % (pragma, m.group(1)))
    return settings


def Rates(schema, db):
    """(id, value bytes, deleted) of every AFA row."""
    afa = schema.T("ALAP", "AFA")
    c = sqlite3.connect(db)
    try:
        rows = c.execute("SELECT %s, %s, %s FROM %s AS a" % (
            Get("a", afa, "AFA_ID"), Get("a", afa, "AFA_ERTEK"), Get("a", afa, "AFA_TOROLT"),
            afa.sql)).fetchall()
    finally:
        c.close()
    return [(int.from_bytes(i, "little", signed=True), v, g != b"\0") for i, v, g in rows]


def RefRewrite(schema, change):
    """One UPDATE per referencing table; change(expr) gives a reference's test and new bytes."""
    stmts = []
    cikk = schema.T("CIKTORZS", "CikkAr")
    conds, new = [], {}
    for name in ("Afa_Bolti", "Afa_Ostrel"):
        cond, value = change(Get("t", cikk, name))
        conds.append(cond)
        new[name] = "CASE WHEN %s THEN %s ELSE %s END" % (cond, value, Get("t", cikk, name))
    stmts.append("UPDATE %s AS t SET rec = %s WHERE %s;"
                 % (cikk.sql, Splice("t", cikk, new), " OR ".join(conds)))
    for db, table, flag in (("WORK", "JavOradij", "JOD_Torolt"), ("WORK", "MunkaDij", None),
                            ("WORK", "Name_Helper", None), ("ALAP", "Cegadatok", "Ceg_Torolt"),
                            ("Diag", "VizsgaDij", "VIZSD_Torolt"), ("Diag", "VizsMatricaAr", None)):
        t = schema.T(db, table)
        cond, value = change(Get("t", t, "Afa_Id"))
        where = cond if flag is None else "t.%s = X'00' AND %s" % (t.Col(flag), cond)
        stmts.append("UPDATE %s AS t SET rec = %s WHERE %s;"
                     % (t.sql, Splice("t", t, {"Afa_Id": value}), where))
    return stmts


def WorkItemRule(schema, old_ids, new_id):
    item = schema.T("WORK", "munkatetel")
    sheet = schema.T("WORK", "munkalap")
    bill = schema.T("BILL", "bill")
    bitem = schema.T("BILL", "billitem")
    source = "CAST(%s || t.%s AS BLOB)" % (KeyLongOf(Get("t", item, "mtt_id")), item.Col("mut_id"))
    return (
        "UPDATE {item} AS t SET rec = {splice}\n"
        " WHERE {alive} = X'00' AND {rate}\n"
        "   AND EXISTS (SELECT 1 FROM {sheet} AS m WHERE m.{m_id} = t.{t_sheet}\n"
        "     AND NOT EXISTS (SELECT 1 FROM {bitem} AS bi\n"
        "       JOIN {bill} AS b ON b.{b_id} = bi.{bi_bill}\n"
        "       WHERE bi.{src} = {source}\n"
        "         AND {storned} = {none} AND {storno} = {none}\n"
        "         AND {b_class} = {m_class} AND {b_type}));"
    ).format(
        item=item.sql, splice=Splice("t", item, {"afa_id": X(Le32(new_id))}),
        alive=Get("t", item, "MUT_Torolt"), rate=InLongs(Get("t", item, "afa_id"), old_ids),
        sheet=sheet.sql, m_id=sheet.Col("ml_id"), t_sheet=item.Col("ml_id"),
        bitem=bitem.sql, bill=bill.sql, b_id=bill.Col("BIL_ID"), bi_bill=bitem.Col("BIL_ID"),
        src=bitem.Col("SRCTYPE_SRCID"), source=source,
        storned=Get("bi", bitem, "BLI_STORNEDID"), storno=Get("bi", bitem, "BLI_STORNOID"),
        none=X(Le32(NO_LINK)),
        b_class=Get("b", bill, "BLC_ID"), m_class=Get("m", sheet, "BLC_ID"),
        b_type=NotInLongs(Get("b", bill, "BLT_ID"), INACTIVE_BILL_TYPES))


def SqlFor(schema, work, db):
    """The statements of one work, in the order the tool makes its changes."""
    rates = Rates(schema, db)
    afa = schema.T("ALAP", "AFA")
    new_id = 7
    replace = lambda ids: lambda e: (InLongs(e, ids), X(Le32(new_id)))
    if work == "MODL":
        return [WorkItemRule(schema, {1}, new_id)] + RefRewrite(schema, replace({1}))
    if work == "ZAP":
        existing = {i for i, _, _ in rates}
        return RefRewrite(schema, lambda e: (NotInLongs(e, existing), X(Le32(-1))))
    value = [v for i, v, _ in rates if i == 1][0]
    old_ids = {i for i, v, gone in rates if not gone and v == value}
    if struct.unpack("<d", value)[0] == 0:
        old_ids = {1}  # a zero rate stands for no siblings
    image = bytearray(afa.image_size)
    new_rate = (("AFA_ID", Le32(new_id)), ("AFA_NEV", b"28%"),
                ("AFA_ERTEK", struct.pack("<d", 28.0)), ("AFA_AKTIV", b"\1"),
                ("AFA_TOROLT", b"\0"), ("CREATOR", Le32(-1)), ("CREATE", Le32(0)),
                ("LASTMOD", Le32(-1)), ("LASTMDT", Le32(0)))
    for name, data in new_rate:
        f = afa.F(name)
        image[f.pos:f.pos + len(data)] = data
    keys = {afa.Col("AFA_ID"): KeyLong(new_id), afa.Col("AFA_TOROLT"): b"\0"}
    cols = afa.KeyColumns()
    return [
        "UPDATE %s AS a SET rec = %s, %s = X'01' WHERE a.%s IN (%s);"
        % (afa.sql, Splice("a", afa, {"AFA_AKTIV": "X'00'", "AFA_TOROLT": "X'01'"}),
           afa.Col("AFA_TOROLT"), afa.Col("AFA_ID"),
           ", ".join(X(KeyLong(i)) for i in sorted(old_ids))),
        "INSERT INTO %s(rec, %s) VALUES(%s, %s);"
        % (afa.sql, ", ".join(cols), X(bytes(image)), ", ".join(X(keys[c]) for c in cols)),
        WorkItemRule(schema, old_ids, new_id),
    ] + RefRewrite(schema, replace(old_ids))


def CheckPlans(db, stmts):
    """Every table the work-item rule reaches inside it must be searched through an index."""
    c = sqlite3.connect(db)
    try:
        for s in stmts:
            for row in c.execute("EXPLAIN QUERY PLAN " + s):
                detail = row[3]
                if re.match(r"SCAN (m|b|bi)\b", detail):
                    Die("the SQL side scans a table where it should seek (%s):\n%s" % (detail, s))
    finally:
        c.close()


# ---------------------------------------------------------------------------
# Equal end states.

def Differences(schema, tools, a, b, scratch):
    """What differs between the service files a and b, as texts; empty when they are the same."""
    diffs = []
    tables = ["SYSDB." + t for t in SYSDB_TABLES]
    tables += ["%s.%s" % (d.name, t.name) for d in schema.dbs for t in d.tables]
    for name in tables:
        outs = []
        for side, path in (("tool", a), ("sql", b)):
            out = os.path.join(scratch, "%s.%s.dump" % (name, side))
            with open(out, "wb") as f:
                p = subprocess.run([tools["qedb"], "dump", path, name], stdout=f,
                                   stderr=subprocess.PIPE)
            if p.returncode != 0:
                Die("qedb dump %s %s failed: %s"
                    % (path, name, p.stderr.decode("utf-8", "replace")))
            outs.append(out)
        if not filecmp.cmp(outs[0], outs[1], shallow=False):
            diffs.append("qedb dump %s differs: %s" % (name, FirstDifference(*outs)))
        for out in outs:
            os.remove(out)

    c = sqlite3.connect(a)
    try:
        c.execute("ATTACH DATABASE ? AS other", (b,))
        names = lambda s: {r[0] for r in c.execute(
            "SELECT name FROM %s.sqlite_master"
            " WHERE type = 'table' AND name LIKE 'rec\\_%%' ESCAPE '\\'" % s)}
        mine, theirs = names("main"), names("other")
        if mine != theirs:
            diffs.append("rec_* tables differ: tool only %s, sql only %s"
                         % (sorted(mine - theirs), sorted(theirs - mine)))
        dumped = {"rec_%d_%d" % (SYSDB_ID, i) for i in range(len(SYSDB_TABLES))}
        dumped |= {t.sql for d in schema.dbs for t in d.tables}
        if mine != dumped:
            diffs.append("the service has rec_* tables this bench does not dump: %s"
                         % sorted(mine ^ dumped))
        for t in sorted(mine & theirs):
            for x, y, label in (("main", "other", "tool only"), ("other", "main", "sql only")):
                rows = c.execute("SELECT * FROM %s.%s EXCEPT SELECT * FROM %s.%s ORDER BY 1"
                                 % (x, t, y, t)).fetchall()
                if rows:
                    shown = "; ".join("id %d rec %s" % (r[0], bytes(r[1]).hex()) for r in rows[:3])
                    diffs.append("%s: %d rows %s, first: %s" % (t, len(rows), label, shown))
        for x, y, label in (("main", "other", "tool only"), ("other", "main", "sql only")):
            rows = c.execute("SELECT * FROM %s.sqlite_sequence"
                             " EXCEPT SELECT * FROM %s.sqlite_sequence" % (x, y)).fetchall()
            if rows:
                diffs.append("record-number counters %s: %s" % (label, rows))
    finally:
        c.close()
    return diffs


def FirstDifference(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        for number, (la, lb) in enumerate(zip(fa, fb), 1):
            if la != lb:
                return "line %d: tool %r, sql %r" % (number, la.strip()[:200], lb.strip()[:200])
    return "one dump is longer than the other"


# ---------------------------------------------------------------------------
# The runs.

def Timed(argv, cwd, env=None, counted=None):
    """Wall seconds, CPU seconds, peak RSS (kB), output and, with counted (a file name for
    callgrind's output), the instructions of one child; it must succeed."""
    if counted:
        argv = ["valgrind", "--tool=callgrind", "--log-file=%s.log" % counted,
                "--callgrind-out-file=%s" % counted] + argv
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        Die("%s failed (%d):\n%s" % (" ".join(argv), code, out.decode("utf-8", "replace")))
    instructions = None
    if counted:
        for line in open(counted):
            if line.startswith(("summary:", "totals:")):
                instructions = int(line.split()[1])
        if instructions is None:
            Die("no instruction count in %s" % counted)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, out, instructions


def RunPair(schema, tools, template, work, label, tool_first, scratch, settings, counted=False):
    """Runs both sides on fresh copies: (tool, sql, rows written), None when they end apart."""
    base = os.path.join(scratch, "%s-%s" % (work, label))
    tool_dir, sql_dir = os.path.join(base, "tool"), os.path.join(base, "sql")
    os.makedirs(tool_dir)
    os.makedirs(sql_dir)
    tool_db = os.path.join(tool_dir, SERVICE + ".db")
    sql_db = os.path.join(sql_dir, SERVICE + ".db")
    shutil.copyfile(template, tool_db)
    shutil.copyfile(template, sql_db)

    env = dict(os.environ, QE_REGISTRY=os.path.join(base, "registry.reg"))
    Run([tools["qedb"], "connection", SERVICE, "--server", ".", "--service", SERVICE,
         "--timeout", "30"], env=env)
    with open(os.path.join(tool_dir, "work.pel"), "w") as f:
        f.write(WORKS[work])
    stmts = SqlFor(schema, work, sql_db)
    CheckPlans(sql_db, stmts)
    sql_file = os.path.join(sql_dir, "work.sql")
    with open(sql_file, "w") as f:
        f.write("\n".join(settings + ["BEGIN IMMEDIATE;"] + stmts + ["COMMIT;"]) + "\n")

    count = lambda side: os.path.join(base, side + ".callgrind") if counted else None
    login = "%s/%s@%s" % (USER, PASSWORD, SERVICE)
    tool_run = lambda: Timed([tools["pelvaro"], login, "@work.pel"], tool_dir, env, count("tool"))
    sql_run = lambda: Timed([sys.executable, "-c", SQL_CHILD, sql_db, sql_file], sql_dir, None,
                            count("sql"))
    if tool_first:
        tool, sql = tool_run(), sql_run()
    else:
        sql, tool = sql_run(), tool_run()

    written, wall, cpu = sql[3].split()[-3:]
    written = int(written)
    sql = (float(wall), float(cpu)) + sql[2:]
    if written == 0:
        Die("%s wrote no rows: there is nothing to compare" % work)
    diffs = Differences(schema, tools, tool_db, sql_db, base)
    if diffs:
        KEPT.append(base)
        print("%s, %s: the end states differ (copies kept in %s):" % (work, label, base))
        for d in diffs:
            print("  " + d)
        return None
    shutil.rmtree(base)
    return tool, sql, written


def Counted(schema, tools, template, works, scratch, settings):
    """Instructions of the tool and of the SQL side per work, the interpreter's own under None."""
    empty = os.path.join(scratch, "empty.sql")
    open(empty, "w").close()
    base = os.path.join(scratch, "interpreter.callgrind")
    counts = {None: Timed([sys.executable, "-c", SQL_CHILD, ":memory:", empty], scratch, None,
                          base)[4]}
    for work in works:
        r = RunPair(schema, tools, template, work, "counted", True, scratch, settings, counted=True)
        if r is None:
            Die("%s: the tool and the SQL side end in different states; no count is shown" % work)
        counts[work] = (r[0][4], r[1][4] - counts[None])
        print("  %-4s counted: %d rows written, end states equal" % (work, r[2]), flush=True)
    return counts


def Main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--quick", action="store_true", help="100 000 work items")
    ap.add_argument("--items", type=int, default=None, help="work items (default 1 000 000)")
    ap.add_argument("--pairs", type=int, default=3, help="pairs of runs per work (at least 3)")
    ap.add_argument("--works", default="MOD,MODL,ZAP", help="comma-separated, of MOD, MODL, ZAP")
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"),
                    help="where pelvaro and qedb are")
    ap.add_argument("--work", default=None,
                    help="scratch directory, kept; a service made there before for the same "
                    "size is reused (default: a temporary one, removed)")
    ap.add_argument("--callgrind", action="store_true",
                    help="also count the instructions of one more pair per work under callgrind "
                    "(slow: use it with --quick)")
    args = ap.parse_args()
    items = args.items or (100000 if args.quick else 1000000)
    works = [w.strip().upper() for w in args.works.split(",") if w.strip()]
    for w in works:
        if w not in WORKS:
            Die("unknown work %s (MOD, MODL or ZAP)" % w)
    if args.pairs < 3:
        Die("a median needs at least 3 pairs")
    if items < 20 or items % 10:
        Die("the work items come 10 to a sheet: give a multiple of 10, at least 20")
    tools = {t: os.path.join(args.bin, t) for t in ("pelvaro", "qedb")}
    for t, path in tools.items():
        if not os.access(path, os.X_OK):
            Die("%s is not built: cmake --build build --target pelvaro qedb qesdbcli" % path)

    scratch = args.work or tempfile.mkdtemp(prefix="tool_bench.")
    os.makedirs(scratch, exist_ok=True)
    done = False
    try:
        schema = Schema(ParseSchema(DDL))
        settings = EngineSettings()
        template = MakeService(schema, tools, items, os.path.join(scratch, "service-%d" % items))
        python = Timed([sys.executable, "-c", "import sqlite3"], scratch)
        results = {}
        for work in works:
            runs = []
            for pair in range(args.pairs):
                tool_first = pair % 2 == 0
                r = RunPair(schema, tools, template, work, "pair%d" % (pair + 1), tool_first,
                            scratch, settings)
                if r is None:
                    Die("%s: the tool and the SQL side end in different states; no ratio is shown"
                        % work)
                runs.append(r)
                print("  %-4s pair %d (%s first): tool %.2f s, sql %.2f s, %d rows written, "
                      "end states equal" % (work, pair + 1, "tool" if tool_first else "sql",
                                            r[0][0], r[1][0], r[2]), flush=True)
            results[work] = runs
        counts = {}
        if args.callgrind:
            counts = Counted(schema, tools, template, works, scratch, settings)

        print("\n%d work items, %d pairs per work; ratio = tool / plain SQL (median, range); "
              "end states checked equal after every pair" % (items, args.pairs))
        print("%-5s %11s %13s %11s %13s %8s %8s %8s %8s" % (
            "work", "wall ratio", "range", "cpu ratio", "range", "tool s", "sql s", "tool MB",
            "sql MB"))
        for work, runs in results.items():
            wall = [t[0] / q[0] for t, q, _ in runs]
            cpu = [t[1] / q[1] for t, q, _ in runs]
            print("%-5s %10.2fx %6.2f-%5.2fx %10.2fx %6.2f-%5.2fx %8.2f %8.2f %8.0f %8.0f" % (
                work, statistics.median(wall), min(wall), max(wall),
                statistics.median(cpu), min(cpu), max(cpu),
                statistics.median(t[0] for t, _, _ in runs),
                statistics.median(q[0] for _, q, _ in runs),
                max(t[2] for t, _, _ in runs) / 1024.0, max(q[2] for _, q, _ in runs) / 1024.0))
        print("the SQL side's time leaves out its Python interpreter's start (%.2f s here), its "
              "peak memory includes the interpreter's %.0f MB" % (python[0], python[2] / 1024.0))
        if counts:
            print("\ninstructions (callgrind, one more pair per work; the SQL side less its "
                  "interpreter's %.0f M)" % (counts.pop(None) / 1e6))
            for work, (tool, sql) in counts.items():
                print("%-5s tool %8.0f M   sql %8.0f M   ratio %.2fx"
                      % (work, tool / 1e6, sql / 1e6, tool / sql))
        done = True
    finally:
        if args.work is None and (done or not KEPT):
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    Main()
