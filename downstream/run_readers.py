#!/usr/bin/env python3
"""Has each downstream reader read every file the capability check kept and
compares what it read with what was written.

    python3 -m downstream.run_readers --files DIR --output DIR [--sample] [--check]
                                      [--readers NAME,...] [--jobs N]

DIR holds the files and capabilities.json of `capability-check --keep DIR
--output DIR`. What was written is what the pinned pyarrow (the library
whose files these are) reads of a file the check read back value for value;
for a case that did not round-trip, a damaged copy or an encrypted file
(which the readers get without keys), it is the example file of the
page-index.one-page case, the same 500 rows. Each reader runs in a process
of its own, so that one that crashes loses only its own results. Writes
readers.json (every file's outcome by reader), readers-summary.json (what
the tables are made from) and readers.md into --output; --check fails on any outcome
downstream/expected.json does not give for the reader's version and the
library's release, and on any it gives that did not happen. A release the
file does not record is judged as scripts/lib/expectations.py says:
between two recorded releases either one's outcome is accepted, and newer
than any, a recorded refusal, crash or different read of a file the
reader now reads identically is noted as fixed.
"""

import argparse
import concurrent.futures
import fnmatch
import json
import pathlib
import subprocess
import sys

from scripts.lib import expectations

HERE = pathlib.Path(__file__).resolve().parent

EXAMPLE = "page-index.one-page.parquet"
# Every reader, in the table's order; "external" ones are programs built
# under build/downstream/ that print raw values as JSON (external.py).
READERS = [
    "duckdb",
    "polars",
    "spark-vectorized",
    "spark-parquet-mr",
    "parquet-java",
    "rust-parquet",
    "hyparquet",
]


def files_of(directory, sample):
    """[(file, {codec, encoding, page_version, layout, column, feature})]:
    every combination that round-tripped, and every feature case's files;
    with sample, only combinations that bring a codec, encoding, column,
    page version or layout not yet taken, and every feature file."""
    report = json.loads((directory / "capabilities.json").read_text())
    chosen, seen = [], set()
    for result in report["results"]:
        if result["outcome"] != "round trip":
            continue
        keys = {
            ("codec", result["codec"]),
            ("encoding", result["encoding"]),
            ("column", result["column"]),
            ("page_version", result["page_version"]),
            ("layout", result["layout"]),
        }
        if sample and keys <= seen:
            continue
        seen |= keys
        chosen.append(
            (
                result["file"],
                {
                    k: result[k]
                    for k in ("codec", "encoding", "page_version", "layout", "column")
                },
            )
        )
    for case in report.get("features", []):
        for file in case.get("files", []):
            if (directory / file).is_file():
                chosen.append(
                    (
                        file,
                        {
                            "feature": case["feature"],
                            "case": case["case"],
                            "case_outcome": case["outcome"],
                        },
                    )
                )
    return report["release"], chosen


def reference_file(file, about):
    """The file whose pyarrow reading is what the file was written with."""
    if (
        about.get("feature") == "encryption"
        or "damaged" in file
        or about.get("case_outcome", "round trip") != "round trip"
    ):
        return EXAMPLE
    return file


def worker(reader, directory, files, out):
    """Run in a process of its own: one JSON line per file into out."""
    import pyarrow.parquet as pq

    from downstream import python_readers, values

    def make():
        if reader == "duckdb":
            return python_readers.DuckDB()
        if reader == "polars":
            return python_readers.Polars()
        if reader.startswith("spark-"):
            return python_readers.Spark(reader == "spark-vectorized")
        from downstream import external

        return external.External(reader)

    instance = make()
    if hasattr(instance, "prepare"):
        paths = [str(directory / file) for file, _ in files]
        for start in range(0, len(paths), 200):
            instance.prepare(paths[start : start + 200])
    references = {}
    with open(out, "w") as sink:
        sink.write(json.dumps({"reader": reader, "version": instance.version}) + "\n")
        sink.flush()
        for file, about in files:
            source = reference_file(file, about)
            if source not in references:
                schema = pq.read_schema(directory / source)
                raw = python_readers.Reference().read(str(directory / source))
                references[source] = (schema, values.canonical_columns(schema, raw))
            schema, reference = references[source]
            try:
                read = instance.read(str(directory / file))
            except (Exception, BaseException) as error:  # polars' panics too
                if isinstance(error, KeyboardInterrupt):
                    raise
                # Without the folder or the file's name, so that one reason's
                # messages are the same wherever the files are.
                message = (
                    python_readers.message_of(error)
                    .replace(f"{directory}/", "")
                    .replace(file, "FILE")
                )
                kind = "crash" if type(error).__name__ == "ProgramCrash" else "refused"
                line = {"outcome": kind, "message": message}
            else:
                try:
                    difference = values.first_difference(
                        schema, reference, values.canonical_columns(schema, read)
                    )
                except Exception as error:
                    difference = f"values unlike the column's type: {error}"
                line = (
                    {"outcome": "read identically"}
                    if difference is None
                    else {"outcome": "read differently", "message": difference}
                )
            sink.write(json.dumps({"file": file, **line}) + "\n")
            sink.flush()


def run_reader(reader, directory, files, scratch):
    """The reader's outcomes by file; a worker that died leaves `crash`
    for every file it did not get to."""
    listing = scratch / f"{reader}.files.json"
    listing.write_text(json.dumps(files))
    out = scratch / f"{reader}.jsonl"
    run = subprocess.run(
        [
            sys.executable,
            "-m",
            "downstream.run_readers",
            "--worker",
            reader,
            "--files",
            str(directory),
            "--list",
            str(listing),
            "--output",
            str(out),
        ],
        stdin=subprocess.DEVNULL,
        capture_output=True,
        text=True,
        check=False,
    )
    lines = (
        [json.loads(line) for line in out.read_text().splitlines()]
        if out.is_file()
        else []
    )
    version = lines[0]["version"] if lines else None
    outcomes = {line["file"]: line for line in lines[1:]}
    tail = (run.stderr.strip().splitlines() or [f"status {run.returncode}"])[-1]
    for file, _ in files:
        if file not in outcomes:
            outcomes[file] = {"file": file, "outcome": "crash", "message": tail[:300]}
    return version, outcomes


def recorded_entry(expected, reader, version, release, file):
    """The first entry that names the file for the reader's version and a
    recorded release (None: none, nor for a release older than every
    recorded one)."""
    for entry in expected:
        if (
            entry["reader"] == reader
            and version in entry["versions"]
            and release in entry["releases"]
            and any(fnmatch.fnmatch(file, pattern) for pattern in entry["files"])
        ):
            return entry
    return None


def recorded_releases(expected):
    return {r for entry in expected for r in entry["releases"]}


def expectation(expected, reader, version, release, file):
    """The entry that names the file for the reader's version and the
    release, or for the newest release recorded before it (an outcome
    carries over to newer releases until one is recorded without it)."""
    return recorded_entry(
        expected,
        reader,
        version,
        expectations.basis(recorded_releases(expected), release),
        file,
    )


def same_outcome(found, entry):
    if entry is None:
        return found["outcome"] == "read identically"
    return found["outcome"] == entry["outcome"] and entry.get(
        "message", ""
    ) in found.get("message", "")


def show(entry):
    if entry is None:
        return "read identically"
    return entry["outcome"] + (f": {entry['message']}" if entry.get("message") else "")


def verdict(expected, reader, version, release, outcome):
    """The verdict on one file's outcome (scripts/lib/expectations.py): the
    entry's outcome with its message, or a read of the same values; a
    recorded refusal, crash or different read fixed is a read of the same
    values."""
    return expectations.judge(
        recorded_releases(expected),
        release,
        outcome,
        lambda basis: recorded_entry(expected, reader, version, basis, outcome["file"]),
        same_outcome,
        lambda found, entry: (
            entry is not None and found["outcome"] == "read identically"
        ),
        show,
    )


def judge(expected, reader, version, release, outcome):
    """None when the outcome is the one expected, else why not."""
    found = verdict(expected, reader, version, release, outcome)
    return None if found.ok else why_not(outcome, found)


def why_not(outcome, found):
    return f"{show(outcome)} (expected {found.expected})"


DIMENSIONS = [
    ("codec", "Codec"),
    ("encoding", "Encoding"),
    ("column", "Column"),
    ("page_version", "Data page version"),
    ("layout", "Layout"),
    ("feature", "Feature"),
]


def summarize(release, sample, files, versions, outcomes, expected, readers):
    """What the tables are made from (and what docs/data/ keeps): per
    dimension, each value's files read identically and files, by reader;
    every other outcome grouped by reader, kind and message, with why."""
    tables = {}
    for key, _ in DIMENSIONS:
        values = list(
            dict.fromkeys(str(about[key]) for _, about in files if key in about)
        )
        tables[key] = [
            {
                "value": value,
                "cells": [
                    [
                        sum(
                            outcomes[r][f]["outcome"] == "read identically"
                            for f in chosen
                        ),
                        len(chosen),
                    ]
                    for r in readers
                ],
            }
            for value in values
            for chosen in [[f for f, about in files if str(about.get(key)) == value]]
        ]
    others = []
    for reader in readers:
        groups = {}
        for file, _ in files:
            outcome = outcomes[reader][file]
            if outcome["outcome"] == "read identically":
                continue
            entry = expectation(expected, reader, versions[reader], release, file)
            key = (
                outcome["outcome"],
                outcome.get("message", ""),
                entry["why"] if entry else "Not yet explained.",
            )
            groups.setdefault(key, []).append(file)
        others += [
            {
                "reader": reader,
                "version": versions[reader],
                "outcome": kind,
                "message": message,
                "why": why,
                "count": len(chosen),
                "files": chosen[:3],
            }
            for (kind, message, why), chosen in groups.items()
        ]
    return {
        "release": release,
        "sample": sample,
        "files": len(files),
        "readers": [{"reader": r, "version": versions[r]} for r in readers],
        "tables": tables,
        "others": others,
    }


def markdown_tables(summary):
    """The tables and the list of outcomes, as Markdown."""
    names = [f"{r['reader']} {r['version']}" for r in summary["readers"]]
    parts = []
    for key, title in DIMENSIONS:
        rows = summary["tables"].get(key)
        if not rows:
            continue
        lines = [
            f"| {title} | " + " | ".join(names) + " |",
            "|---|" + "---|" * len(names),
        ]
        lines += [
            f"| `{row['value']}` | "
            + " | ".join(f"{same}/{total}" for same, total in row["cells"])
            + " |"
            for row in rows
        ]
        parts.append("\n".join(lines))
    lines = []
    for other in summary["others"]:
        shown = ", ".join(f"`{f}`" for f in other["files"])
        more = (
            f" and {other['count'] - len(other['files'])} more"
            if other["count"] > len(other["files"])
            else ""
        )
        lines.append(
            f"- {other['reader']} {other['version']}: {other['count']} "
            f'{other["outcome"]} ({shown}{more}): "{other["message"]}" '
            f"{other['why']}"
        )
    parts.append("\n".join(lines) or "Every file read identically by every reader.")
    return "\n\n".join(parts)


def markdown(summary):
    which = "a sample of the files" if summary["sample"] else "every file"
    return (
        f"# Who reads what libparquet {summary['release']} writes\n\n"
        f"Files read identically out of files, by reader, for {which} "
        f"({summary['files']}) the capability check kept.\n\n"
        + markdown_tables(summary)
        + "\n"
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", required=True, type=pathlib.Path)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument(
        "--sample",
        action="store_true",
        help="one file per codec, encoding, column, page version "
        "and layout, and every feature file",
    )
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--readers", default=",".join(READERS))
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--expected", type=pathlib.Path, default=HERE / "expected.json")
    parser.add_argument(
        "--again",
        action="store_true",
        help="read nothing: judge and draw the outcomes of the "
        "last run (--output's readers.json) again, after "
        "expected.json changed",
    )
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--list", type=pathlib.Path, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.worker, args.files, json.loads(args.list.read_text()), args.output)
        return 0
    readers = [r for r in args.readers.split(",") if r]
    unknown = [r for r in readers if r not in READERS]
    if unknown:
        parser.error(
            f"no reader named {', '.join(unknown)} (readers: {', '.join(READERS)})"
        )
    if not (args.files / "capabilities.json").is_file():
        parser.error(
            f"{args.files}/capabilities.json is missing: run "
            f"capability-check --keep {args.files} --output {args.files}"
        )
    release, files = files_of(args.files, args.sample)
    expected = json.loads(args.expected.read_text())["outcomes"]
    args.output.mkdir(parents=True, exist_ok=True)
    versions, outcomes = {}, {}
    if args.again:
        last = json.loads((args.output / "readers.json").read_text())
        for entry in last["readers"]:
            if entry["reader"] in readers:
                versions[entry["reader"]] = entry["version"]
                outcomes[entry["reader"]] = {f["file"]: f for f in entry["files"]}
        readers = [r for r in readers if r in outcomes]
        files = [(f, a) for f, a in files if all(f in outcomes[r] for r in readers)]
    else:
        scratch = args.output / "readers-raw"
        scratch.mkdir(exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            runs = {
                r: pool.submit(run_reader, r, args.files, files, scratch)
                for r in readers
            }
            for reader, future in runs.items():
                versions[reader], outcomes[reader] = future.result()
    failures = []
    note = expectations.release_line(recorded_releases(expected), release)
    if note:
        print(f"note: {note}")
    for reader in readers:
        for file, _ in files:
            outcome = outcomes[reader][file]
            found = verdict(expected, reader, versions[reader], release, outcome)
            if not found.ok:
                failures.append(
                    f"{reader} {versions[reader]}: {file}: {why_not(outcome, found)}"
                )
            elif found.note:
                print(
                    f"note: {reader} {versions[reader]}: {file}: "
                    f"{show(outcome)}: {found.note}"
                )
    (args.output / "readers.json").write_text(
        json.dumps(
            {
                "release": release,
                "sample": args.sample,
                "readers": [
                    {
                        "reader": r,
                        "version": versions[r],
                        "files": [{**about, **outcomes[r][f]} for f, about in files],
                    }
                    for r in readers
                ],
            },
            indent=1,
        )
        + "\n"
    )
    summary = summarize(
        release, args.sample, files, versions, outcomes, expected, readers
    )
    (args.output / "readers-summary.json").write_text(
        json.dumps(summary, indent=1) + "\n"
    )
    (args.output / "readers.md").write_text(markdown(summary))
    for reader in readers:
        counts = {}
        for outcome in outcomes[reader].values():
            counts[outcome["outcome"]] = counts.get(outcome["outcome"], 0) + 1
        print(
            f"{reader} {versions[reader]}: "
            + ", ".join(f"{n} {kind}" for kind, n in sorted(counts.items()))
        )
    print(f"tables: {args.output / 'readers.md'}")
    if args.check and failures:
        for failure in failures[:20]:
            print(f"unexpected: {failure}", file=sys.stderr)
        if len(failures) > 20:
            print(f"unexpected: and {len(failures) - 20} more", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
