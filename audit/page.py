"""The page of a lake, OUT/lake.html and OUT/lake.md, made with make
report's page and table helpers (report/page.py): outcomes by writer, the
lies by check and column, and the worst files with the command that reads
each again."""

import collections
import os
import pathlib
import shlex

from audit import lake
from report import page as report_page

# The colour class of each outcome, as make report colours its checks'.
CLASSES = {
    "verified": "ok",
    "footer read": "ok",
    "read": "ok",
    "round trip": "ok",
    "verified with notices": "partial",
    "metadata lies": "warn",
    "missing": "absent",
    "transient error": "warn",
    "unreadable": "bad",
    "crash": "bad",
    "hang": "bad",
    "over the memory ceiling": "bad",
}
ORDER = list(CLASSES)
GOOD = {"verified", "footer read", "read", "round trip", "verified with notices"}
SHOWN = 10


def css(outcome):
    return CLASSES.get(outcome, "bad")


def ordered(outcomes):
    return sorted(
        set(outcomes), key=lambda o: (ORDER.index(o) if o in ORDER else 99, o)
    )


def replay(uri, summary):
    """The command that reads the object again as the audit did."""
    named = lake.endpoint(os.environ)
    prefix = f"AWS_ENDPOINT_URL={shlex.quote(named)} " if named else ""
    mode = "--footer-only" if summary.get("mode") == "footer-only" else "--verify"
    return f"{prefix}{summary['read_check']} {mode} {shlex.quote(uri)}"


def outcome_grid(rows):
    counts = collections.Counter(r["outcome"] for r in rows)
    body = [
        [
            report_page.Cell(o, css(o), outcome=o),
            report_page.Cell(counts[o], "count", count=counts[o]),
        ]
        for o in ordered(counts)
    ]
    body.append(
        [
            report_page.Cell("total", outcome="total"),
            report_page.Cell(len(rows), "count", count=len(rows)),
        ]
    )
    return report_page.Grid(["Outcome", "Objects"], body, "counts", check="audit")


def writer_grid(rows):
    by_writer = collections.defaultdict(collections.Counter)
    for r in rows:
        by_writer[r["created_by"] or "(not known)"][r["outcome"]] += 1
    outcomes = ordered(r["outcome"] for r in rows)
    writers = sorted(by_writer, key=lambda w: (-sum(by_writer[w].values()), w))
    body = []
    for writer in writers:
        counts = by_writer[writer]
        body.append(
            [report_page.Cell(f"`{writer}`", writer=writer)]
            + [
                report_page.Cell(
                    counts[o] or "", css(o) if counts[o] else "count", count=counts[o]
                )
                for o in outcomes
            ]
        )
    return report_page.Grid(
        ["Writer (created_by)", *outcomes], body, "grid", by="writer"
    )


def lies_grid(rows):
    files = collections.defaultdict(set)
    for r in rows:
        for f in r["findings"] or ():
            if f["kind"] == "lie":
                files[(f["check"], f["column"] or "")].add(r["uri"])
    body = [
        [
            report_page.Cell(check),
            report_page.Cell(f"`{column}`" if column else ""),
            report_page.Cell(len(uris), "count warn", count=len(uris)),
            report_page.Cell(f"`{min(uris)}`"),
        ]
        for (check, column), uris in sorted(
            files.items(), key=lambda item: (-len(item[1]), item[0])
        )
    ]
    return report_page.Grid(
        ["Check", "Column", "Files", "For example"], body, "findings", kind="lies"
    )


def worst_grid(rows, summary, value, unit):
    body = [
        [
            report_page.Cell(f"`{r['uri']}`"),
            report_page.Cell(r["outcome"], css(r["outcome"]), outcome=r["outcome"]),
            report_page.Cell(unit(r[value]), "count"),
            report_page.Cell(f"`{replay(r['uri'], summary)}`"),
        ]
        for r in sorted(
            (r for r in rows if r[value] is not None), key=lambda r: -r[value]
        )[:SHOWN]
    ]
    return report_page.Grid(
        ["Object", "Outcome", value.replace("_", " "), "Read it again"],
        body,
        "findings",
        worst=value,
    )


def failures_grid(rows, summary):
    failed = [r for r in rows if r["outcome"] not in GOOD | {"metadata lies"}]
    body = [
        [
            report_page.Cell(f"`{r['uri']}`"),
            report_page.Cell(r["outcome"], css(r["outcome"]), outcome=r["outcome"]),
            report_page.Cell(r["message"] or ""),
            report_page.Cell(f"`{replay(r['uri'], summary)}`"),
        ]
        for r in sorted(failed, key=lambda r: (r["outcome"], r["uri"]))
    ]
    return report_page.Grid(
        ["Object", "Outcome", "Message", "Read it again"],
        body,
        "findings",
        worst="failures",
        count=len(failed),
    )


def build(summary, rows):
    doc = report_page.Page()
    doc.section("top")
    doc.heading(1, f"The lake {summary['lake']}")
    doc.text(
        f"Made {summary['made']} by `make audit`: {summary['objects']} objects "
        f"read by `{summary['read_check_version']}` "
        f"({summary['mode']}; {summary['audited_now']} read in this run, "
        f"{summary['already_audited']} from earlier runs)."
        + (f" Note: {summary['fetch_note']}." if summary["fetch_note"] else "")
    )
    doc.grid(outcome_grid(rows))
    doc.section("writers")
    doc.heading(2, "Outcomes by writer")
    doc.text("Each object's outcome by the writer its footer names (created_by).")
    doc.grid(writer_grid(rows))
    doc.section("lies")
    doc.heading(2, "Lies by check and column")
    lies = lies_grid(rows)
    if lies.rows:
        doc.text(
            "How many files' metadata says what their data does not, "
            "by check and column."
        )
        doc.grid(lies)
    else:
        doc.text("None: no file's metadata lies about its data.")
    doc.section("worst")
    doc.heading(2, "The worst files")
    doc.text(
        "Each command reads the object again as the audit did; it takes the "
        "store's credentials from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY "
        "(and AWS_REGION) in the environment."
    )
    doc.heading(3, "Failures")
    failures = failures_grid(rows, summary)
    if failures.rows:
        doc.grid(failures)
    else:
        doc.text("None: every object was read or verified.")
    doc.heading(3, "Slowest")
    doc.grid(worst_grid(rows, summary, "seconds", lambda v: f"{v:.3f} s"))
    doc.heading(3, "Largest peak memory")
    doc.grid(
        worst_grid(rows, summary, "peak_memory_bytes", lambda v: f"{v / 2**20:.1f} MiB")
    )
    return doc


def write(out, summary, rows):
    out = pathlib.Path(out)
    doc = build(summary, rows)
    (out / "lake.md").write_text(doc.markdown({}))
    (out / "lake.html").write_text(doc.html(f"The lake {summary['lake']}"))
    return out / "lake.html"
