"""What auditing a lake costs: the audit's files and bytes a second by
worker count, the cost of a process and of the engine's start, the
requests and bytes a file takes over s3://, and DuckDB's footer census of
the same bucket beside it.

    python3 -m bench.lake_cost [--generated N] [--workers 1,2,4] [--sample N]
                               [--runs N] [--cores LIST] [--quick]
                               [--output FILE] [--work DIR]

It starts a SeaweedFS server (object_store.server.Server) on the first two
of --cores, fills a bucket with N generated files and the test corpus
(object_store.bucket.fill), and measures, each command under `taskset -c`
on the other cores (one a worker and one for the driver):

- the audit (`python3 -m audit`, a fresh --out each run) of the whole
  bucket at each worker count, with --verify and with --footer-only;
- one read-check process per file against one process for --sample files,
  for local copies and over s3://; the Spark session's start, and the audit
  of an empty lake;
- the requests and bytes of every file over s3://, counted by a proxy
  (bench/lake_proxy.py) between the reader and the server, for read-check
  alone and for the whole audit;
- DuckDB's parquet_metadata() over the same objects, through s3fs
  registered with DuckDB (bench/lake_peer.py, in its own venv).

Writes the results as JSON to --output (build/lake-cost/lake-cost.json;
docs/data/lake-cost.json is the committed run that `make docs` tabulates in
docs/cost.md). --quick: 100 generated files beside the corpus, one worker,
one run, read-check's processes and requests over a sample of 20 alone and
no counted audit, as a check that every part still runs.
"""

import contextlib
import datetime
import json
import os
import pathlib
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench.lake_proxy import CountingProxy
from scripts.lib.usage import Parser

ROOT = pathlib.Path(__file__).resolve().parent.parent
VERSION = "1.0"
BUCKET = "lake"
EMPTY = "lake-empty"  # a bucket with no object
ONE = "lake-one"  # a bucket with one generated object


class Failure(Exception):
    """A measurement that cannot be made: its text is one line."""


def say(text):
    print(f"lake_cost: {text}", flush=True)


def cores_of(text):
    """taskset's list syntax ("2-6,9") as a list of core numbers."""
    cores = []
    for part in text.split(","):
        low, _, high = part.partition("-")
        if not low.isdigit() or (high and not high.isdigit()):
            raise ValueError(f"{text!r} is not a list of cores such as 2-6,9")
        cores += range(int(low), int(high or low) + 1)
    return cores


def core_list(cores):
    return ",".join(map(str, cores))


def machine():
    """The processor's model name, as /proc/cpuinfo gives it."""
    with contextlib.suppress(OSError):
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.machine()


def descendants():
    """The pids of every live process under this one."""
    parents = {}
    for stat in pathlib.Path("/proc").glob("[0-9]*/stat"):
        with contextlib.suppress(OSError, ValueError, IndexError):
            fields = stat.read_text().rsplit(")", 1)[1].split()
            parents[int(stat.parent.name)] = int(fields[1])
    found, frontier = set(), {os.getpid()}
    while frontier:
        frontier = {p for p, parent in parents.items() if parent in frontier} - found
        found |= frontier
    return found


def cpu_seconds(pids):
    """User and system seconds the processes have used so far."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for pid in pids:
        with contextlib.suppress(OSError, ValueError, IndexError):
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)
            fields = fields[1].split()
            total += int(fields[11]) + int(fields[12])
    return total / ticks


class Bench:
    def __init__(self, args, server, manifest, objects):
        self.args = args
        self.server = server
        self.manifest = manifest
        self.objects = objects  # (key, size) of every object, in key order
        self.server_pids = descendants()
        self.measure_cores = args.measure_cores
        self.work = args.work
        self.env = {**os.environ, **server.env()}

    # Running and timing ------------------------------------------------------

    def pinned(self, cores, command):
        return ["taskset", "-c", core_list(cores), *map(str, command)]

    def timed(self, command, env=None, ok=(0, 1)):
        """Wall seconds of one run of command; read-check's exit 1 (a file
        that fails its check) is a result, not a failed run."""
        start = time.perf_counter()
        done = subprocess.run(
            command,
            env=env or self.env,
            cwd=ROOT,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
            check=False,
        )
        seconds = time.perf_counter() - start
        if done.returncode not in ok:
            last = (done.stderr.strip().splitlines() or ["(nothing on stderr)"])[-1]
            raise Failure(
                f"{' '.join(command[3:6])}... exits {done.returncode}: {last}"
            )
        return seconds

    def uri(self, key, endpoint=None):
        uri = self.server.uri(BUCKET, key)
        return uri.replace(self.server.endpoint, endpoint) if endpoint else uri

    # The audit ------------------------------------------------------------

    def audit_command(self, workers, footer_only, out, lake=None):
        command = [self.args.audit_python, "-m", "audit", lake or f"s3://{BUCKET}/"]
        command += ["--out", out, "--workers", workers]
        command += ["--read-check", self.args.read_check]
        # The audit verifies unless told to read footers only.
        return command + (["--footer-only"] if footer_only else [])

    def audit(self, workers, footer_only, lake=None, env=None):
        """Seconds of one audit into a fresh --out, its summary, and the
        server's processor seconds meanwhile."""
        cores = self.measure_cores[: workers + 1]
        out = pathlib.Path(tempfile.mkdtemp(prefix="audit-", dir=self.work))
        before = cpu_seconds(self.server_pids)
        seconds = self.timed(
            self.pinned(cores, self.audit_command(workers, footer_only, out, lake)),
            env=env,
        )
        server = cpu_seconds(self.server_pids) - before
        summary = json.loads((out / "summary.json").read_text())
        shutil.rmtree(out)
        return seconds, summary, server, cores

    def audits(self):
        objects = len(self.objects)
        size = sum(s for _, s in self.objects)
        rows = []
        for footer_only in (False, True):
            mode = "footer-only" if footer_only else "verify"
            for workers in self.args.workers:
                runs = []
                for run in range(self.args.runs):
                    say(
                        f"audit, {mode}, {workers} worker(s), run {run + 1} of "
                        f"{self.args.runs}: {objects} objects"
                    )
                    runs.append(self.audit(workers, footer_only))
                seconds = statistics.median(r[0] for r in runs)
                rows.append(
                    {
                        "mode": mode,
                        "workers": workers,
                        "cores": core_list(runs[0][3]),
                        "runs": len(runs),
                        "seconds": round(seconds, 3),
                        "all_seconds": [round(r[0], 3) for r in runs],
                        "objects": objects,
                        "bytes": size,
                        "files_per_second": round(objects / seconds, 1),
                        "mb_per_second": round(size / 1e6 / seconds, 2),
                        "server_cpu_seconds": round(
                            statistics.median(r[2] for r in runs), 2
                        ),
                        "outcomes": runs[0][1].get("outcomes"),
                    }
                )
                say(
                    f"  {seconds:.1f} s: {objects / seconds:.0f} files/s, "
                    f"{size / 1e6 / seconds:.1f} MB/s"
                )
        return rows

    # The engine's start and a process's ----------------------------------------

    def engine_start(self):
        """Spark's context alone (as the audit makes it), the audit of a lake
        that holds nothing (which lists it and starts no Spark), and of a
        lake of one object (the start of everything, and one task)."""
        rows = []
        for workers in self.args.workers:
            cores = self.measure_cores[: workers + 1]
            session, empty, one = [], [], []
            for run in range(self.args.runs):
                say(f"engine start, {workers} worker(s), run {run + 1}")
                session.append(self.spark_start(workers, cores))
                empty.append(self.audit(workers, True, lake=f"s3://{EMPTY}/")[0])
                one.append(self.audit(workers, True, lake=f"s3://{ONE}/")[0])
            rows.append(
                {
                    "workers": workers,
                    "cores": core_list(cores),
                    "spark_context_seconds": round(statistics.median(session), 3),
                    "empty_audit_seconds": round(statistics.median(empty), 3),
                    "one_object_audit_seconds": round(statistics.median(one), 3),
                }
            )
            say(
                f"  Spark {rows[-1]['spark_context_seconds']:.1f} s, empty lake "
                f"{rows[-1]['empty_audit_seconds']:.1f} s, one object "
                f"{rows[-1]['one_object_audit_seconds']:.1f} s"
            )
        return rows

    def spark_start(self, workers, cores):
        """Seconds to a Spark context made as the audit makes it, and one
        task run on it."""
        out = pathlib.Path(tempfile.mkdtemp(prefix="spark-", dir=self.work))
        script = (
            "import sys, time, types\n"
            "start = time.perf_counter()\n"
            "from audit import driver\n"
            f"options = types.SimpleNamespace(master=None, workers={workers})\n"
            "context = driver.spark_context(options, sys.argv[1])\n"
            "context.parallelize(range(1), 1).count()\n"
            "print(time.perf_counter() - start)\n"
            "context.stop()\n"
        )
        try:
            return self.script(cores, script, [out], "no Spark context")
        finally:
            shutil.rmtree(out)

    def script(self, cores, script, arguments, failure):
        """The seconds a Python script of the audit's venv prints last."""
        done = subprocess.run(
            self.pinned(cores, [self.args.audit_python, "-c", script, *arguments]),
            capture_output=True,
            text=True,
            env=self.env,
            cwd=ROOT,
            check=False,
        )
        if done.returncode:
            last = (done.stderr.strip().splitlines() or ["nothing on stderr"])[-1]
            raise Failure(f"{failure}: {last}")
        return float(done.stdout.split()[-1])

    def sample(self):
        """The first --sample generated objects, in key order."""
        return self.generated_keys()[: self.args.sample]

    def generated_keys(self):
        return sorted(self.manifest.keys("generated"))

    def processes(self):
        """read-check once per file against once for all --sample files."""
        keys = self.sample()
        local = self.work / "local"
        local.mkdir(exist_ok=True)
        client = self.server.client()
        paths = []
        for index, key in enumerate(keys):
            path = local / f"{index:05d}.parquet"
            client.download_file(BUCKET, key, str(path))
            paths.append(str(path))
        uris = [self.uri(k) for k in keys]
        core = self.measure_cores[:1]
        rows = []
        for mode in ("verify", "footer-only"):
            flag = f"--{mode}"
            for where, files in (("local", paths), ("s3", uris)):
                listed = self.work / f"files-{where}.txt"
                listed.write_text("\n".join(files) + "\n")
                each, one = [], []
                for run in range(self.args.runs):
                    say(
                        f"read-check {flag}, {len(files)} {where} files, one "
                        f"process each and one for all, run {run + 1}"
                    )
                    start = time.perf_counter()
                    for f in files:
                        self.timed(
                            self.pinned(
                                core, [self.args.read_check, flag, "--jsonl", f]
                            )
                        )
                    each.append(time.perf_counter() - start)
                    one.append(
                        self.timed(
                            self.pinned(
                                core,
                                [
                                    self.args.read_check,
                                    flag,
                                    "--jsonl",
                                    "--files-from",
                                    listed,
                                ],
                            )
                        )
                    )
                n = len(files)
                each_s, one_s = statistics.median(each), statistics.median(one)
                rows.append(
                    {
                        "mode": mode,
                        "where": where,
                        "files": n,
                        "cores": core_list(core),
                        "runs": self.args.runs,
                        "process_each_ms": round(each_s / n * 1000, 2),
                        "one_process_ms": round(one_s / n * 1000, 2),
                        "overhead_ms": round((each_s - one_s) / n * 1000, 2),
                    }
                )
                say(
                    f"  {rows[-1]['process_each_ms']:.1f} ms a file alone, "
                    f"{rows[-1]['one_process_ms']:.1f} ms in one process"
                )
        rows.append(self.pyarrow_footers(keys, core))
        # The quick form keeps to the sample: it shows that each part runs.
        if not self.args.quick:
            rows += self.every_object(core)
        return rows

    def every_object(self, core):
        """read-check alone over every object of the bucket, one process on
        one core: the audit's reads without Spark, batches or listing."""
        listed = self.work / "files-every.txt"
        listed.write_text("\n".join(self.uri(k) for k, _ in self.objects) + "\n")
        rows = []
        for mode in ("verify", "footer-only"):
            times = []
            for run in range(self.args.runs):
                say(
                    f"read-check --{mode}, every object ({len(self.objects)}) in "
                    f"one process, run {run + 1}"
                )
                command = [self.args.read_check, f"--{mode}", "--jsonl"]
                times.append(
                    self.timed(self.pinned(core, command + ["--files-from", listed]))
                )
            one = statistics.median(times) / len(self.objects) * 1000
            say(f"  {one:.1f} ms a file")
            rows.append(
                {
                    "mode": mode,
                    "where": "s3, every object",
                    "files": len(self.objects),
                    "cores": core_list(core),
                    "runs": self.args.runs,
                    "process_each_ms": None,
                    "one_process_ms": round(one, 2),
                    "overhead_ms": None,
                }
            )
        return rows

    def pyarrow_footers(self, keys, core):
        """The floor of a footer read over s3:// with the same libarrow: the
        pinned pyarrow's read_metadata() of each object through one
        S3FileSystem, in one process."""
        script = (
            "import sys, time\n"
            "import pyarrow.fs, pyarrow.parquet\n"
            "keys = sys.argv[2:]\n"
            "fs = pyarrow.fs.S3FileSystem(endpoint_override=sys.argv[1], "
            "scheme='http')\n"
            "start = time.perf_counter()\n"
            "for key in keys:\n"
            "    with fs.open_input_file(key) as f:\n"
            "        pyarrow.parquet.read_metadata(f)\n"
            "print(time.perf_counter() - start)\n"
        )
        times = []
        for run in range(self.args.runs):
            say(f"pyarrow's read_metadata(), {len(keys)} s3 files, run {run + 1}")
            times.append(
                self.script(
                    core,
                    script,
                    [self.server.endpoint] + [f"{BUCKET}/{k}" for k in keys],
                    "pyarrow's footer reads fail",
                )
            )
        one = statistics.median(times) / len(keys) * 1000
        say(f"  {one:.1f} ms a file")
        return {
            "mode": "footer-only",
            "where": "s3, pyarrow",
            "files": len(keys),
            "cores": core_list(core),
            "runs": self.args.runs,
            "process_each_ms": None,
            "one_process_ms": round(one, 2),
            "overhead_ms": None,
        }

    # Requests and bytes ----------------------------------------------------

    def requests(self):
        """Requests and bytes through the counting proxy: read-check over
        every object and over the generated sample, and the whole audit."""
        rows = []
        every = [k for k, _ in self.objects]
        with CountingProxy(self.server.endpoint) as proxy:
            for mode in ("verify", "footer-only"):
                scopes = [("sample", self.sample())]
                if not self.args.quick:
                    scopes.insert(0, ("every object", every))
                for scope, keys in scopes:
                    listed = self.work / "files-counted.txt"
                    listed.write_text(
                        "\n".join(self.uri(k, proxy.endpoint) for k in keys) + "\n"
                    )
                    say(f"requests of read-check --{mode}, {scope}: {len(keys)}")
                    proxy.take()
                    self.timed(
                        self.pinned(
                            self.measure_cores[:1],
                            [
                                self.args.read_check,
                                f"--{mode}",
                                "--jsonl",
                                "--files-from",
                                listed,
                            ],
                        )
                    )
                    rows.append(
                        {"who": "read-check", "mode": mode, "scope": scope}
                        | self.per_file(proxy.take(), len(keys))
                    )
                if self.args.quick:
                    continue
                workers = max(self.args.workers)
                say(f"requests of the audit, {mode}, {workers} worker(s)")
                env = {
                    **self.env,
                    "AWS_ENDPOINT_URL": f"http://{proxy.endpoint}",
                    "AWS_ENDPOINT_URL_S3": f"http://{proxy.endpoint}",
                }
                proxy.take()
                self.audit(workers, mode == "footer-only", env=env)
                rows.append(
                    {"who": "audit", "mode": mode, "scope": "every object"}
                    | self.per_file(proxy.take(), len(every))
                )
            rows.append(self.peer_requests(proxy))
        return rows

    @staticmethod
    def per_file(counts, files):
        return {
            "files": files,
            "requests": counts["requests"],
            "by_kind": counts["by_kind"],
            "requests_per_file": round(counts["requests"] / files, 2),
            "bytes_received_per_file": round(counts["bytes_received"] / files),
            "bytes_sent_per_file": round(counts["bytes_sent"] / files),
        }

    # The peer ---------------------------------------------------------------

    def peer(self, uris, threads, one_query=False, endpoint=None):
        keys = self.work / "peer-keys.txt"
        keys.write_text("\n".join(uris) + "\n")
        output = self.work / "peer.json"
        cores = self.measure_cores[: threads + 1]
        command = [
            self.args.peer_python,
            "-m",
            "bench.lake_peer",
            "--endpoint-url",
            f"http://{endpoint or self.server.endpoint}",
            "--keys",
            keys,
            "--threads",
            threads,
            "--output",
            output,
        ] + (["--one-query"] if one_query else [])
        seconds = self.timed(self.pinned(cores, command), ok=(0,))
        return seconds, json.loads(output.read_text()), cores

    def plain_uris(self, keys):
        return [f"s3://{BUCKET}/{k}" for k in keys]

    def peers(self):
        every = [k for k, _ in self.objects]
        size = sum(s for _, s in self.objects)
        rows = []
        readable = None
        for one_query in (False, True):
            for threads in self.args.workers:
                if one_query:
                    keys = readable
                    what = "one query over the objects it read"
                else:
                    keys = every
                    what = "a query per object"
                runs = []
                for run in range(self.args.runs):
                    say(
                        f"DuckDB parquet_metadata(), {what}, {threads} thread(s), "
                        f"run {run + 1}: {len(keys)} objects"
                    )
                    runs.append(self.peer(self.plain_uris(keys), threads, one_query))
                seconds = statistics.median(r[0] for r in runs)
                result = runs[0][1]
                if readable is None:
                    read = set(result["read_uris"])
                    readable = [k for k in every if f"s3://{BUCKET}/{k}" in read]
                bytes_ = (
                    size
                    if not one_query
                    else sum(s for k, s in self.objects if k in set(keys))
                )
                rows.append(
                    {
                        "query": "one" if one_query else "per object",
                        "threads": threads,
                        "cores": core_list(runs[0][2]),
                        "runs": len(runs),
                        "objects": len(keys),
                        "read": result["read"],
                        "failed": result["failed"],
                        "seconds": round(seconds, 3),
                        "connect_seconds": result["connect_seconds"],
                        "files_per_second": round(len(keys) / seconds, 1),
                        "mb_per_second": round(bytes_ / 1e6 / seconds, 2),
                    }
                )
                say(f"  {seconds:.1f} s: {len(keys) / seconds:.0f} files/s")
        return rows

    def peer_requests(self, proxy):
        every = [k for k, _ in self.objects]
        threads = max(self.args.workers)
        say(f"requests of DuckDB parquet_metadata(), a query per object, {threads}")
        proxy.take()
        self.peer(self.plain_uris(every), threads, endpoint=proxy.endpoint)
        return {
            "who": "DuckDB",
            "mode": "parquet_metadata()",
            "scope": "every object",
        } | self.per_file(proxy.take(), len(every))


def parse(argv):
    parser = Parser(
        prog="python3 -m bench.lake_cost",
        description=__doc__.split("\n\n")[0].replace("\n", " "),
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {VERSION}")
    parser.add_argument(
        "--generated", type=int, help="generated files in the bucket (2000)"
    )
    parser.add_argument(
        "--workers", help="worker counts, comma-separated (1,2,4; --quick: 1)"
    )
    parser.add_argument(
        "--sample",
        type=int,
        help="files of the per-process comparison (200; --quick: 20)",
    )
    parser.add_argument("--runs", type=int, help="runs of each measurement (3)")
    parser.add_argument(
        "--cores",
        help="the cores to use, taskset's syntax: the first two for the server, "
        "the rest for the measured commands (default: the last ones this process "
        "may use, as many as the most workers need)",
    )
    parser.add_argument(
        "--quick",
        action="store_true",
        help="a check that it runs: 100 files, one worker, one run",
    )
    parser.add_argument(
        "--output",
        type=pathlib.Path,
        default=ROOT / "build/lake-cost/lake-cost.json",
        help="the results (build/lake-cost/lake-cost.json)",
    )
    parser.add_argument(
        "--work",
        type=pathlib.Path,
        default=ROOT / "build/lake-cost",
        help="scratch: local copies, lists, audits' --out (build/lake-cost)",
    )
    parser.add_argument(
        "--read-check",
        default=str(ROOT / "build/release/read-check"),
        help="the read-check build (build/release/read-check)",
    )
    parser.add_argument(
        "--audit-python",
        default=str(ROOT / "build/audit-venv/bin/python"),
        help="the Python that runs the audit (with pyspark)",
    )
    parser.add_argument(
        "--peer-python",
        default=str(ROOT / "build/lake-cost/peer-venv/bin/python"),
        help="the Python with duckdb and s3fs",
    )
    args = parser.parse_args(argv)
    quick = args.quick
    for name, full, brief in (("generated", 2000, 100), ("sample", 200, 20)):
        if getattr(args, name) is None:
            setattr(args, name, brief if quick else full)
    if args.runs is None:
        args.runs = 1 if quick else 3
    try:
        args.workers = [
            int(w) for w in (args.workers or ("1" if quick else "1,2,4")).split(",")
        ]
    except ValueError:
        parser.error(f"--workers {args.workers}: not a list of numbers such as 1,2,4")
    for name in ("generated", "sample", "runs"):
        if getattr(args, name) < 1:
            parser.error(f"--{name} {getattr(args, name)}: it must be at least 1")
    if min(args.workers) < 1:
        parser.error("--workers: each count must be at least 1")
    if args.sample > args.generated:
        parser.error(
            f"--sample {args.sample}: more than the {args.generated} generated files"
        )
    usable = sorted(os.sched_getaffinity(0))
    try:
        chosen = cores_of(args.cores) if args.cores else None
    except ValueError as error:
        parser.error(f"--cores: {error}")
    for what, path in (
        ("--read-check", args.read_check),
        ("--audit-python", args.audit_python),
        ("--peer-python", args.peer_python),
    ):
        if not os.access(path, os.X_OK):
            parser.error(f"{what} {path}: no such program (make lake-cost builds it)")
    need = 2 + max(args.workers) + 1
    if chosen and len(chosen) < need:
        parser.error(
            f"--cores: {len(chosen)} cores, and {need} are needed (two for the "
            f"server, {max(args.workers)} workers and a driver)"
        )
    if chosen and not set(chosen) <= set(usable):
        parser.error(f"--cores: this process may use only {core_list(usable)}")
    if not chosen and len(usable) < need:
        # A small machine: everything shares its cores, which the results say.
        args.server_cores = args.measure_cores = usable
    else:
        chosen = chosen or usable[-need:]
        args.server_cores, args.measure_cores = chosen[:2], chosen[2:]
    return args


def main(argv=None):
    args = parse(argv)
    from object_store import bucket
    from object_store.server import Server

    args.work.mkdir(parents=True, exist_ok=True)
    server_cores, measure_cores = args.server_cores, args.measure_cores
    every_core = os.sched_getaffinity(0)
    started = time.perf_counter()
    try:
        # The server (and the proxy, in this process) on cores of their own.
        os.sched_setaffinity(0, server_cores)
        with Server() as server:
            say(f"server at {server.endpoint}, on cores {core_list(server_cores)}")
            say(
                f"filling s3://{BUCKET}/ with {args.generated} generated files "
                "and the corpus"
            )
            manifest = bucket.fill(
                server,
                BUCKET,
                generated=args.generated,
                read_check=args.read_check,
                progress=lambda line: say(f"  {line}"),
            )
            client = server.client()
            objects = listing(client, BUCKET)
            generated = sorted(manifest.keys("generated"))
            # The engine's start: a lake of nothing and a lake of one object.
            client.create_bucket(Bucket=EMPTY)
            client.create_bucket(Bucket=ONE)
            client.copy_object(
                Bucket=ONE,
                Key=generated[0],
                CopySource={"Bucket": BUCKET, "Key": generated[0]},
            )
            say(f"{len(objects)} objects, {sum(s for _, s in objects) / 1e6:.1f} MB")
            bench = Bench(args, server, manifest, objects)
            results = {
                "audit": bench.audits(),
                "engine_start": bench.engine_start(),
                "process": bench.processes(),
                "peer": bench.peers(),
                "requests": bench.requests(),
            }
    except Failure as error:
        print(f"lake_cost: {error}", file=sys.stderr)
        return 1
    finally:
        os.sched_setaffinity(0, every_core)
    summary = {
        "machine": machine(),
        "cores": os.cpu_count(),
        "server_cores": core_list(server_cores),
        "cores_shared": bool(set(server_cores) & set(measure_cores)),
        "load": round(os.getloadavg()[0], 1),
        "date": datetime.datetime.now(datetime.UTC).strftime("%Y-%m-%d"),
        "quick": args.quick,
        "commit": subprocess.run(
            ["git", "rev-parse", "--short", "HEAD"],
            capture_output=True,
            text=True,
            cwd=ROOT,
        ).stdout.strip(),
        "library": subprocess.run(
            [args.read_check, "--library"], capture_output=True, text=True
        ).stdout.strip(),
        "bucket": mix(objects, manifest),
        **results,
        "seconds": round(time.perf_counter() - started),
    }
    args.output.parent.mkdir(parents=True, exist_ok=True)
    args.output.write_text(json.dumps(summary, indent=1) + "\n")
    say(f"results in {args.output} ({summary['seconds']} s)")
    return 0


def listing(client, bucket_name):
    """(key, size) of every object the audit reads, in key order: not the
    names whose last part starts with "_" or ".", as the audit, Spark and
    Arrow's datasets leave them out."""
    objects = []
    for page in client.get_paginator("list_objects_v2").paginate(Bucket=bucket_name):
        objects += [
            (o["Key"], o["Size"])
            for o in page.get("Contents", [])
            if not o["Key"].endswith("/")
            and not o["Key"].rsplit("/", 1)[-1].startswith(("_", "."))
        ]
    return sorted(objects)


def mix(objects, manifest):
    """What the bucket holds, by the manifest's kinds of object."""
    kinds = {}
    sizes = dict(objects)
    for entry in manifest.entries:
        if entry.key in sizes:
            k = kinds.setdefault(entry.kind, {"objects": 0, "bytes": 0})
            k["objects"] += 1
            k["bytes"] += sizes[entry.key]
    return {
        "objects": len(objects),
        "bytes": sum(sizes.values()),
        "kinds": kinds,
    }


if __name__ == "__main__":
    sys.exit(main())
