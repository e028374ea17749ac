#!/usr/bin/env python3
"""What `read-check --verify` costs against a plain `read-check` of the same
file: wall time (warm cache, the median of --runs), processor time (user
and system, which another load on the machine stretches less), and the
reading child's peak resident memory (read-check's own VmHWM figure).
The two are timed in turns, one run of each after the other, so that a
machine shared with other work weighs on both alike.

    bench/verify_cost.py [--read-check PATH] [--output DIR] [--runs N]
                         [--before PATH] [--large-dir DIR]
                         [--rows-per-group N] [--row-groups N] [FILE...]

Without FILE it measures a file of about 1 GB that it writes once with the
pinned pyarrow into --large-dir (62 row groups of a million rows, five
columns, a page index, page checksums and a bloom filter on the id
column: every kind of metadata --verify holds against the data). With
FILE, those files instead (the large files `make capabilities LARGE=1
KEEP=DIR` keeps, the largest corpus files). Writes verify-cost.json to
--output (docs/data/cost-of-verify.json is one, which `make docs` draws
as docs/verify.md's table) and prints a line per file; exits 1 when --verify
takes more than twice the plain read of any file. --before times an
earlier build's --verify in the same turns, for a before and after.
"""

import argparse
import datetime
import json
import os
import pathlib
import platform
import resource
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
LIMIT = 2.0  # --verify may cost at most twice a plain read


def write_large(path, row_groups, rows_per_group):
    """The generated file: ids in order, doubles, short strings, an int32
    column with nulls and a boolean column, so that every check has work."""
    import pyarrow as pa
    import pyarrow.compute as pc
    import pyarrow.parquet as pq

    schema = pa.schema(
        [
            ("id", pa.int64()),
            ("value", pa.float64()),
            ("name", pa.string()),
            ("count", pa.int32()),
            ("flag", pa.bool_()),
        ]
    )
    partial = path.with_suffix(".partial")
    with pq.ParquetWriter(
        partial,
        schema,
        compression="snappy",
        write_page_index=True,
        write_page_checksum=True,
        bloom_filter_options={"id": {"ndv": rows_per_group}},
    ) as writer:
        for g in range(row_groups):
            ids = pa.array(
                range(g * rows_per_group, (g + 1) * rows_per_group), pa.int64()
            )
            value = pc.random(rows_per_group, initializer=g)
            count = pc.cast(pc.multiply(value, 1000), pa.int32(), safe=False)
            writer.write_table(
                pa.table(
                    {
                        "id": ids,
                        "value": value,
                        "name": pc.binary_join_element_wise(
                            "name-",
                            pc.cast(pc.bit_wise_and(ids, 0xFFFF), pa.string()),
                            "",
                        ),
                        "count": pc.if_else(pc.less(value, 0.1), None, count),
                        "flag": pc.less(value, 0.5),
                    },
                    schema=schema,
                ),
                row_group_size=rows_per_group,
            )
    partial.rename(path)


def file_facts(path):
    import pyarrow.parquet as pq

    metadata = pq.ParquetFile(path).metadata
    return {
        "bytes": path.stat().st_size,
        "rows": metadata.num_rows,
        "row_groups": metadata.num_row_groups,
        "columns": metadata.num_columns,
    }


def peak_and_checks(read_check, path, verify):
    """The child's resident peak, and the checks --verify made."""
    command = [read_check, "--json", "--seconds", "3600"]
    command += ["--verify"] if verify else []
    done = subprocess.run(command + [str(path)], capture_output=True, text=True)
    if done.returncode not in (0, 1):
        sys.exit(
            f"verify_cost.py: read-check exits {done.returncode} on {path}: "
            f"{done.stdout.strip()} {done.stderr.strip()}"
        )
    result = json.loads(done.stdout)[0]
    return result["peak_rss_bytes"], result.get("checks"), result["outcome"]


def times(commands, runs):
    """Median wall seconds and median processor seconds (user and system,
    the reading child's included) of each command, each run of one beside
    one of the others (after one of each to warm the cache), so that a
    machine shared with other work weighs on all alike."""
    wall = [[] for _ in commands]
    cpu = [[] for _ in commands]
    for round_ in range(runs + 1):
        for which, command in enumerate(commands):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            start = time.perf_counter()
            # read-check exits 1 on a file with a lie: that is a result,
            # not a failed run.
            subprocess.run(command, stdout=subprocess.DEVNULL, check=False)
            end = time.perf_counter()
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            if round_ > 0:
                wall[which].append(end - start)
                cpu[which].append(
                    after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
                )
    return ([statistics.median(s) for s in wall], [statistics.median(s) for s in cpu])


def machine():
    """The processor's model name, as /proc/cpuinfo gives it."""
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def mib(n):
    return f"{n / (1 << 20):.1f} MiB"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*", type=pathlib.Path)
    parser.add_argument("--read-check", default=str(ROOT / "build/release/read-check"))
    parser.add_argument(
        "--output", type=pathlib.Path, default=ROOT / "build/verify-cost"
    )
    parser.add_argument(
        "--large-dir", type=pathlib.Path, default=ROOT / "build/verify-cost"
    )
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument(
        "--before",
        help="another read-check whose --verify is timed "
        "beside, in the same turns (an earlier build)",
    )
    parser.add_argument("--row-groups", type=int, default=62)
    parser.add_argument("--rows-per-group", type=int, default=1_000_000)
    args = parser.parse_args()
    read_check = str(pathlib.Path(args.read_check).resolve())
    files = args.files
    if not files:
        args.large_dir.mkdir(parents=True, exist_ok=True)
        large = (
            args.large_dir / f"pyarrow-{args.row_groups}x{args.rows_per_group}.parquet"
        )
        if not large.exists():
            print(f"writing {large}", flush=True)
            write_large(large, args.row_groups, args.rows_per_group)
        files = [large]

    rows = []
    before = str(pathlib.Path(args.before).resolve()) if args.before else None
    for path in files:
        plain_peak, _, _ = peak_and_checks(read_check, path, False)
        verify_peak, checks, outcome = peak_and_checks(read_check, path, True)
        commands = [
            [read_check, "--seconds", "3600", str(path)],
            [read_check, "--verify", "--seconds", "3600", str(path)],
        ]
        if before:
            commands.append([before, "--verify", "--seconds", "3600", str(path)])
        measured, cpu = times(commands, args.runs)
        plain_s, verify_s = measured[:2]
        row = {
            "file": path.name,
            **file_facts(path),
            "checks": checks,
            "runs": args.runs,
            "outcome": outcome,
            "plain_seconds": round(plain_s, 3),
            "verify_seconds": round(verify_s, 3),
            "ratio": round(verify_s / plain_s, 2),
            "plain_cpu_seconds": round(cpu[0], 3),
            "verify_cpu_seconds": round(cpu[1], 3),
            "cpu_ratio": round(cpu[1] / cpu[0], 2),
            "plain_peak_bytes": plain_peak,
            "verify_peak_bytes": verify_peak,
        }
        if before:
            before_peak, _, _ = peak_and_checks(before, path, True)
            row.update(
                before_verify_seconds=round(measured[2], 3),
                before_ratio=round(measured[2] / plain_s, 2),
                before_verify_cpu_seconds=round(cpu[2], 3),
                before_cpu_ratio=round(cpu[2] / cpu[0], 2),
                before_verify_peak_bytes=before_peak,
            )
        rows.append(row)
        print(
            f"{row['file']}: plain {plain_s:.2f} s, {mib(plain_peak)}; "
            f"--verify {verify_s:.2f} s, {mib(verify_peak)}: "
            f"{row['ratio']:.2f} times, {row['cpu_ratio']:.2f} in processor time"
            + (
                f" (--before {row['before_ratio']:.2f} and "
                f"{row['before_cpu_ratio']:.2f})"
                if before
                else ""
            ),
            flush=True,
        )

    library = subprocess.run(
        [read_check, "--library"], capture_output=True, text=True
    ).stdout.strip()
    summary = {
        "library": library,
        "machine": machine(),
        "cores": os.cpu_count(),
        "load": round(os.getloadavg()[0], 1),
        "date": datetime.datetime.now(datetime.UTC).strftime("%Y-%m-%d"),
        "runs": args.runs,
        "files": rows,
    }
    args.output.mkdir(parents=True, exist_ok=True)
    (args.output / "verify-cost.json").write_text(json.dumps(summary, indent=1) + "\n")
    over = [r["file"] for r in rows if r["ratio"] > LIMIT]
    if over:
        print(
            f"verify_cost.py: --verify takes more than {LIMIT:g} times a plain "
            f"read of {', '.join(over)}",
            file=sys.stderr,
        )
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
