#!/usr/bin/env python3
"""Reads the corpus of other writers' files with read-check and tabulates it.

    python3 -m interop.run_interop --read-check PATH [--corpus DIR] [--output DIR]
                                   [--expected FILE] [--check] [--quick] [--record]

Every file of every writer's manifest is read by `read-check --expect
example`, with the columns the manifest says the writer left out, the
stand-in types it names and how it held INT96's instants. Prints a Markdown
table (writer by codec, writer by encoding: round trips out of files),
every file that did not round-trip, and writes interop.md and interop.json
to the output folder.

With --check it exits 1 when an outcome is not the expected one: a crash or
a hang, a wrong value that is not a known fault of its writer, or a refusal
that interop/expected.json does not list for this release (or one it lists
that no longer happens). A release expected.json does not record is judged
by the rules of scripts/lib/expectations.py: between two recorded releases
an outcome either records is accepted, named by the release that has it;
newer than any, it is held to the newest, each outcome carried over says
since when it is known, and a recorded refusal or wrong value whose file
now round-trips is noted as fixed. --quick reads the first file of each
writer, and every file expected.json names for this release (or for
either neighbour). --record writes this
release's refusals and wrong values into expected.json in place of those it
had (a writer's known faults stay where they are; a crash or a hang is
never recorded), for a person to give each its reason.

A wrong value is read a second time by DuckDB where the Python running this
has it, and what DuckDB reads is added to the message, so that a writer's
fault and the library's can be told apart.
"""

import argparse
import json
import pathlib
import sys

from scripts.lib import expectations, read_check_runs

HERE = pathlib.Path(__file__).resolve().parent

CODECS = ["UNCOMPRESSED", "SNAPPY", "GZIP", "BROTLI", "ZSTD", "LZ4", "LZ4_RAW"]
# The encodings asked for, as the tables show them: a dictionary, whatever
# the id the writer gives its pages, is one column.
ENCODINGS = [
    "default",
    "PLAIN",
    "dictionary",
    "RLE",
    "DELTA_BINARY_PACKED",
    "DELTA_LENGTH_BYTE_ARRAY",
    "DELTA_BYTE_ARRAY",
    "BYTE_STREAM_SPLIT",
]
DICTIONARIES = {"DICTIONARY", "PLAIN_DICTIONARY", "RLE_DICTIONARY"}


def encoding_column(encoding):
    if encoding == "default":
        return encoding
    if encoding.upper() in DICTIONARIES:
        return "dictionary"
    return encoding.upper()


def load_corpus(corpus):
    """Every file of every manifest, in writer and manifest order."""
    entries = []
    for manifest_path in sorted(corpus.glob("*/manifest.json")):
        manifest = json.loads(manifest_path.read_text())
        for item in manifest["files"]:
            entries.append(
                {
                    "writer": manifest["writer"],
                    "writer_version": manifest["writer_version"],
                    "path": manifest_path.parent / item["file"],
                    "file": item["file"],
                    "codec": item["codec"],
                    "encoding": encoding_column(item["encoding"]),
                    "page_version": str(item["page_version"]),
                    "settings": item.get("settings", {}),
                    "missing": sorted(item.get("missing", [])),
                    "stand_ins": dict(sorted(item.get("stand_ins", {}).items())),
                    "timestamps": dict(sorted(item.get("timestamps", {}).items())),
                }
            )
    return entries


def key(entry):
    return f"{entry['writer']}/{entry['file']}"


def read_check_arguments(entry):
    arguments = ["--expect", "example"]
    for column in entry["missing"]:
        arguments += ["--allow-missing", column]
    for column, physical_type in entry["stand_ins"].items():
        arguments += ["--stand-in", f"{column}={physical_type}"]
    for column, held in entry["timestamps"].items():
        arguments += ["--timestamp-unit", f"{column}={held['unit']}"]
        if held.get("days_moved"):
            arguments += ["--days-moved", f"{column}={held['days_moved']}"]
    return arguments


def read_all(read_check, entries):
    """read-check's result for each entry, in order."""
    return read_check_runs.read_all(
        read_check, [(read_check_arguments(e), e["path"]) for e in entries]
    )


def second_reader(entry, message):
    """What DuckDB reads for the row a wrong value names, or None."""
    try:
        import duckdb  # pylint: disable=import-outside-toplevel
    except ImportError:
        return None
    words = message.split()
    if len(words) < 3 or words[1] != "row":
        return None
    column, row = words[0], words[2].rstrip(":")
    try:
        value = duckdb.sql(
            f'SELECT "{column}" FROM read_parquet(?) LIMIT 1 OFFSET {int(row)}',
            params=[str(entry["path"])],
        ).fetchone()
    except Exception as error:  # pylint: disable=broad-except
        return (
            f"DuckDB {duckdb.__version__} refuses it: "
            + " ".join(str(error).split())[:200]
        )
    shown = value[0] if value else "nothing"
    if isinstance(shown, (bytes, bytearray)):
        shown = "0x" + bytes(shown).hex()
    return f"DuckDB {duckdb.__version__} reads {shown!r}"


def expected_outcome(expected, release, entry):
    """What expected.json says of the file, or None for a round trip: a
    writer's fault, whatever the release, or the outcome recorded for this
    release (or for the newest recorded before it, with a "carried" note)."""
    name = key(entry)
    if name in expected.get("writer_faults", {}):
        return expected["writer_faults"][name]
    releases = expected.get("releases", {})
    basis = expectations.basis(releases, release)
    if basis is None:
        return None
    wanted = releases[basis].get(name)
    if wanted is None or basis == release:
        return wanted

    def same(outcomes):
        there = outcomes.get(name, {})
        return (there.get("outcome"), there.get("message")) == (
            wanted["outcome"],
            wanted["message"],
        )

    since = expectations.known_since(releases, basis, same)
    return {**wanted, "carried": expectations.carried(since, release)}


def recorded_outcome(expected, name, release):
    """What expected.json records of the file for a recorded release: its
    refusal or wrong value, or None for a round trip."""
    if release is None:
        return None
    return expected["releases"][release].get(name)


def judge(expected, release, entry, outcome, message):
    """The verdict on one file's outcome (scripts/lib/expectations.py): a
    writer's fault whatever the release, else the refusal or wrong value
    recorded, message and all, or a round trip; the fix of a recorded
    refusal or wrong value is a round trip."""
    name = key(entry)
    fault = expected.get("writer_faults", {}).get(name)
    if fault is not None:
        return expectations.judge(
            set(), release, (outcome, message), lambda _: fault, same_outcome, show=show
        )
    return expectations.judge(
        set(expected.get("releases", {})),
        release,
        (outcome, message),
        lambda basis: recorded_outcome(expected, name, basis),
        same_outcome,
        lambda found, want: want is not None and found[0] == "round trip",
        show,
    )


def same_outcome(found, want):
    if want is None:
        return found[0] == "round trip"
    return found == (want["outcome"], want["message"])


def show(want):
    return f"{want['outcome']}: {want['message']}" if want else "round trip"


def record(path, expected, release, files):
    """Puts this release's outcomes other than a round trip into the
    expected file, keeping the reasons already given."""
    releases = expected.setdefault("releases", {})
    basis = expectations.basis(releases, release)
    old = releases.get(basis, {}) if basis else {}
    new = {}
    for item in files:
        name = f"{item['writer']}/{item['file']}"
        if item["outcome"] not in ("unreadable", "wrong value") or name in expected.get(
            "writer_faults", {}
        ):
            continue
        new[name] = {"outcome": item["outcome"], "message": item["message"]}
        if old.get(name, {}).get("reason"):
            new[name]["reason"] = old[name]["reason"]
    # A release that reads every file is kept, empty: it is recorded.
    expected["releases"][release] = new
    expected["releases"] = dict(sorted(expected["releases"].items()))
    path.write_text(json.dumps(expected, indent=2) + "\n")


def table(rows, columns, cell):
    lines = [
        "| Writer | " + " | ".join(columns) + " |",
        "|---" * (len(columns) + 1) + "|",
    ]
    for row in rows:
        lines.append(
            f"| {row} | " + " | ".join(cell(row, column) for column in columns) + " |"
        )
    return lines


def markdown(release, source, files):
    writers = []
    for item in files:
        if item["writer"] not in writers:
            writers.append(item["writer"])
    round_trips = sum(item["outcome"] == "round trip" for item in files)
    named_outcomes = ("round trip", "unreadable", "wrong value")
    lines = [
        f"## Other writers' files read by libparquet {release} ({source})",
        "",
        f"{len(files)} files from {len(writers)} writers: "
        f"{round_trips} round trip, "
        f"{sum(item['outcome'] == 'unreadable' for item in files)} "
        "unreadable, "
        f"{sum(item['outcome'] == 'wrong value' for item in files)} "
        "wrong value, "
        f"{sum(item['outcome'] not in named_outcomes for item in files)} "
        "other.",
        "",
    ]

    def tally(writer, field, value):
        chosen = [
            item for item in files if item["writer"] == writer and item[field] == value
        ]
        if not chosen:
            return ""
        return (
            f"{sum(item['outcome'] == 'round trip' for item in chosen)}/{len(chosen)}"
        )

    versions = {item["writer"]: item["writer_version"] for item in files}
    named = [f"{writer} {versions[writer]}" for writer in writers]
    by_name = dict(zip(named, writers, strict=True))
    codecs = [c for c in CODECS if any(i["codec"] == c for i in files)]
    encodings = [e for e in ENCODINGS if any(i["encoding"] == e for i in files)]
    encodings += sorted({i["encoding"] for i in files} - set(encodings))
    lines += table(
        named, codecs, lambda row, codec: tally(by_name[row], "codec", codec)
    )
    lines.append("")
    lines += table(
        named, encodings, lambda row, enc: tally(by_name[row], "encoding", enc)
    )
    others = [item for item in files if item["outcome"] != "round trip"]
    if others:
        lines += ["", "| File | Outcome | Message | Expected |", "|---|---|---|---|"]
        for item in others:
            message = item["message"].replace("|", "\\|")
            expected = item.get("expected_reason") or (
                "yes" if item["expected"] else "**no**"
            )
            lines.append(
                f"| `{item['writer']}/{item['file']}` | "
                f"{item['outcome']} | {message} | {expected} |"
            )
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--read-check", required=True)
    parser.add_argument("--corpus", type=pathlib.Path, default=HERE / "corpus")
    parser.add_argument("--output", type=pathlib.Path)
    parser.add_argument("--expected", type=pathlib.Path, default=HERE / "expected.json")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--record", action="store_true")
    options = parser.parse_args()
    if options.record and options.quick:
        parser.error("--record needs every file: not with --quick")

    release, source, _ = read_check_runs.library(options.read_check)
    expected = json.loads(options.expected.read_text())
    entries = load_corpus(options.corpus)
    if not entries:
        raise SystemExit(f"run_interop.py: no manifest under {options.corpus}")
    if options.quick:
        seen = set()
        chosen = []
        for entry in entries:
            if entry["writer"] not in seen or any(
                recorded_outcome(expected, key(entry), basis)
                for basis in expectations.neighbours(
                    expected.get("releases", {}), release
                )
            ):
                chosen.append(entry)
                seen.add(entry["writer"])
        entries = chosen

    note = expectations.release_line(set(expected.get("releases", {})), release)
    if note:
        print(f"note: {note}\n")
    files = []
    unexpected = []
    notes = []
    for entry, result in zip(
        entries, read_all(options.read_check, entries), strict=True
    ):
        item = {
            k: entry[k]
            for k in (
                "writer",
                "writer_version",
                "file",
                "codec",
                "encoding",
                "page_version",
                "settings",
            )
        }
        item["outcome"] = result["outcome"]
        item["message"] = result["message"]
        item["values"] = result["values"]
        if item["outcome"] == "wrong value":
            said = second_reader(entry, item["message"])
            if said:
                item["second_reader"] = said
        verdict = judge(expected, release, entry, item["outcome"], item["message"])
        item["expected"] = verdict.ok
        wanted = expected_outcome(expected, release, entry)
        if verdict.basis not in (
            None,
            expectations.basis(expected.get("releases", {}), release),
        ):
            # Taken from the newer of two neighbours: its reason.
            wanted = recorded_outcome(expected, key(entry), verdict.basis)
        if wanted is not None:
            item["expected_reason"] = "; ".join(
                filter(None, [wanted.get("carried"), wanted.get("reason")])
            )
        if verdict.note:
            item["expected_reason"] = "; ".join(
                filter(None, [verdict.note, item.get("expected_reason")])
            )
            notes.append(f"note: {key(entry)}: {item['outcome']}: {verdict.note}")
        if not verdict.ok:
            unexpected.append(
                f"{key(entry)}: {item['outcome']}: "
                f"{item['message']} (expected "
                f"{verdict.expected})"
            )
        files.append(item)

    text = markdown(release, source, files)
    print(text, end="")
    if notes:
        print("\n" + "\n".join(notes))
    if options.output:
        options.output.mkdir(parents=True, exist_ok=True)
        (options.output / "interop.md").write_text(text)
        (options.output / "interop.json").write_text(
            json.dumps({"release": release, "source": source, "files": files}, indent=2)
            + "\n"
        )
    if options.record:
        record(options.expected, expected, release, files)
    status = read_check_runs.report_unexpected(
        unexpected, "interop/expected.json", release
    )
    return status if options.check else 0


if __name__ == "__main__":
    sys.exit(main())
