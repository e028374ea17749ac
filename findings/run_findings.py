"""Runs every finding's reproducer against its pinned version and the newest
version its registry serves, and writes build/findings/findings.{md,json}.

Each folder findings/ID/ with a finding.json is one finding; its `run`
script builds and runs the reproducer (`run VERSION WORKDIR`: exit 0 when
the behaviour is right, 1 when the fault is present, anything else when it
could not run) and names the newest version (`run --newest`). A finding is
"present" when the newest version still shows it, "fixed in X" when newest
X does not, and "not reproduced" when its pinned version no longer shows
it. The run fails (exit 1) on a finding not reproduced and on any run that
could not build or run.

With --prefix DIR the libparquet findings are built against the libparquet
under DIR instead of a downloaded wheel (`run --prefix DIR WORKDIR`), as
the tests do with the library the build uses; --prefix-version names its
release, and only at the pinned release must the fault show.
"""

import argparse
import datetime
import json
import pathlib
import shutil
import subprocess
import sys
import time

VERSION = "1.0"
ROOT = pathlib.Path(__file__).resolve().parent.parent
FINDINGS = ROOT / "findings"
TIMEOUT = 1800  # seconds for one run, downloads and build included
FAULT, RIGHT = 1, 0


class FindingError(Exception):
    """A finding folder that cannot be used; its text is one line."""


def discover(folder=FINDINGS):
    """Every finding.json under folder, as dicts with their folder added."""
    found = []
    for path in sorted(folder.glob("*/finding.json")):
        try:
            finding = json.loads(path.read_text())
        except ValueError as error:
            raise FindingError(f"{path}: not JSON: {error}") from error
        for key in (
            "id",
            "title",
            "implementation",
            "language",
            "package",
            "upstream",
            "reproducer",
        ):
            if key not in finding:
                raise FindingError(f'{path}: no "{key}"')
        if finding["id"] != path.parent.name:
            raise FindingError(f"{path}: id {finding['id']} is not its folder's name")
        finding["folder"] = path.parent
        found.append(finding)
    return found


def reproducer_lines(finding):
    return len((finding["folder"] / finding["reproducer"]).read_text().splitlines())


def newest_version(finding):
    """What `run --newest` prints, or raises FindingError."""
    try:
        done = subprocess.run(
            [str(finding["folder"] / "run"), "--newest"],
            capture_output=True,
            text=True,
            timeout=300,
        )
    except (OSError, subprocess.TimeoutExpired) as error:
        raise FindingError(f"run --newest: {error}") from error
    version = done.stdout.strip()
    if done.returncode != 0 or not version or len(version.split()) != 1:
        last = (done.stderr.strip().splitlines() or ["no version printed"])[-1]
        raise FindingError(f"run --newest: {last}")
    return version


def run_one(finding, version, output, prefix=None):
    """Runs the reproducer once under output/ID/VERSION/; what it gave."""
    work = output / finding["id"] / version
    work.mkdir(parents=True, exist_ok=True)
    command = [str(finding["folder"] / "run")]
    command += ["--prefix", str(prefix)] if prefix else [version]
    command.append(str(work))
    start = time.monotonic()
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT)
        code, stdout, stderr = done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired:
        code, stdout, stderr = None, "", f"no end after {TIMEOUT} s"
    except OSError as error:
        code, stdout, stderr = None, "", str(error)
    seconds = round(time.monotonic() - start, 1)
    (work / "output.txt").write_text(stdout + stderr)
    lines = stdout.splitlines()

    def said(word):
        return next(
            (line[len(word) + 2 :] for line in lines if line.startswith(word + ": ")),
            None,
        )

    result = {
        "version": version,
        "exit": code,
        "seconds": seconds,
        "expected": said("expected"),
        "actual": said("actual"),
    }
    if code == FAULT:
        result["result"] = "fault present"
    elif code == RIGHT:
        result["result"] = "right"
    else:
        why = (stderr.strip().splitlines() or [f"exit {code}"])[-1]
        result["result"] = f"error: {why}"
    return result


def status(pinned, newest):
    if pinned["result"] == "right":
        return "not reproduced"
    if pinned["result"] != "fault present":
        return "error"
    if newest is None or newest["result"] == "fault present":
        return "present"
    if newest["result"] == "right":
        return f"fixed in {newest['version']}"
    return "error"


def entry(finding, pinned, newest):
    upstream = finding["upstream"]
    return {
        "id": finding["id"],
        "title": finding["title"],
        "implementation": finding["implementation"],
        "language": finding["language"],
        "package": finding["package"]["name"],
        "reproducer": finding["reproducer"],
        "reproducer_lines": reproducer_lines(finding),
        "first_seen": finding.get("first_seen"),
        "pinned": pinned,
        "newest": newest,
        "status": status(pinned, newest),
        "upstream_status": upstream["status"],
        "references": upstream.get("references", []),
    }


def cell(result):
    if result is None:
        return ""
    return f"{result['version']}: {result['result']}"


def table(data, link):
    """The Markdown table of a findings.json; link(id) is a finding's
    folder as the page that shows the table reaches it."""
    lines = [
        "| Finding | Implementation | Reproducer | Pinned | Newest | "
        "Status | Upstream |",
        "|---|---|---|---|---|---|---|",
    ]
    for f in data["findings"]:
        newest = f["newest"] or f["pinned"]
        same = " (the pinned)" if f["newest"] is None else ""
        references = ", ".join(f["references"])
        upstream = f["upstream_status"]
        if references:
            upstream += (
                f" (nearest: {references})"
                if upstream == "not reported"
                else f": {references}"
            )
        lines.append(
            f"| [`{f['id']}`]({link(f['id'])}): {f['title']} | "
            f"{f['implementation']} ({f['language']}) | "
            f"{f['reproducer_lines']} lines | {cell(f['pinned'])} | "
            f"{cell(newest)}{same} | {f['status']} | {upstream} |"
        )
    return "\n".join(lines)


def markdown(data, link):
    return (
        f"# Findings\n\n{len(data['findings'])} findings, run "
        f"{data['date']} in {data['seconds']:.0f} s.\n\n"
        f"{table(data, link)}\n"
    )


def problems_of(entries, prefix_pinned):
    """One line for each finding that fails the run."""
    problems = []
    for e in entries:
        for side in ("pinned", "newest"):
            result = e[side]
            if result and result["result"].startswith("error"):
                problems.append(f"{e['id']} {result['version']}: {result['result']}")
        if e["status"] == "not reproduced" and prefix_pinned.get(e["id"], True):
            problems.append(
                f"{e['id']}: the pinned {e['pinned']['version']} "
                f"no longer shows the fault"
            )
    return problems


def parse(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m findings.run_findings",
        description="Run every finding's reproducer against its pinned and "
        "newest versions: build/findings/findings.{md,json}.",
    )
    parser.add_argument("--version", action="version", version=f"%(prog)s {VERSION}")
    parser.add_argument("--only", nargs="+", metavar="ID", help="these findings alone")
    parser.add_argument(
        "--implementation", help="the findings of this implementation alone"
    )
    parser.add_argument(
        "--pinned-only",
        action="store_true",
        help="the pinned versions alone, not the newest",
    )
    parser.add_argument(
        "--prefix",
        type=pathlib.Path,
        metavar="DIR",
        help="build the libparquet findings against the "
        "libparquet under DIR (implies --pinned-only)",
    )
    parser.add_argument(
        "--prefix-version",
        metavar="VERSION",
        help="the release of the libparquet under --prefix",
    )
    parser.add_argument(
        "--findings",
        type=pathlib.Path,
        metavar="DIR",
        default=FINDINGS,
        help="the folder of finding folders (default: findings/)",
    )
    parser.add_argument(
        "--output",
        type=pathlib.Path,
        metavar="DIR",
        default=ROOT / "build" / "findings",
        help="where runs and results go (default: build/findings)",
    )
    parser.add_argument(
        "--record",
        action="store_true",
        help="copy findings.json to docs/data/findings.json",
    )
    args = parser.parse_args(argv)
    if args.prefix and not args.prefix_version:
        parser.error("--prefix needs --prefix-version")
    if args.record and (
        args.only or args.implementation or args.pinned_only or args.prefix
    ):
        parser.error(
            "--record takes a whole run: no --only, "
            "--implementation, --pinned-only or --prefix"
        )
    return args


def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    try:
        findings = discover(args.findings)
    except FindingError as error:
        print(f"run_findings: {error}", file=sys.stderr)
        return 2
    known = {f["id"] for f in findings}
    unknown = sorted(set(args.only or []) - known)
    if unknown:
        print(f"run_findings: no finding named {', '.join(unknown)}", file=sys.stderr)
        return 2
    if args.only:
        findings = [f for f in findings if f["id"] in args.only]
    if args.implementation:
        findings = [f for f in findings if f["implementation"] == args.implementation]
    if args.prefix:
        findings = [f for f in findings if f["implementation"] == "libparquet"]
    if not findings:
        print("run_findings: no finding to run", file=sys.stderr)
        return 2

    start = time.monotonic()
    entries = []
    prefix_pinned = {}  # with --prefix: whether the library is the pinned one
    for number, finding in enumerate(findings, 1):
        label = f"[{number}/{len(findings)}] {finding['id']}"
        pinned_version = finding["package"]["pinned"]
        if args.prefix:
            prefix_pinned[finding["id"]] = args.prefix_version == pinned_version
            pinned_version = args.prefix_version
        where = f" ({args.prefix})" if args.prefix else ""
        print(f"{label}: {pinned_version}{where} ...", flush=True)
        pinned = run_one(finding, pinned_version, args.output, args.prefix)
        print(
            f"{label}: {pinned_version}: {pinned['result']} ({pinned['seconds']} s)",
            flush=True,
        )
        newest = None
        if not (args.pinned_only or args.prefix):
            try:
                version = newest_version(finding)
            except FindingError as error:
                newest = {
                    "version": "newest",
                    "exit": None,
                    "seconds": 0,
                    "expected": None,
                    "actual": None,
                    "result": f"error: {error}",
                }
            else:
                if version != pinned_version:
                    print(f"{label}: {version} (newest) ...", flush=True)
                    newest = run_one(finding, version, args.output)
                    print(
                        f"{label}: {version}: {newest['result']} "
                        f"({newest['seconds']} s)",
                        flush=True,
                    )
                else:
                    print(f"{label}: the newest is the pinned {version}", flush=True)
        entries.append(entry(finding, pinned, newest))

    data = {
        "date": datetime.date.today().isoformat(),
        "seconds": round(time.monotonic() - start),
        "findings": entries,
    }
    args.output.mkdir(parents=True, exist_ok=True)
    (args.output / "findings.json").write_text(json.dumps(data, indent=2) + "\n")
    (args.output / "findings.md").write_text(
        markdown(data, lambda i: f"{args.findings.resolve() / i}/")
    )
    print(
        f"run_findings: {len(entries)} findings in {data['seconds']} s: "
        f"{args.output / 'findings.md'} and findings.json"
    )
    if args.record:
        shutil.copy(
            args.output / "findings.json", ROOT / "docs" / "data" / "findings.json"
        )
        print(
            "run_findings: recorded in docs/data/findings.json "
            "(make docs puts it in docs/findings.md)"
        )
    problems = problems_of(entries, prefix_pinned)
    for problem in problems:
        print(f"run_findings: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
