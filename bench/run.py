"""Transfer benchmarks: corvalen against a pyodbc script and a raw ODBC fetch
loop, on the project's SQL Server test server. See bench/README.md.

    /usr/bin/python3 bench/run.py [--quick] [--build DIR] [--scratch DIR] [--keep]
"""
import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"  # Debian's interpreter: python3-pyodbc belongs to it
MB = 1024 * 1024

# The test server keeps values in SQLite, which refuses any value of
# 1,000,000,000 bytes or more (SQLITE_MAX_LENGTH): the "1 GB" value is 950 MB.
FULL = {"small": (10000, 10 * 1024), "large": (20, 100 * MB), "huge": (1, 950 * MB)}
# The piece size of large values (the export's and import's PieceBytes default).
PIECE = 32 * MB
QUICK = {"small": (1000, 10 * 1024), "large": (4, 10 * MB), "huge": (1, 100 * MB)}


class Bench:
    def __init__(self, args):
        self.build = os.path.abspath(args.build)
        self.scratch = args.scratch
        self.sizes = QUICK if args.quick else FULL
        self.quick = args.quick
        self.repeat = max(1, args.repeat)
        self.answers = args.answers
        self.cases = [c for c in ("small", "large", "huge") if c in args.cases.split(",")]
        self.results = []  # dicts: case, tool, seconds, bytes, files, rss_kb
        self.failures = []
        self.env = dict(os.environ)
        # corvalen keeps recent-task lists and its data folder per user: a
        # private HOME keeps the benchmark out of the real user's settings.
        home = os.path.join(self.scratch, "home")
        os.makedirs(home, exist_ok=True)
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"), QT_QPA_PLATFORM="offscreen",
                        TDS_TEST_SERVER_STATE=os.path.join(self.scratch, "server-state"),
                        CORVALEN_BUILD_DIR=self.build)

    # --- processes -------------------------------------------------------
    def measure(self, case, tool, argv, nbytes, files, check_output=None, prepare=None):
        """Runs argv --repeat times (prepare before each run, untimed) and
        records the fastest wall time and the highest peak RSS (ru_maxrss of
        the child). On a shared machine the fastest run is the one least
        disturbed by other work."""
        log = os.path.join(self.scratch, "logs", f"{case}-{tool}.out".replace(" ", "_"))
        os.makedirs(os.path.dirname(log), exist_ok=True)
        best, peak, ok, code = None, 0, True, 0
        for _ in range(self.repeat):
            if prepare:
                prepare()
            with open(log, "wb") as out:
                t0 = time.monotonic()
                p = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=self.env)
                _, status, usage = os.wait4(p.pid, 0)
                seconds = time.monotonic() - t0
            code = os.waitstatus_to_exitcode(status)
            p.returncode = code
            run_ok = code == 0 and (check_output is None or check_output())
            ok = ok and run_ok
            best = seconds if best is None else min(best, seconds)
            peak = max(peak, usage.ru_maxrss)
            if not run_ok:
                break
        if not ok:
            why = f"exit code {code}" if code != 0 else "wrong result (see above)"
            self.failures.append(f"{case} / {tool}: {why}, output in {log}")
        self.results.append(dict(case=case, tool=tool, seconds=best, bytes=nbytes, files=files, rss_kb=peak, ok=ok))
        print(f"  {case:<28} {tool:<9} {best:8.2f} s  peak {peak / 1024:8.1f} MB"
              f"{'' if ok else '  FAILED'}", flush=True)
        return ok

    def run(self, argv):
        subprocess.run(argv, env=self.env, check=True)

    # --- server and database ---------------------------------------------
    def make_certificates(self):
        """A CA and a server certificate it issued for 127.0.0.1, so that the
        encrypted contender checks the certificate as a real logon does."""
        certs = os.path.join(self.scratch, "certs")
        os.makedirs(certs, exist_ok=True)
        q = ["-nodes", "-days", "2", "-newkey", "rsa:2048"]
        quiet = dict(check=True, capture_output=True, cwd=certs)
        subprocess.run(["openssl", "req", "-x509", *q, "-subj", "/CN=Bench-CA", "-keyout", "ca.key", "-out", "ca.pem"],
                       **quiet)
        subprocess.run(["openssl", "req", *q, "-subj", "/CN=localhost", "-keyout", "server.key", "-out", "server.csr"],
                       **quiet)
        with open(os.path.join(certs, "server.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n")
        subprocess.run(["openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                        "-CAcreateserial", "-days", "2", "-extfile", "server.ext", "-out", "server.pem"], **quiet)
        self.ca_file = os.path.join(certs, "ca.pem")
        return os.path.join(certs, "server.pem"), os.path.join(certs, "server.key")

    def start_server(self):
        data = os.path.join(self.scratch, "server-data")
        os.makedirs(data, exist_ok=True)
        cert, key = self.make_certificates()
        # TLS offered, not forced: the unencrypted contenders encrypt only
        # their login packet, as against SQL Server without forced encryption.
        out = subprocess.run(["bash", os.path.join(ROOT, "scripts/tds-test-server.sh"), "start", "--data", data,
                              "--tls-cert", cert, "--tls-key", key, "--answers", self.answers],
                             env=self.env, check=True, capture_output=True, text=True).stdout
        self.port = int(out.strip().splitlines()[-1])
        self.user, self.password = "sa", "Corvalen-Test-1"
        self.env["CORVALEN_BENCH_ODBC"] = (
            f"Driver=FreeTDS;Server=127.0.0.1;Port={self.port};Database=Bench;UID={self.user};"
            f"PWD={{{self.password}}};TDS_Version=7.4;ClientCharset=UTF-8")
        master = self.env["CORVALEN_BENCH_ODBC"].replace("Database=Bench", "Database=master")
        subprocess.run([PYTHON, os.path.join(ROOT, "bench/pyodbc_lobs.py"), "sql", "CREATE DATABASE Bench"],
                       env=dict(self.env, CORVALEN_BENCH_ODBC=master), check=True)

    def stop_server(self):
        subprocess.run(["bash", os.path.join(ROOT, "scripts/tds-test-server.sh"), "stop"], env=self.env)

    def sql(self, *statements):
        self.run([PYTHON, os.path.join(ROOT, "bench/pyodbc_lobs.py"), "sql", *statements])

    def create_table(self, name, unique_name=False):
        # A unique Name lets an import append a large file to its row in pieces.
        unique = " UNIQUE" if unique_name else ""
        self.sql(f"CREATE TABLE dbo.{name} (Id int IDENTITY(1,1) PRIMARY KEY, Name nvarchar(100) NOT NULL{unique}, "
                 "Data varbinary(max) NULL)")

    # --- files ----------------------------------------------------------
    def make_files(self, kind, count, size):
        folder = os.path.join(self.scratch, "files", kind)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for i in range(1, count + 1):
            with open(os.path.join(folder, f"f{i:06d}.bin"), "wb") as f:
                left = size
                while left > 0:  # random bytes: nothing on the way may compress them
                    n = min(left, 16 * MB)
                    f.write(os.urandom(n))
                    left -= n
        return folder

    # --- corvalen -------------------------------------------------------
    def corvalen(self, task, log, *extra):
        return [os.path.join(self.build, "corvalen"), "mssql_server=127.0.0.1", f"mssql_port={self.port}",
                "mssql_database=Bench", "mssql_auth=server", f"mssql_username={self.user}",
                f"mssql_password={self.password}", f"task={task}", f"logfile={log}",
                # As the baselines: TLS for the login packet only, unchecked.
                "mssql_encryption=optional", "mssql_trust_server_certificate=yes", *extra]

    def corvalen_tls(self, task, log):
        """corvalen with the whole session in TLS and the certificate checked."""
        return self.corvalen(task, log)[:-2] + ["mssql_encryption=mandatory", f"mssql_ca_file={self.ca_file}"]

    def write_task(self, path, section, keys):
        with open(path, "w", newline="") as f:
            f.write(f"[{section}]\r\n")
            for k, v in keys:
                f.write(f"{k}={v}\r\n")
        os.chmod(path, 0o600)

    def import_task(self, path, table, folder):
        self.write_task(path, "Import", [
            ("Schema", "dbo"), ("Table", table), ("LobField", "Data"), ("LoadFolder", folder),
            ("IncludeSubFolder", 0), ("NameField", "Name"), ("HasFolderField", 0), ("FolderField", ""),
            ("IncludeNameExt", 0), ("ImportType", 0), ("ExtType", 1), ("Ext", "bin")])

    def export_task(self, path, table, folder):
        self.write_task(path, "Export", [
            ("FromType", 0), ("Schema", "dbo"), ("Table", table), ("Where", ""), ("Query", ""),
            ("LobField", "Data"), ("NameType", 0), ("NameField", "Name"), ("ExtType", 1), ("ExtField", ""),
            ("Ext", "bin"), ("UnloadFolder", folder), ("SubFolderCreateType", 0), ("SubCount", 0),
            ("SubField", "")])

    def count_rows(self, table, expected):
        out = subprocess.run([PYTHON, os.path.join(ROOT, "bench/pyodbc_lobs.py"), "scalar",
                              f"select count(*) from dbo.{table}"], env=self.env, capture_output=True, text=True)
        if out.returncode != 0 or out.stdout.strip() != str(expected):
            print(f"    dbo.{table}: {out.stdout.strip() or out.stderr.strip()} rows, expected {expected}",
                  file=sys.stderr)
            return False
        return True

    def same_files(self, source, exported, count):
        names = sorted(os.listdir(source))
        if sorted(os.listdir(exported)) != names or len(names) != count:
            print(f"    {exported}: {len(os.listdir(exported))} files, expected {count}", file=sys.stderr)
            return False
        bad = [n for n in names if not filecmp.cmp(os.path.join(source, n), os.path.join(exported, n), shallow=False)]
        if bad:
            print(f"    {len(bad)} exported files differ from their sources, e.g. {bad[0]}", file=sys.stderr)
        return not bad

    # --- the cases ------------------------------------------------------
    def transfer_case(self, kind, baselines):
        count, size = self.sizes[kind]
        label = f"{count} x {human(size)}"
        print(f"{kind}: {label}", flush=True)
        source = self.make_files(kind, count, size)
        total = count * size
        work = os.path.join(self.scratch, "work", kind)
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        table_c, table_p = f"lobs_{kind}_c", f"lobs_{kind}_p"
        self.create_table(table_c, unique_name=kind == "huge")
        if "pyodbc" in baselines:
            self.create_table(table_p)
        empty = lambda table: (lambda: self.sql(f"DELETE FROM dbo.{table}"))
        fresh = lambda folder: (lambda: (shutil.rmtree(folder, ignore_errors=True), os.makedirs(folder)))

        ilt = os.path.join(work, "import.ilt")
        self.import_task(ilt, table_c, source)
        if kind == "huge":
            # The value whole, as the driver sends and fetches it without
            # pieces: the baseline of the pieces' speed.
            self.measure(f"import {label}", "whole", self.corvalen(ilt, os.path.join(work, "import-whole.log"),
                                                                   "piecebytes=0"),
                         total, count, lambda: self.count_rows(table_c, count), empty(table_c))
        imported = self.measure(f"import {label}", "corvalen", self.corvalen(ilt, os.path.join(work, "import.log")),
                                total, count, lambda: self.count_rows(table_c, count), empty(table_c))
        if "tls" in baselines:
            self.measure(f"import {label}", "TLS", self.corvalen_tls(ilt, os.path.join(work, "import-tls.log")),
                         total, count, lambda: self.count_rows(table_c, count), empty(table_c))
        if "pyodbc" in baselines:
            imported_p = self.measure(f"import {label}", "pyodbc", [PYTHON, os.path.join(ROOT, "bench/pyodbc_lobs.py"), "import",
                                                      "--table", f"dbo.{table_p}", "--dir", source], total, count,
                         lambda: self.count_rows(table_p, count), empty(table_p))
            # Every export reads the same table: corvalen's import, or the
            # script's when corvalen's failed, so the baselines still run.
            if not imported and imported_p:
                table_c = table_p

        out_c = os.path.join(work, "export-corvalen")
        elt = os.path.join(work, "export.elt")
        self.export_task(elt, table_c, out_c)
        if kind == "huge":
            self.measure(f"export {label}", "whole", self.corvalen(elt, os.path.join(work, "export-whole.log"),
                                                                   "piecebytes=0"), total,
                         count, lambda: self.same_files(source, out_c, count), fresh(out_c))
        self.measure(f"export {label}", "corvalen", self.corvalen(elt, os.path.join(work, "export.log")), total,
                     count, lambda: self.same_files(source, out_c, count), fresh(out_c))
        if "nopieces" in baselines:
            # The same program reading every value whole with its row: what
            # the pieces of large values may cost small ones.
            self.measure(f"export {label}", "no pieces", self.corvalen(elt, os.path.join(work, "export-whole.log"),
                                                                       "piecebytes=0"), total,
                         count, lambda: self.same_files(source, out_c, count), fresh(out_c))
        if "tls" in baselines:
            self.measure(f"export {label}", "TLS", self.corvalen_tls(elt, os.path.join(work, "export-tls.log")),
                         total, count, lambda: self.same_files(source, out_c, count), fresh(out_c))
        shutil.rmtree(out_c)
        if "pyodbc" in baselines:
            out_p = os.path.join(work, "export-pyodbc")
            self.measure(f"export {label}", "pyodbc",
                         [PYTHON, os.path.join(ROOT, "bench/pyodbc_lobs.py"), "export", "--query",
                          f"select Name, Data from dbo.{table_c}", "--out", out_p, "--ext", "bin"], total, count,
                         lambda: self.same_files(source, out_p, count), fresh(out_p))
            shutil.rmtree(out_p)
        if "raw" in baselines:
            out_r = os.path.join(work, "export-cpp")
            self.measure(f"export {label}", "C++ files",
                         [os.path.join(self.build, "bench/odbc_fetch_bench"), "--query",
                          f"select Name, Data from dbo.{table_c}", "--column", "2", "--name-column", "1",
                          "--out", out_r, "--ext", "bin"], total, count,
                         lambda: self.same_files(source, out_r, count), fresh(out_r))
            shutil.rmtree(out_r)
            self.measure(f"export {label}", "raw ODBC",
                         [os.path.join(self.build, "bench/odbc_fetch_bench"), "--query",
                          f"select Data from dbo.{table_c}"], total, count)
        self.sql(*sorted({f"DROP TABLE dbo.lobs_{kind}_c"} | ({f"DROP TABLE dbo.{table_p}"} if "pyodbc" in baselines else set())))
        shutil.rmtree(source)
        return size

    def memory_limit(self, case, largest):
        """A value above the piece size moves in pieces: 64 MB and one piece,
        whatever its size. Smaller ones are held whole once."""
        if largest[case] > PIECE:
            return 64 * MB + PIECE
        return 1.15 * largest[case] + 64 * MB

    def report(self, largest):
        print()
        print(f"{'case':<28} {'tool':<9} {'seconds':>8} {'MB/s':>8} {'files/s':>9} {'peak MB':>8}  ratio / target")
        lines = []
        by = {(r["case"], r["tool"]): r for r in self.results}
        for r in self.results:
            mbs = r["bytes"] / MB / r["seconds"]
            fps = r["files"] / r["seconds"]
            note = ""
            if r["tool"] == "TLS":
                b = by.get((r["case"], "corvalen"))
                if b and b["ok"]:
                    note = (f"encryption costs {r['seconds'] / b['seconds']:.2f}x the unencrypted corvalen time "
                            f"({b['seconds'] / r['seconds']:.2f}x its speed)")
            if r["tool"] == "corvalen":
                notes = []
                for base in ("pyodbc", "C++ files", "raw ODBC", "whole", "no pieces"):
                    b = by.get((r["case"], base))
                    if b and b["ok"]:
                        notes.append(f"{b['seconds'] / r['seconds']:.2f}x {base}")
                limit_kb = self.memory_limit(r["case"], largest) / 1024
                notes.append(f"RSS {r['rss_kb'] / limit_kb:.2f} of limit {limit_kb / 1024:.0f} MB")
                note = ", ".join(notes)
            print(f"{r['case']:<28} {r['tool']:<9} {r['seconds']:8.2f} {mbs:8.1f} {fps:9.1f} "
                  f"{r['rss_kb'] / 1024:8.1f}  {note}{'' if r['ok'] else ' FAILED'}")
        print()
        print("targets:")
        for case, tool, base, target in self.targets:
            r, b = by.get((case, tool)), by.get((case, base))
            if not (r and b and r["ok"] and b["ok"]):
                print(f"  {case}: {tool} vs {base} >= {target}: not measured")
                continue
            ratio = b["seconds"] / r["seconds"]
            print(f"  {case}: {tool} vs {base} = {ratio:.2f}x, target >= {target}: "
                  f"{'met' if ratio >= target else 'MISSED'}")
        for r in self.results:
            if r["tool"] != "corvalen" or not r["ok"]:
                continue
            limit = self.memory_limit(r["case"], largest)
            verdict = "met" if r["rss_kb"] * 1024 <= limit else "MISSED"
            print(f"  {r['case']}: corvalen peak RSS {r['rss_kb'] / 1024:.1f} MB, "
                  f"limit {limit / MB:.0f} MB: {verdict}")

    def main(self):
        print(f"mode: {'quick' if self.quick else 'full'}; scratch folder {self.scratch}", flush=True)
        self.start_server()
        largest = {}
        try:
            for kind in self.cases:
                count, size = self.sizes[kind]
                baselines = ("pyodbc", "raw", "tls", "nopieces") if kind != "huge" else ()
                self.transfer_case(kind, baselines)
                for op in ("import", "export"):
                    largest[f"{op} {count} x {human(size)}"] = size
            small = f"{self.sizes['small'][0]} x {human(self.sizes['small'][1])}"
            large = f"{self.sizes['large'][0]} x {human(self.sizes['large'][1])}"
            self.targets = [(f"export {small}", "corvalen", "pyodbc", 1.5),
                            (f"export {small}", "corvalen", "C++ files", 0.8),
                            (f"export {small}", "corvalen", "no pieces", 0.95),
                            (f"import {small}", "corvalen", "pyodbc", 1.5),
                            (f"export {large}", "corvalen", "C++ files", 0.9)]
            if "huge" in self.cases:
                huge = f"{self.sizes['huge'][0]} x {human(self.sizes['huge'][1])}"
                self.targets += [(f"export {huge}", "corvalen", "whole", 0.9),
                                 (f"import {huge}", "corvalen", "whole", 0.9)]
        finally:
            self.stop_server()
        self.report(largest)
        if self.failures:
            print("\nfailures:", *self.failures, sep="\n  ", file=sys.stderr)
            return 1
        return 0


def human(size):
    if size >= MB and size % MB == 0:
        return f"{size // MB} MB" if size < 1024 * MB else f"{size // (1024 * MB)} GB"
    return f"{size // 1024} KB"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="smaller sizes for a smoke run")
    parser.add_argument("--build", default=os.environ.get("CORVALEN_BUILD_DIR", os.path.join(ROOT, "build")))
    parser.add_argument("--scratch", help="work folder (default: a new temporary folder, removed afterwards)")
    parser.add_argument("--cases", default="small,large,huge", help="comma-separated subset of small,large,huge")
    parser.add_argument("--repeat", type=int, default=1, help="runs per contender; the fastest counts")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder (logs, task files)")
    parser.add_argument("--answers", default="sqlserver",
                        help="how the test server answers where engines differ: sqlserver or babelfish")
    args = parser.parse_args()
    own = args.scratch is None
    if own:
        args.scratch = tempfile.mkdtemp(prefix="corvalen-bench-")
    os.makedirs(args.scratch, exist_ok=True)
    for exe in ("corvalen", "tools/tds-test-server/tds-test-server", "bench/odbc_fetch_bench"):
        if not os.access(os.path.join(args.build, exe), os.X_OK):
            print(f"run.py: {exe} is not built in {args.build}; run bench/run.sh, which builds it", file=sys.stderr)
            return 1
    try:
        return Bench(args).main()
    finally:
        if own and not args.keep:
            shutil.rmtree(args.scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
