#!/usr/bin/env python3
"""Makes the hostile files and reads each under a memory ceiling.

    python3 -m hostile.run_hostile --read-check PATH [--files DIR]
                                   [--output DIR] [--max-memory SIZE] [--seconds N]
                                   [--expected FILE] [--check] [--record] [--quick]
                                   [--no-guards]

hostile/generate.py makes each class from its control, one of the files
of hostile/controls/ (written by the pinned release's capability check:
the same files whatever release reads them, so that releases compare);
read-check reads every file in a child of its own under the ceiling
(1 GiB and 10 s by default). Outcomes, one per class: refused
(one error from the library), read (values came back), over the memory
ceiling, crash (the signal), hang. Then each guard the release's reader
settings offer is tried against every class, and a second table says which
guard turns which outcome into a refusal.

Prints both tables and writes hostile.md and hostile.json to the output
folder (build/hostile/, the files under files/). With --check it exits 1
when a class's outcome is not the one hostile/expected.json gives for this
release: a weakness of the library is a documented finding there, a change
in it fails until the file says so; a release the file does not record is
judged by the rules of scripts/lib/expectations.py (between two recorded
releases either one's outcome is accepted, named by the release that has
it; newer than any, the newest's outcomes hold, and a crash, hang or read
over the ceiling recorded there that is now refused is noted as fixed).
--record writes this release's outcomes there instead, keeping the notes
given. --quick makes and reads the controls and the classes that are quick
to read (no bombs, no huge schemas), without those the release's expected
outcome says only the ceiling stops (user-mode emulation, where the quick
form runs, does not bound the guest's address space), and no guards.
--files DIR reads the classes generate.py made there before (its
classes.json), as on a machine that reads files made on another: the files
do not depend on the machine.
"""

import argparse
import json
import pathlib
import subprocess
import sys

from scripts.lib import expectations, read_check_runs

HERE = pathlib.Path(__file__).resolve().parent

OUTCOMES = {
    "read": "read",
    "unreadable": "refused",
    "over the memory ceiling": "over the memory ceiling",
    "crash": "crash",
    "hang": "hang",
}
# Each guard as tried: a setting well below the library's defaults, which
# files of any ordinary size still pass.
GUARDS = {
    "--thrift-string-limit": ["--thrift-string-limit", "1048576"],
    "--thrift-container-limit": ["--thrift-container-limit", "100000"],
    "--schema-depth-limit": ["--schema-depth-limit", "64"],
    "--buffered-stream": ["--buffered-stream", "1M"],
    "--verify-page-checksums": ["--verify-page-checksums"],
}
# Classes too slow or too large for the quick form.
SLOW = ("bomb.", "schema.", "thrift.deep")


def mib(size):
    return f"{size / (1 << 20):.1f} MiB" if size is not None else ""


def outcome_of(result):
    return OUTCOMES.get(result["outcome"], result["outcome"])


def markdown(release, source, options, files, classes, guards):
    lines = [
        f"## Hostile files read by libparquet {release} ({source})",
        "",
        f"{len(classes)} classes under a ceiling of {options.max_memory} "
        f"and {options.seconds} s: "
        + ", ".join(
            f"{sum(c['outcome'] == o for c in classes)} {o}"
            for o in ("refused", "read", "over the memory ceiling", "crash", "hang")
        )
        + ".",
        "",
        "| Class | What it changes | Bytes | Outcome | Peak memory | "
        "Seconds | Message |",
        "|---|---|---|---|---|---|---|",
    ]
    for c in classes:
        message = c["message"].replace("|", "\\|")[:200]
        lines.append(
            f"| `{c['class']}` | {c['description']} | {c['file_bytes']} | "
            f"{c['outcome']} | {mib(c['peak_rss_bytes'])} | "
            f"{c['seconds']:.2f} | {message} |"
        )
    findings = [
        c
        for c in classes
        if c["outcome"] in ("over the memory ceiling", "crash", "hang")
    ]
    if findings:
        lines += [
            "",
            "Each class that took the ceiling, crashed or hung, "
            "and the command that replays it:",
            "",
        ]
        for c in findings:
            asked = (
                f", asked for {mib(c['asked_bytes'])}" if c.get("asked_bytes") else ""
            )
            lines.append(
                f"- `{c['class']}`: {c['outcome']}{asked}: "
                f"`read-check --max-memory {options.max_memory} "
                f"--seconds {options.seconds} "
                f"{files / c['file']}`"
            )
    if guards:
        lines += [
            "",
            "What each guard changes (classes whose outcome it "
            "turns into another; the rest are as without it):",
            "",
            "| Guard | Class | Without | With | Message |",
            "|---|---|---|---|---|",
        ]
        for guard, results in guards.items():
            changed = [
                (c, r)
                for c, r in zip(classes, results, strict=True)
                if r["outcome"] != c["outcome"]
            ]
            if not changed:
                lines.append(f"| `{' '.join(GUARDS[guard])}` | (none) | | | |")
            for c, r in changed:
                message = r["message"].replace("|", "\\|")[:160]
                lines.append(
                    f"| `{' '.join(GUARDS[guard])}` | `{c['class']}` "
                    f"| {c['outcome']} | {r['outcome']} | {message} |"
                )
    return "\n".join(lines) + "\n"


def record(path, expected, release, key, classes):
    """Writes each class's outcome for this release into the expected file,
    keeping the notes given; under the sanitizers only those that differ
    from the plain build's."""
    old, _ = wanted_outcomes(expected, release, key != release)
    new = {}
    for c in classes:
        entry = {"outcome": c["outcome"]}
        if old.get(c["class"], {}).get("note"):
            entry["note"] = old[c["class"]]["note"]
        if key != release and expected.get(release, {}).get(c["class"]) == entry:
            continue
        new[c["class"]] = entry
    expected[key] = new
    path.write_text(json.dumps(dict(sorted(expected.items())), indent=2) + "\n")


def wanted_outcomes(expected, release, sanitized):
    """Each class's expected entry for the release, and the recorded
    release it comes from: the release itself, or the newest recorded
    before it, whose entries then carry how long they have been known.
    Under the sanitizers, what differs there is laid over the plain
    build's."""
    plain = {
        k: v for k, v in expected.items() if not k.endswith(expectations.SANITIZED)
    }
    basis = expectations.basis(plain, release)
    if basis is None:
        return {}, None
    overlay = sanitized_overlay(expected, release) if sanitized else {}
    wanted = {**expected.get(basis, {}), **overlay}
    if basis == release:
        return wanted, basis
    carried = {}
    for name, entry in wanted.items():
        since = expectations.known_since(
            plain,
            basis,
            lambda outcomes, name=name, entry=entry: (
                outcomes.get(name, {}).get("outcome") == entry["outcome"]
            ),
        )
        carried[name] = {**entry, "carried": expectations.carried(since, release)}
    return carried, basis


def recorded_at(expected, release, sanitized):
    """Each class's outcome recorded for a recorded release (None: none),
    under the sanitizers with what differs there laid over it."""
    if release is None:
        return {}
    outcomes = {name: entry["outcome"] for name, entry in expected[release].items()}
    if sanitized:
        outcomes.update(
            (name, entry["outcome"])
            for name, entry in sanitized_overlay(expected, release).items()
        )
    return outcomes


def sanitized_overlay(expected, release):
    """What the sanitized build of the release is recorded to do apart from
    the plain one: the entry of the newest sanitized record at or before it
    (none: nothing differs)."""
    basis = expectations.basis(
        {
            k[: -len(expectations.SANITIZED)]
            for k in expected
            if k.endswith(expectations.SANITIZED)
        },
        release,
    )
    return {} if basis is None else expected[basis + expectations.SANITIZED]


# What a hostile class should come to: a refusal. The outcomes a refusal
# is a fix of: the library's own read that crashed, hung or took the
# ceiling.
FIXED_BY_A_REFUSAL = ("crash", "hang", "over the memory ceiling")


def judge(expected, release, sanitized, name, outcome):
    """The verdict on one class's outcome (scripts/lib/expectations.py):
    the outcome recorded, a control's read where none is, and never a
    crash or a hang the record does not give; a refusal fixes a recorded
    crash, hang or read over the ceiling."""

    def wanted(basis):
        want = recorded_at(expected, basis, sanitized).get(name)
        return "read" if want is None and name.startswith("control.") else want

    def matches(found, want):
        if want is None:
            return found not in ("crash", "hang")
        return found == want

    return expectations.judge(
        expectations.hostile_releases(expected),
        release,
        outcome,
        wanted,
        matches,
        lambda found, want: found == "refused" and want in FIXED_BY_A_REFUSAL,
        lambda want: want or "no crash or hang",
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--read-check", required=True)
    parser.add_argument("--files", type=pathlib.Path)
    parser.add_argument(
        "--output", type=pathlib.Path, default=pathlib.Path("build/hostile")
    )
    parser.add_argument("--max-memory", default="1G")
    parser.add_argument("--seconds", default="10")
    parser.add_argument("--expected", type=pathlib.Path, default=HERE / "expected.json")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--no-guards", action="store_true")
    options = parser.parse_args()
    if options.record and options.quick:
        parser.error("--record needs every class: not with --quick")

    release, source, sanitized = read_check_runs.library(options.read_check)
    # Under the sanitizers the ceiling is their allocator's and reads cost
    # more: what differs there is kept apart, under "RELEASE sanitized".
    key = f"{release} sanitized" if sanitized else release
    files = options.files or options.output / "files"
    if not options.files:
        subprocess.run(["rm", "-rf", str(files)], check=True)
        files.mkdir(parents=True)
        generate = [
            sys.executable,
            "-m",
            "hostile.generate",
            "--control",
            str(HERE / "controls"),
            "--output",
            str(files),
        ]
        if options.quick:
            for prefix in SLOW:
                generate += ["--skip", prefix]
        if subprocess.run(generate, check=False).returncode != 0:
            raise SystemExit("run_hostile.py: hostile/generate.py failed")
    classes = json.loads((files / "classes.json").read_text())
    expected = (
        json.loads(options.expected.read_text()) if options.expected.exists() else {}
    )
    note = expectations.release_line(expectations.hostile_releases(expected), release)
    if note:
        print(f"note: {note}\n")
    if options.quick:
        # The quick form is the emulated architectures': under qemu's
        # user-mode emulation the address-space limit does not bound the
        # guest, so the classes that only the ceiling stops are left out.
        stopped = {
            name
            for basis in expectations.neighbours(
                expectations.hostile_releases(expected), release
            )
            for name, outcome in recorded_at(expected, basis, sanitized).items()
            if outcome == "over the memory ceiling"
        }
        classes = [
            c
            for c in classes
            if not c["class"].startswith(SLOW) and c["class"] not in stopped
        ]

    ceiling = ["--max-memory", options.max_memory, "--seconds", options.seconds]
    # Reads under a ceiling take memory: at most four at a time.
    workers = 4
    results = read_check_runs.read_all(
        options.read_check, [(ceiling, files / c["file"]) for c in classes], workers
    )
    for c, r in zip(classes, results, strict=True):
        c.update(
            outcome=outcome_of(r),
            message=r["message"],
            peak_rss_bytes=r["peak_rss_bytes"],
            seconds=r["seconds"],
            asked_bytes=r["asked_bytes"],
        )

    guards = {}
    if not (options.quick or options.no_guards):
        offered = subprocess.run(
            [options.read_check, "--guards"], capture_output=True, text=True, check=True
        ).stdout.split()
        for guard in (g for g in GUARDS if g in offered):
            guard_results = read_check_runs.read_all(
                options.read_check,
                [(ceiling + GUARDS[guard], files / c["file"]) for c in classes],
                workers,
            )
            guards[guard] = [
                {"outcome": outcome_of(r), "message": r["message"]}
                for r in guard_results
            ]

    text = markdown(release, source, options, files, classes, guards)
    print(text, end="")
    options.output.mkdir(parents=True, exist_ok=True)
    (options.output / "hostile.md").write_text(text)
    (options.output / "hostile.json").write_text(
        json.dumps(
            {
                "release": release,
                "source": source,
                "max_memory": options.max_memory,
                "seconds": float(options.seconds),
                "classes": classes,
                "guards": {
                    " ".join(GUARDS[g]): [
                        {"class": c["class"], **r}
                        for c, r in zip(classes, results, strict=True)
                    ]
                    for g, results in guards.items()
                },
            },
            indent=2,
        )
        + "\n"
    )

    if options.record:
        record(options.expected, expected, release, key, classes)
    around = expectations.neighbours(expectations.hostile_releases(expected), release)
    unexpected = []
    for c in classes:
        verdict = judge(expected, release, sanitized, c["class"], c["outcome"])
        if verdict.note:
            print(f"note: {c['class']}: {c['outcome']}: {verdict.note}")
        if not verdict.ok:
            unexpected.append(
                f"{c['class']}: {c['outcome']}: {c['message']} "
                f"(expected {verdict.expected})"
            )
    if around and around != (release,):
        print(
            f"{len(classes)} classes held to the outcomes recorded for "
            f"{' or '.join(around)} (not yet recorded for {release})"
        )
    status = read_check_runs.report_unexpected(
        unexpected, "hostile/expected.json", release
    )
    return status if options.check else 0


if __name__ == "__main__":
    sys.exit(main())
