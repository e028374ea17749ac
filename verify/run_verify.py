#!/usr/bin/env python3
"""Holds every file's metadata against its data with `read-check --verify`
and tabulates it.

    python3 -m verify.run_verify --read-check PATH [--capability-check PATH]
                                 [--output DIR] [--check] [--record] [--lies-only]
                                 [--hostile]

Three sets of files, each read by `read-check --verify --json`:

- the lie fixtures of verify/lies.py, made afresh from verify/controls/:
  each must end in its one lie (or, for loose bounds, its one notice),
  named by check, column and row group, and nothing else; where this
  release cannot make that check it must say "not checkable", never
  "verified"; the controls must verify clean;
- the interop corpus (interop/corpus/): every lie found, per file, must be
  the one verify/expected.json gives this release (the newest entry at or
  below it), so that a new lie, or one that goes away, fails; a release it
  does not record is judged as scripts/lib/expectations.py says: between
  two recorded releases either one's lies are accepted, and newer than any,
  a lie gone where its check was made and nothing new was found is noted
  as fixed;
- with --capability-check, every file the capability check writes for its
  feature cases (kept under DIR/capabilities): a lie is allowed only in a
  case capabilities/expected_faults.json gives this release.

In all three, a file --verify reads whole must give the entries a plain
read gives, column by column (values, nulls, digest): --verify takes them
through its own pass over the pages.

Prints a table (writer by check: files verified, with notices, with lies,
not checkable) and writes verify.md and verify.json (the release and source
at the top, then per file its outcome, message and findings) to DIR, and
verify-summary.json, the table and the lies alone, which docs/data/ keeps.
--hostile verifies the hostile classes of hostile/generate.py instead, under
a 1 GiB ceiling: each must end in its line, never a crash or a hang, but
where hostile/expected.json gives the library's own read one.

--check exits 1 on any outcome not as above; --record writes this release's
corpus lies into expected.json instead, for a person to give each its
reason. --lies-only reads the lie fixtures alone (the quick test).
"""

import argparse
import json
import pathlib
import subprocess
import sys

from capabilities import check_outcomes  # the capability check's known faults
from hostile import run_hostile  # the hostile classes' expected outcomes
from scripts.lib import (
    expectations,  # which recorded release a release is held to
    read_check_runs,
)
from verify import lies  # the lie fixtures

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent

CHECKS = [
    "chunk statistics",
    "page statistics",
    "column index",
    "offset index",
    "bloom filter",
    "page checksum",
    "size statistics",
    "counts",
    "dictionary page",
    "encodings",
    "padding",
]
# The capability check's feature cases whose files a reader without keys
# can open: encryption's are left out.
FEATURES = "page-index,page-checksums,bloom-filter,logical-type,nested,file-shape"
VERIFIED = ("verified", "verified with notices")


def lie_key(finding):
    where = f"{finding['check']} in {finding['column'] or 'the file'}"
    if finding["row_group"] is not None:
        where += f" row group {finding['row_group']}"
    return where


def verify(read_check, paths):
    jobs = [(["--verify"], path) for path in paths]
    return read_check_runs.read_all(read_check, jobs)


def entries_differ(read_check, paths, results):
    """--verify reads the entries through the pages' own pass (a page whose
    checksum fails, again without verification): a file it reads whole must
    give, column by column, the entries a plain read gives."""
    plain = read_check_runs.read_all(read_check, [([], path) for path in paths])
    return [
        f"{pathlib.Path(path).name}: --verify reads other entries than a plain read"
        for path, verified, read in zip(paths, results, plain, strict=True)
        if read["outcome"] == "read"
        and verified["outcome"] in VERIFIED + ("metadata lies",)
        and verified.get("columns") != read.get("columns")
    ]


def check_lies(read_check, output):
    """The lie fixtures: each its findings and no other."""
    listing = lies.generate(HERE / "controls", output / "lies")
    paths = [output / "lies" / item["file"] for item in listing]
    results = verify(read_check, paths)
    problems = entries_differ(read_check, paths, results)
    for item, result in zip(listing, results, strict=True):
        found = [
            f for f in result.get("findings", []) if f["kind"] in ("lie", "notice")
        ]
        unable = {
            (f["check"], f["column"], f["row_group"])
            for f in result.get("findings", [])
            if f["kind"] == "not checkable"
        }
        # A reader that ends the chunk at a page the format allows fails
        # the read, and says where in the page's notice.
        stopped = item.get("read_may_stop") and (
            result["outcome"] == "unreadable"
            and any("reader stops at it" in f["holds"] for f in found)
        )
        if result["outcome"] not in VERIFIED + ("metadata lies",) and not stopped:
            problems.append(f"{item['file']}: {result['outcome']}: {result['message']}")
            continue
        wanted = item["findings"]
        if not wanted:
            if found:
                problems.append(
                    f"{item['file']}: a control, yet {result['outcome']}: "
                    f"{result['message']}"
                )
            rates = [b["false_positive_rate"] for b in result.get("bloom_filters", [])]
            # The indexed control's filters (pyarrow's default 5 %) are
            # measured wherever the release reads them.
            if result.get("checks_made", {}).get("bloom filter") and not (
                rates and max(rates) < 0.1
            ):
                problems.append(
                    f"{item['file']}: bloom filters' false-positive rates {rates}"
                )
            continue
        # Each finding wanted once (or not checkable by this release, and
        # said so), and no other.
        missing = [
            want
            for want in wanted
            if sum(
                f["kind"] == want["kind"]
                and f["check"] == want["check"]
                and f["column"] == want["column"]
                and f["row_group"] == want["row_group"]
                and f.get("library_uses")
                == want.get("library_uses", f.get("library_uses"))
                for f in found
            )
            != 1
            and not (
                (want["check"], want["column"], want["row_group"]) in unable
                and not any(f["check"] == want["check"] for f in found)
            )
        ]
        expected_count = len(wanted) - sum(
            (w["check"], w["column"], w["row_group"]) in unable
            and not any(f["check"] == w["check"] for f in found)
            for w in wanted
        )
        if missing or len(found) != expected_count:
            names = "; ".join(
                f"one {w['kind']} in {w['check']}, {w['column']} row group "
                f"{w['row_group']}"
                for w in wanted
            )
            problems.append(
                f"{item['file']}: wanted {names}; got "
                f"{result['outcome']}: {result['message'] or 'nothing'}"
                f" ({len(found)} findings)"
            )
    return listing, results, problems


def verify_releases(expected):
    """The releases verify/expected.json records: each with an entry, and
    each it lists as unchanged (checked, with the lies of the newest entry
    before it)."""
    return set(expected["releases"]) | set(expected.get("unchanged", []))


def recorded_lies(expected, name, release):
    """The file's lies recorded for a recorded release, sorted."""
    basis = expectations.basis(expected["releases"], release)
    return sorted(expected["releases"][basis].get(name, {}).get("lies", []))


def lies_fixed(result, found, want):
    """Whether the lies recorded and no longer found are the release
    reading the file's metadata right: fewer lies and none new, and each
    check whose lie went was made on the file and could be."""
    gone = set(want) - set(found)
    if not gone or not set(found) <= set(want):
        return False
    made = result.get("checks_made", {})
    unable = {
        f["check"] for f in result.get("findings", []) if f["kind"] == "not checkable"
    }
    return all(
        made.get(check) and check not in unable
        for check in {lie.split(" in ")[0] for lie in gone}
    )


def judge_lies(expected, release, name, result, found):
    """The verdict on one corpus file's lies (scripts/lib/expectations.py)."""
    return expectations.judge(
        verify_releases(expected),
        release,
        found,
        lambda basis: recorded_lies(expected, name, basis),
        lambda found, want: found == want,
        lambda found, want: lies_fixed(result, found, want),
        lambda want: f"lies {want or 'none'}",
    )


def check_hostile(read_check, output):
    """The hostile classes verified under the ceiling hostile_classes reads
    them with: each file ends in its line, never in a crash or a hang but
    where the library's own read does (hostile/expected.json)."""
    release, _, sanitized = read_check_runs.library(read_check)
    expected = json.loads((ROOT / "hostile" / "expected.json").read_text())
    # Between two recorded releases, a crash or hang either records.
    known = {}
    for basis in expectations.neighbours(
        expectations.hostile_releases(expected), release
    ):
        for name, outcome in run_hostile.recorded_at(
            expected, basis, sanitized
        ).items():
            known.setdefault(name, set()).add(outcome)
    folder = output / "hostile"
    subprocess.run(
        [
            sys.executable,
            "-m",
            "hostile.generate",
            "--control",
            str(ROOT / "hostile" / "controls"),
            "--output",
            str(folder),
        ],
        check=True,
        stdout=subprocess.DEVNULL,
        stdin=subprocess.DEVNULL,
    )
    paths = sorted(folder.glob("*.parquet"))
    jobs = [
        (["--verify", "--max-memory", "1G", "--seconds", "60"], path) for path in paths
    ]
    problems = []
    for path, result in zip(
        paths, read_check_runs.read_all(read_check, jobs), strict=True
    ):
        if result["outcome"] in ("crash", "hang") and result[
            "outcome"
        ] not in known.get(path.stem, ()):
            problems.append(
                f"hostile {path.name}: {result['outcome']}: {result['message']}"
            )
    return len(paths), problems


def corpus_files():
    files = []
    for manifest_path in sorted((ROOT / "interop" / "corpus").glob("*/manifest.json")):
        manifest = json.loads(manifest_path.read_text())
        for item in manifest["files"]:
            files.append(
                (
                    manifest["writer"],
                    manifest_path.parent / item["file"],
                    f"{manifest['writer']}/{item['file']}",
                )
            )
    return files


def capability_files(capability_check, output):
    keep = output / "capabilities"
    if keep.exists():
        for old in keep.glob("*.parquet"):
            old.unlink()
    subprocess.run(
        [
            capability_check,
            "--only",
            FEATURES,
            "--keep",
            str(keep),
            "--output",
            str(output / "capability-check"),
        ],
        check=False,
        stdout=subprocess.DEVNULL,
        stdin=subprocess.DEVNULL,
    )
    return sorted(keep.glob("*.parquet"))


def describe(finding):
    """A finding in read-check's words: "CHECK in COLUMN row group G page
    P: says, holds"."""
    where = lie_key(finding)
    if finding["page"] is not None:
        where += f" page {finding['page']}"
    says = f"{finding['says']}, " if finding["says"] else ""
    ignored = finding["kind"] == "lie" and not finding.get("library_uses", True)
    return f"{where}: {says}{finding['holds']}" + (
        " (this libparquet ignores it; other readers may not)" if ignored else ""
    )


def tally(rows):
    """Per writer, per check: files with a lie, with a notice, not
    checkable, and verified (checks made there and nothing found); a file
    without that metadata counts in none."""
    table = {}
    for writer, result in rows:
        cells = table.setdefault(
            writer,
            {
                check: {"lie": 0, "notice": 0, "not checkable": 0, "verified": 0}
                for check in CHECKS
            },
        )
        kinds = {}
        for finding in result.get("findings", []):
            kinds.setdefault(finding["check"], set()).add(finding["kind"])
        for check in CHECKS:
            found = kinds.get(check, set())
            for kind in ("lie", "notice", "not checkable"):
                if kind in found:
                    cells[check][kind] += 1
                    break
            else:
                if result.get("checks_made", {}).get(check):
                    cells[check]["verified"] += 1
    return table


def cell(counts):
    parts = [
        f"{counts[k]} {label}"
        for k, label in (
            ("verified", "✓"),
            ("notice", "notice"),
            ("lie", "lie"),
            ("not checkable", "n/c"),
        )
        if counts[k]
    ]
    return ", ".join(parts) or "–"


def bloom_rates(rows):
    """Per writer, the bloom filters' measured false-positive rates."""
    rates = {}
    for writer, result in rows:
        rates.setdefault(writer, []).extend(
            b["false_positive_rate"] for b in result.get("bloom_filters", [])
        )
    return [
        f"- {writer}: {len(found)} filters, {min(found):.2%} to {max(found):.2%}"
        for writer, found in rates.items()
        if found
    ]


def markdown(release, source, table, lies_found, rates=()):
    lines = [
        f"# read-check --verify: libparquet {release} ({source})",
        "",
        "Files per writer and check: ✓ verified, notice, lie, n/c not checkable "
        "by this release; a file without that metadata counts in none.",
        "",
        "| Writer | " + " | ".join(CHECKS) + " |",
        "|---|" + "---|" * len(CHECKS),
    ]
    for writer, cells in table.items():
        lines.append(
            f"| {writer} | " + " | ".join(cell(cells[c]) for c in CHECKS) + " |"
        )
    lines += ["", "Lies found:", ""]
    lines += [f"- {line}" for line in lies_found] or ["- none"]
    lines += [
        "",
        "Bloom filters' false-positive rates, measured on 4,096 hashes of "
        "values not present:",
        "",
    ] + (list(rates) or ["- none read"])
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--read-check", required=True)
    parser.add_argument("--capability-check")
    parser.add_argument(
        "--output", type=pathlib.Path, default=ROOT / "build" / "verify"
    )
    parser.add_argument("--expected", type=pathlib.Path, default=HERE / "expected.json")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--lies-only", action="store_true")
    parser.add_argument(
        "--hostile",
        action="store_true",
        help="verify the hostile classes alone: no crash, no hang",
    )
    args = parser.parse_args()
    release, source, _ = read_check_runs.library(args.read_check)
    args.output.mkdir(parents=True, exist_ok=True)

    if args.hostile:
        count, problems = check_hostile(args.read_check, args.output)
        print(f"{count} hostile files verified, {len(problems)} crashes or hangs")
        return read_check_runs.report_unexpected(
            problems, "no crash and no hang", release
        )

    listing, lie_results, problems = check_lies(args.read_check, args.output)
    # A fixture the library's reader stops in says "not checkable" for
    # what it did not read, which is no gap of the release: a row apart
    # from those that say what a release can check.
    rows = [
        (
            "lie fixtures, read stopped"
            if item.get("read_may_stop")
            else "lie fixtures",
            r,
        )
        for item, r in zip(listing, lie_results, strict=True)
    ]
    files = []
    lies_found = []
    if not args.lies_only:
        corpus = corpus_files()
        expected = (
            json.loads(args.expected.read_text())
            if args.expected.exists()
            else {"releases": {}}
        )
        around = expectations.neighbours(verify_releases(expected), release)
        judged = bool(around)
        basis = expectations.basis(expected["releases"], release)
        recorded = expected["releases"][basis] if basis else {}
        if not judged:
            print(
                f"{args.expected.name} records no release at or below {release}: the "
                "corpus's lies are shown, not judged",
                file=sys.stderr,
            )
        elif around != (release,):
            print(
                f"{release}: held to the lies recorded for {' or '.join(around)} "
                f"(not yet recorded for {release})",
                file=sys.stderr,
            )
        record = {}
        corpus_paths = [p for _, p, _ in corpus]
        corpus_results = verify(args.read_check, corpus_paths)
        problems += entries_differ(args.read_check, corpus_paths, corpus_results)
        for (writer, _, name), result in zip(corpus, corpus_results, strict=True):
            rows.append((writer, result))
            found = sorted(
                {lie_key(f) for f in result.get("findings", []) if f["kind"] == "lie"}
            )
            files.append({**result, "set": "corpus", "file": name})
            if found:
                record[name] = found
                lies_found.append(f"{name}: {result['message']}")
            verdict = (
                judge_lies(expected, release, name, result, found) if judged else None
            )
            if verdict and verdict.note:
                print(f"note: {name}: lies {found or 'none'}: {verdict.note}")
            if verdict and not verdict.ok:
                problems.append(
                    f"{name}: lies {found or 'none'} (expected {verdict.expected})"
                )
        if args.capability_check:
            allowed = set(check_outcomes.expected_faults(release))
            kept = capability_files(args.capability_check, args.output)
            kept_results = verify(args.read_check, kept)
            problems += entries_differ(args.read_check, kept, kept_results)
            for path, result in zip(kept, kept_results, strict=True):
                case = ".".join(path.name.split(".")[:2])
                rows.append(("capability-check", result))
                files.append({**result, "set": "capability-check", "file": path.name})
                # A read that loses entries fails as unreadable, and its
                # lies (the offset index's of an empty page) are still lies.
                lied = [f for f in result.get("findings", []) if f["kind"] == "lie"]
                if result["outcome"] == "metadata lies" or lied:
                    said = result["message"]
                    if result["outcome"] != "metadata lies":
                        said = f"{result['outcome']}: {said}; " + "; ".join(
                            describe(f) for f in lied
                        )
                    lies_found.append(f"capability-check {path.name}: {said}")
                    if case not in allowed:
                        problems.append(
                            f"capability-check {path.name}: {result['message']} "
                            "(no known fault of this release)"
                        )
        if args.record:
            releases = expected["releases"]
            releases[release] = {
                name: {
                    "lies": found,
                    "reason": recorded.get(name, {}).get("reason", ""),
                }
                for name, found in sorted(record.items())
            }
            args.expected.write_text(
                json.dumps(expected, indent=1, ensure_ascii=False) + "\n"
            )
            print(
                f"recorded {len(record)} files' lies for {release} in {args.expected}"
            )

    table = tally(rows)
    text = markdown(release, source, table, lies_found, bloom_rates(rows))
    (args.output / "verify.md").write_text(text)
    (args.output / "verify.json").write_text(
        json.dumps(
            {
                "release": release,
                "source": source,
                "table": table,
                "files": [
                    {**result, "set": "lies", "file": item["file"]}
                    for item, result in zip(listing, lie_results, strict=True)
                ]
                + files,
            },
            indent=1,
            ensure_ascii=False,
        )
        + "\n"
    )
    # What docs/verify.md's table is made from (docs/data/verify-RELEASE-SOURCE.json).
    (args.output / "verify-summary.json").write_text(
        json.dumps(
            {
                "release": release,
                "source": source,
                "checks": CHECKS,
                "table": table,
                "lies": lies_found,
                "bloom_filter_rates": bloom_rates(rows),
            },
            indent=1,
            ensure_ascii=False,
        )
        + "\n"
    )
    print(text)
    if args.check and not args.record:
        return read_check_runs.report_unexpected(
            problems, "the expected findings", release
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
