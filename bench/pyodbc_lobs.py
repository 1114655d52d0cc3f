"""The baseline: a straightforward pyodbc export or import of a LOB column.

Run with Debian's interpreter, which owns python3-pyodbc:

    /usr/bin/python3 bench/pyodbc_lobs.py export --query "select Name, Data from T" --out DIR --ext bin
    /usr/bin/python3 bench/pyodbc_lobs.py import --table T --dir DIR
    /usr/bin/python3 bench/pyodbc_lobs.py sql "statement" ["statement" ...]
    /usr/bin/python3 bench/pyodbc_lobs.py scalar "select ..."

The connection string comes from CORVALEN_BENCH_ODBC (it holds the password).
Export writes one file per row, named by the first column plus the extension,
holding the second column's bytes; import inserts each file of DIR (sorted by
name) as one row (Name = file name without its extension, Data = its bytes),
one statement per file with autocommit, as a plain script would.
"""
import argparse
import os
import sys

import pyodbc


def connect():
    cnxn = pyodbc.connect(os.environ["CORVALEN_BENCH_ODBC"], autocommit=True)
    # The driver's default text size would cut large values short.
    cnxn.execute("SET TEXTSIZE 2147483647")
    return cnxn


def export(args):
    cnxn = connect()
    cursor = cnxn.cursor()
    cursor.execute(args.query)
    rows = total = 0
    for name, data in cursor:
        with open(os.path.join(args.out, f"{name}.{args.ext}"), "wb") as f:
            if data is not None:
                f.write(data)
                total += len(data)
        rows += 1
    print(f"rows={rows} bytes={total}")


def import_(args):
    cnxn = connect()
    cursor = cnxn.cursor()
    sql = f"insert into {args.table} (Name, Data) values (?, ?)"
    # The value's type is given, not guessed: pyodbc sizes a bytes parameter
    # from the driver's type information, and where that lookup fails (the
    # test server has no sp_datatype_info) it binds varbinary(n), which the
    # FreeTDS driver cuts to 8000 bytes.
    cursor.setinputsizes([(pyodbc.SQL_WVARCHAR, 100, 0), (pyodbc.SQL_LONGVARBINARY, 0, 0)])
    rows = total = 0
    for entry in sorted(os.listdir(args.dir)):
        path = os.path.join(args.dir, entry)
        with open(path, "rb") as f:
            data = f.read()
        cursor.execute(sql, os.path.splitext(entry)[0], pyodbc.Binary(data))
        rows += 1
        total += len(data)
    print(f"rows={rows} bytes={total}")


def sql(args):
    cnxn = connect()
    for statement in args.statements:
        cnxn.execute(statement)


def scalar(args):
    print(connect().execute(args.query).fetchone()[0])


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    e = sub.add_parser("export")
    e.add_argument("--query", required=True)
    e.add_argument("--out", required=True)
    e.add_argument("--ext", default="bin")
    i = sub.add_parser("import")
    i.add_argument("--table", required=True)
    i.add_argument("--dir", required=True)
    s = sub.add_parser("sql")
    s.add_argument("statements", nargs="+")
    q = sub.add_parser("scalar")
    q.add_argument("query")
    args = parser.parse_args()
    {"export": export, "import": import_, "sql": sql, "scalar": scalar}[args.command](args)


if __name__ == "__main__":
    try:
        main()
    except pyodbc.Error as error:
        print(f"pyodbc_lobs: {error}", file=sys.stderr)
        sys.exit(1)
