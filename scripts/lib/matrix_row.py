"""One release's row of the compatibility matrix, from what its test run
left under its build folder: the capability check's combinations and
feature cases, and the hostile files' worst peak.

    python3 matrix_row.py BUILD_DIR FIELD=VALUE...

prints the row as one line of JSON (FIELD=VALUE pairs are taken as they
are, "yes"/"no" as true/false), the form of the rows of
docs/data/compatibility-matrix.json; and

    python3 matrix_row.py --cells ROW_JSON

prints the Markdown cells the matrix script shows for it, separated by
" | ": capabilities, feature cases, and nothing else; and

    python3 matrix_row.py --merge MATRIX_JSON DOCS_JSON

puts the rows of a run (build/matrix/matrix.json) into the committed
summary in place of the rows of the same releases from the wheels, keeping
the others (Debian's row among them) and the summary's notes; and

    python3 matrix_row.py --checkable VERIFY_SUMMARY_JSON

prints the cell of what a release's `read-check --verify` can check, made
from the lie fixtures' row of the summary verify/run_verify.py wrote
(verify-summary.json): "11/11", or the checks it cannot make."""

import json
import pathlib
import sys

OUTCOMES = ["round trip", "not offered", "not built", "failure"]


def features_of(cases):
    """Counts of each outcome, and the features with a case of each outcome
    but a round trip, in the order the check tries them."""
    summary = {o: sum(c["outcome"] == o for c in cases) for o in OUTCOMES}
    for outcome in OUTCOMES[1:]:
        names = [c["feature"] for c in cases if c["outcome"] == outcome]
        summary[f"{outcome} features"] = sorted(set(names), key=names.index)
    return summary


def row(build, fields):
    result = {}
    for field in fields:
        name, _, value = field.partition("=")
        result[name] = {"yes": True, "no": False}.get(value, value)
    report = build / "tests" / "capabilities" / "capabilities.json"
    if report.is_file():
        data = json.loads(report.read_text())
        result["capabilities"] = {
            o: sum(r["outcome"] == o for r in data["results"]) for o in OUTCOMES
        }
        result["features"] = features_of(data.get("features", []))
    hostile = build / "tests" / "hostile" / "hostile.json"
    if hostile.is_file():
        classes = json.loads(hostile.read_text())["classes"]
        tried = [c for c in classes if not c["class"].startswith("control.")]
        result["hostile_peak_mib"] = round(
            max(c["peak_rss_bytes"] for c in tried) / 2**20
        )
    return result


def feature_cell(features):
    """Round trips out of cases, with the features not offered, not built
    or failing: "40/42 (no file-shape; failure: page-index)"."""
    cases = sum(features[o] for o in OUTCOMES)
    notes = [
        prefix + ", ".join(features[f"{outcome} features"])
        for prefix, outcome in (
            ("no ", "not offered"),
            ("not built: ", "not built"),
            ("failure: ", "failure"),
        )
        if features[f"{outcome} features"]
    ]
    return f"{features['round trip']}/{cases}" + (
        " (" + "; ".join(notes) + ")" if notes else ""
    )


def cells(data):
    capabilities = data.get("capabilities")
    features = data.get("features")
    return " | ".join(
        [
            " / ".join(str(capabilities[o]) for o in OUTCOMES) if capabilities else "",
            feature_cell(features) if features else "",
        ]
    )


def checkable(summary):
    """Per check, what the lie fixtures say a release can check: "yes" (each
    fixture checked), "not checkable" (none), or "in part (N files not)"."""
    cells = summary["table"]["lie fixtures"]
    states = {}
    for check in summary["checks"]:
        counts = cells[check]
        made = counts["lie"] + counts["notice"] + counts["verified"]
        if not counts["not checkable"]:
            states[check] = "yes"
        elif not made:
            states[check] = "not checkable"
        else:
            states[check] = f"in part ({counts['not checkable']} files not)"
    return states


def checkable_cell(summary):
    """The checks made in full out of all of them, with those a release
    cannot make or makes only in part: "5/11 (no column index, ...; in
    part: page statistics)"."""
    states = checkable(summary)
    full = [c for c, state in states.items() if state == "yes"]
    notes = [
        prefix + ", ".join(names)
        for prefix, names in (
            ("no ", [c for c, state in states.items() if state == "not checkable"]),
            (
                "in part: ",
                [c for c, state in states.items() if state.startswith("in part")],
            ),
        )
        if names
    ]
    return f"{len(full)}/{len(states)}" + (
        " (" + "; ".join(notes) + ")" if notes else ""
    )


def merge(run_path, docs_path):
    run = json.loads(pathlib.Path(run_path).read_text())["rows"]
    docs = json.loads(pathlib.Path(docs_path).read_text())
    by_release = {r["release"]: r for r in run}
    rows = []
    for old in docs["rows"]:
        new = by_release.pop(old["release"], None)
        if new is not None and not old["label"].startswith("Debian"):
            # Figures the run does not make (the Debian row's, the notes)
            # stay as they were.
            rows.append({**old, **new})
        else:
            if new is not None:
                by_release[new["release"]] = new
            rows.append(old)
    rows += by_release.values()
    docs["rows"] = rows
    pathlib.Path(docs_path).write_text(json.dumps(docs, indent=2) + "\n")


def main(argv):
    if len(argv) == 4 and argv[1] == "--merge":
        merge(argv[2], argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "--checkable":
        print(checkable_cell(json.loads(pathlib.Path(argv[2]).read_text())))
        return 0
    if len(argv) == 3 and argv[1] == "--cells":
        print(cells(json.loads(argv[2])))
        return 0
    if len(argv) < 2 or argv[1].startswith("-"):
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    print(json.dumps(row(pathlib.Path(argv[1]), argv[2:])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
