"""The same lake through two read-check builds (--compare A B): the objects
whose outcome, findings or values (the columns' digests) change from A to
B, as compare.json, compare.md and compare.html in the form make compare
writes them (report/compare.py)."""

import json
import pathlib

from audit import page as lake_page
from report import page as report_page

ASPECTS = ("outcome", "findings", "values")


def findings_of(row):
    return sorted(
        (f["kind"], f["check"], f["column"] or "", f["row_group"], f["page"])
        for f in row["findings"] or ()
    )


def values_of(row):
    return sorted((c["path"], c["digest"]) for c in row["columns"] or ())


def changed(a, b):
    """Which aspects of an object differ from A to B."""
    if a is None or b is None:
        return ["outcome"]
    found = []
    if a["outcome"] != b["outcome"]:
        found.append("outcome")
    if findings_of(a) != findings_of(b):
        found.append("findings")
    if values_of(a) != values_of(b):
        found.append("values")
    return found


def side_summary(summary, rows):
    return {
        "read_check": summary["read_check"],
        "read_check_version": summary["read_check_version"],
        "libparquet_version": summary["libparquet_version"],
        "fetch_note": summary["fetch_note"],
        "objects": len(rows),
        "outcomes": summary["outcomes"],
    }


def plain(row):
    if row is None:
        return None
    return {
        "outcome": row["outcome"],
        "message": row["message"],
        "findings": [list(f) for f in findings_of(row)],
        "values": dict(values_of(row)),
    }


def compare(sides):
    (summary_a, rows_a), (summary_b, rows_b) = sides["A"], sides["B"]
    by_a = {r["uri"]: r for r in rows_a}
    by_b = {r["uri"]: r for r in rows_b}
    changes = []
    for uri in sorted(by_a.keys() | by_b.keys()):
        aspects = changed(by_a.get(uri), by_b.get(uri))
        if aspects:
            changes.append(
                {
                    "uri": uri,
                    "changed": aspects,
                    "a": plain(by_a.get(uri)),
                    "b": plain(by_b.get(uri)),
                }
            )
    return {
        "lake": summary_a["lake"],
        "a": side_summary(summary_a, rows_a),
        "b": side_summary(summary_b, rows_b),
        "objects": len(by_a.keys() | by_b.keys()),
        "changed": {
            aspect: sum(aspect in c["changed"] for c in changes) for aspect in ASPECTS
        },
        "changes": changes,
    }


def cell(side):
    if side is None:
        return report_page.Cell("(not in this side)", "absent")
    text = side["outcome"] + (f": {side['message']}" if side["message"] else "")
    return report_page.Cell(
        text[:300], lake_page.css(side["outcome"]), outcome=side["outcome"]
    )


def build(comparison, made):
    a, b = comparison["a"], comparison["b"]
    doc = report_page.Page()
    doc.section("top")
    doc.heading(1, f"The lake {comparison['lake']}: A → B")
    doc.text(
        f"Made {made} by `python3 -m audit --compare`: A is "
        f"`{a['read_check_version']}`, B is `{b['read_check_version']}`, "
        f"each over the {comparison['objects']} objects."
    )
    for label, side in (("A", a), ("B", b)):
        if side["fetch_note"]:
            doc.text(f"Note ({label}): {side['fetch_note']}.")
    outcomes = lake_page.ordered([*a["outcomes"], *b["outcomes"]])
    doc.grid(
        report_page.Grid(
            ["Outcome", "A", "B"],
            [
                [
                    report_page.Cell(o, lake_page.css(o), outcome=o),
                    report_page.Cell(a["outcomes"].get(o, 0), "count"),
                    report_page.Cell(b["outcomes"].get(o, 0), "count"),
                ]
                for o in outcomes
            ],
            "summary",
        )
    )
    for aspect, title in (
        ("outcome", "Every outcome that changed"),
        ("findings", "Findings that changed"),
        ("values", "Values that changed (the columns' digests)"),
    ):
        rows = [c for c in comparison["changes"] if aspect in c["changed"]]
        doc.section(aspect)
        doc.heading(2, f"{title} ({len(rows)})")
        if not rows:
            doc.text("None.")
            continue
        doc.grid(
            report_page.Grid(
                ["Object", "A", "B"],
                [
                    [report_page.Cell(f"`{c['uri']}`"), cell(c["a"]), cell(c["b"])]
                    for c in rows
                ],
                "findings",
                kind=aspect,
                count=len(rows),
            )
        )
    return doc


def write(folder, sides):
    """compare.json, compare.md and compare.html under FOLDER; returns the
    page's path."""
    from audit import results  # pylint: disable=import-outside-toplevel

    folder = pathlib.Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    made = results.now().strftime("%Y-%m-%d %H:%M UTC")
    comparison = {**compare(sides), "made": made}
    (folder / "compare.json").write_text(json.dumps(comparison, indent=2) + "\n")
    doc = build(comparison, made)
    (folder / "compare.md").write_text(doc.markdown({}))
    (folder / "compare.html").write_text(
        doc.html(f"The lake {comparison['lake']}: A → B")
    )
    return folder / "compare.html"
