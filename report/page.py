"""One page of what a libparquet can do, from the JSON its checks wrote:
build/report/index.html (self-contained: styles inline, the plot a data
URL, no script) and the same content as build/report/report.md.

    report.py page [--root DIR] [--results DIR] [--capability-check PATH]
                   [--output DIR] [--stale] [--screenshot]

The results are read from ROOT/build (or --results DIR): capabilities/,
interop/, hostile/, verify/, bench-quick/RELEASE-SOURCE/, release/Testing/junit.xml
and sanitize/Testing/junit.xml, report/library-info.json.

--capability-check asks that build of the tool what the library says of
itself and keeps it in build/report/library-info.json (without it, that
file as it is). --stale prints, one a line, the make commands whose results
are missing or not this library's (collect.py says how it decides), and
writes nothing else. --screenshot also saves screenshot.png of the page
where headless Chromium is installed.

Every count and figure on the page is read from the checks' files; each
table carries the counts as data-* attributes too, for the browser test.
"""

import argparse
import base64
import collections
import datetime
import html
import pathlib
import re
import sys

from report import collect, tables
from scripts.lib import expectations

# The outcomes of each check, in the order the counts show them, and the
# colour class each has on the page: ok, refused (a guarded refusal),
# absent (nothing tried), warn (to look at), bad.
OUTCOMES = {
    "tests": {"passed": "ok", "skipped": "absent", "failed": "bad"},
    "capabilities": {
        "round trip": "ok",
        "not offered": "absent",
        "not built": "absent",
        "failure": "bad",
    },
    "interop": {
        "round trip": "ok",
        "unreadable": "warn",
        "wrong value": "bad",
        "crash": "bad",
        "hang": "bad",
    },
    "hostile": {
        "refused": "refused",
        "read": "warn",
        "over the memory ceiling": "bad",
        "crash": "bad",
        "hang": "bad",
    },
}
OUTCOMES["features"] = OUTCOMES["capabilities"]


def outcome_class(check, outcome):
    return OUTCOMES[check].get(outcome, "bad")


class Cell:
    """A table cell: its text, and on the page a colour class and data-*
    attributes."""

    def __init__(self, text, css="", **data):
        self.text = str(text)
        self.css = css
        self.data = data


class Grid:
    """A table with a header row and rows of cells, for both renderings."""

    def __init__(self, header, rows, css="", **data):
        self.header = header
        self.rows = [
            [c if isinstance(c, Cell) else Cell(c) for c in row] for row in rows
        ]
        self.css = css
        self.data = data

    def markdown(self):
        return tables.Table(
            self.header,
            [
                [c.text.replace("|", "\\|").replace("\n", " ") for c in row]
                for row in self.rows
            ],
        ).markdown()

    def html(self):
        def attrs(css, data):
            text = f' class="{css}"' if css else ""
            for name, value in data.items():
                text += f' data-{name.replace("_", "-")}="{html.escape(str(value))}"'
            return text

        lines = [
            f"<table{attrs(self.css, self.data)}>",
            "<thead><tr>"
            +
            # Long names (DELTA_LENGTH_BYTE_ARRAY) may break at "_".
            "".join(
                f"<th>{html.escape(h).replace('_', '_<wbr>')}</th>" for h in self.header
            )
            + "</tr></thead>",
            "<tbody>",
        ]
        for row in self.rows:
            lines.append(
                "<tr>"
                + "".join(
                    f"<td{attrs(c.css, c.data)}>{inline(c.text)}</td>" for c in row
                )
                + "</tr>"
            )
        lines.append("</tbody></table>")
        return "\n".join(lines)


def inline(text):
    """Markdown's `code` and **bold** as HTML, the rest escaped."""
    escaped = html.escape(text)
    escaped = re.sub(r"`([^`]+)`", r"<code>\1</code>", escaped)
    return re.sub(r"\*\*([^*]+)\*\*", r"<strong>\1</strong>", escaped)


class Page:
    """The page as a sequence of parts, rendered twice."""

    def __init__(self):
        self.parts = []  # (kind, value)

    def heading(self, level, text):
        self.parts.append(("heading", (level, text)))

    def text(self, text):
        self.parts.append(("text", text))

    def grid(self, grid):
        self.parts.append(("grid", grid))

    def code(self, text):
        self.parts.append(("code", text))

    def image(self, path, alt):
        self.parts.append(("image", (pathlib.Path(path), alt)))

    def section(self, anchor, check=None):
        self.parts.append(("section", (anchor, check)))

    def markdown(self, images):
        out = []
        for kind, value in self.parts:
            if kind == "heading":
                out.append("#" * value[0] + " " + value[1])
            elif kind == "text":
                out.append(value)
            elif kind == "grid":
                out.append(value.markdown())
            elif kind == "code":
                out.append("```\n" + value + "\n```")
            elif kind == "image":
                out.append(f"![{value[1]}]({images[value[0]]})")
        return "\n\n".join(out) + "\n"

    def html(self, title):
        body = []
        open_section = False
        for kind, value in self.parts:
            if kind == "section":
                if open_section:
                    body.append("</section>")
                anchor, check = value
                body.append(
                    f'<section id="{anchor}"'
                    + (f' data-check="{check}"' if check else "")
                    + ">"
                )
                open_section = True
            elif kind == "heading":
                level, text = value
                body.append(f"<h{level}>{inline(text)}</h{level}>")
            elif kind == "text":
                for paragraph in value.split("\n\n"):
                    if paragraph.startswith("- "):
                        body.append(
                            "<ul>"
                            + "".join(
                                f"<li>{inline(item[2:])}</li>"
                                for item in paragraph.split("\n")
                            )
                            + "</ul>"
                        )
                    else:
                        body.append(f"<p>{inline(paragraph)}</p>")
            elif kind == "grid":
                body.append('<div class="scroll">' + value.html() + "</div>")
            elif kind == "code":
                body.append(f"<pre>{html.escape(value)}</pre>")
            elif kind == "image":
                path, alt = value
                data = base64.b64encode(path.read_bytes()).decode()
                body.append(
                    f'<img alt="{html.escape(alt)}" src="data:image/png;base64,{data}">'
                )
        if open_section:
            body.append("</section>")
        return (
            f'<!DOCTYPE html>\n<html lang="en">\n<head>\n'
            f'<meta charset="utf-8">\n<title>{html.escape(title)}</title>\n'
            f"<style>{STYLE}</style>\n</head>\n<body>\n"
            + "\n".join(body)
            + "\n</body>\n</html>\n"
        )


STYLE = """
body { font: 14px/1.45 system-ui, sans-serif; margin: 1.5em auto;
       max-width: 90em; padding: 0 1em; color: #1d1d1f; }
h1 { font-size: 1.6em; margin-bottom: .2em; }
h2 { border-bottom: 2px solid #d0d4da; padding-bottom: .15em;
     margin-top: 1.6em; }
h3 { font-size: 1.05em; margin-top: 1.2em; }
table { border-collapse: collapse; margin: .4em 0 .8em; }
th, td { border: 1px solid #c8ccd2; padding: .15em .5em; text-align: left;
         vertical-align: top; }
th { background: #eef0f3; }
td.ok { background: #c8ebc9; }
td.refused { background: #c9def5; }
td.absent { background: #e4e4e4; color: #555; }
td.warn { background: #fbe3a6; }
td.partial { background: #e3efc0; }
td.bad { background: #f6b1aa; font-weight: 600; }
td.count, td[data-tried] { text-align: right; font-variant-numeric: tabular-nums; }
.scroll { overflow-x: auto; }
code, pre { font: 12px/1.4 ui-monospace, monospace; }
td code { white-space: nowrap; }
pre { background: #f5f6f8; padding: .5em; overflow-x: auto; }
img { max-width: 100%; border: 1px solid #d0d4da; }
table.findings { table-layout: fixed; width: 100%; }
table.findings td code { white-space: normal; overflow-wrap: anywhere; }
table.findings th:nth-child(1) { width: 7em; }
table.findings th:nth-child(2) { width: 24%; }
table.findings th:nth-child(3) { width: 7em; }
table.findings th:nth-child(5) { width: 36%; }
.legend span { display: inline-block; padding: 0 .5em; margin-right: .4em;
               border: 1px solid #c8ccd2; }
"""


def counts_grid(check, items, key="outcome"):
    """How many items had each outcome: the check's usual outcomes always,
    any other where it happened."""
    counts = collections.Counter(item[key] for item in items)
    known = list(OUTCOMES[check])
    shown = [o for o in known if o in counts or known.index(o) < 4]
    shown += sorted(set(counts) - set(known))
    rows = [
        [
            Cell(o, outcome_class(check, o) if counts[o] else "", outcome=o),
            Cell(counts[o], "count", count=counts[o]),
        ]
        for o in shown
    ]
    rows.append(
        [Cell("total", outcome="total"), Cell(len(items), "count", count=len(items))]
    )
    return Grid(["Outcome", "Count"], rows, "counts", check=check)


def tally(results):
    """A grid cell: round trips out of those tried, coloured by the worst."""
    if not results:
        return Cell("", "", tried=0, round_trips=0)
    tried = len(results)
    round_trips = sum(r["outcome"] == "round trip" for r in results)
    failures = sum(r["outcome"] == "failure" for r in results)
    text = tables.tally_cell(results).replace("**", "")
    if failures:
        css = "bad"
    elif round_trips == tried:
        css = "ok"
    elif round_trips == 0:
        css = (
            "absent"
            if all(r["outcome"] in ("not built", "not offered") for r in results)
            else "warn"
        )
    else:
        css = "partial"
    return Cell(text, css, tried=tried, round_trips=round_trips)


def by_grid(check, results, row_of, rows, field, keys):
    """Rows × keys of results, each cell a tally."""
    present = [k for k in keys if any(r[field] == k for r in results)]
    present += sorted({r[field] for r in results} - set(present))
    body = []
    for label, value in rows:
        mine = [r for r in results if row_of(r) == value]
        body.append(
            [*label] + [tally([r for r in mine if r[field] == key]) for key in present]
        )
    header_left = ["Column", "Type"] if check == "capabilities" else ["Writer"]
    return Grid(header_left + present, body, "grid", check=check, by=field)


def check_part(page, data, check, title):
    """Opens a check's part of the page: its results, or None once the
    page says that there are none of this library and what makes them."""
    page.section(check, check)
    page.heading(2, title)
    results = data.get(check)
    if not results:
        other = data.get("other_library", {}).get(check)
        page.text(
            f"No results of this library{': ' + other if other else ''}"
            f". `{collect.MAKE_COMMAND[check]}` writes them."
        )
    return results


def legend(page):
    page.text(
        "Colours: green round trip or passed; blue refused, as a "
        "hostile file should be; grey not offered, not built or "
        "skipped; amber to look at (a mix, a refusal of another "
        "writer's file, a hostile file read); red a failure."
    )


def library_part(page, data):
    lib = data["library"]
    capabilities = data.get("capabilities")
    codecs_built = []
    if capabilities:
        by_codec = collections.defaultdict(set)
        for r in capabilities["results"]:
            by_codec[r["codec"]].add(r["outcome"])
        for codec in tables.CODECS + sorted(set(by_codec) - set(tables.CODECS)):
            outcomes = by_codec.get(codec)
            if not outcomes:
                continue
            if outcomes == {"not built"}:
                state = "not built"
            elif outcomes == {"not offered"}:
                state = "not offered by the release"
            else:
                state = "built"
            codecs_built.append((codec, state))
    rows = [
        ["Release", lib.get("release", "")],
        ["Source", lib.get("source", "")],
        ["Folder", f"`{lib.get('folder', '')}`"],
        ["libparquet loaded", f"`{lib.get('libparquet', '')}`"],
        [
            "SONAME",
            lib.get("soname")
            or (f"libparquet.so.{lib['so_version']}" if lib.get("so_version") else ""),
        ],
        [
            "String ABI",
            "libstdc++ C++11 (std::__cxx11)"
            if lib.get("cxx11_abi")
            else "libstdc++ old (pre-C++11)",
        ],
        [
            "Encryption",
            {True: "built", False: "not built"}.get(
                lib.get("encryption"), "not said by this release's headers"
            ),
        ],
    ]
    for name, key in (
        ("Compiler", "compiler"),
        ("Build type", "build_type"),
        ("Package kind", "package_kind"),
        ("SIMD level", "simd_level"),
        ("SIMD level the CPU has", "detected_simd_level"),
        ("Full SO version", "full_so_version"),
    ):
        if lib.get(key):
            rows.append([name, lib[key]])
    grid = Grid(["Property", "Value"], rows, "library")
    for row in grid.rows:
        row[0].css = "key"
    for codec, state in codecs_built:
        css = {"built": "ok", "not built": "bad"}.get(state, "absent")
        grid.rows.append([Cell(f"Codec {codec}", "key"), Cell(state, css, codec=codec)])
    if not codecs_built:
        grid.rows.append(
            [Cell("Codecs", "key"), Cell("unknown: no capability check results")]
        )
    page.section("library")
    page.heading(2, "The library")
    page.grid(grid)


def tests_part(page, data):
    page.section("tests", "tests")
    page.heading(2, "Tests")
    for suite, other in data.get("other_library", {}).items():
        if suite.startswith("tests"):
            page.text(f"The {suite[7:-1]} suite's results are left out: {other}.")
    if not data["tests"]:
        page.text(
            "No test results of this library: `make test` (or `make "
            "report`, which runs the release suite) writes them."
        )
        return
    for suite, run in data["tests"].items():
        tests = run["tests"]
        page.heading(
            3,
            f"The {suite} suite: {len(tests)} tests, run "
            f"{run['timestamp'].replace('T', ' ')}",
        )
        if run.get("partial"):
            ran, registered = run["partial"]
            page.text(
                f"A partial run: {ran} of the suite's {registered} "
                f"tests (as `ctest -R` leaves it). `make test "
                f"SUITES={suite}` runs them all."
            )
        grid = counts_grid("tests", tests)
        grid.data["check"] = f"tests-{suite}"
        page.grid(grid)
        slow = sorted(tests, key=lambda t: -t["seconds"])[:5]
        page.text(
            "Longest: "
            + ", ".join(f"`{t['name']}` {t['seconds']:.1f} s" for t in slow)
            + "."
        )


def capabilities_part(page, data):
    capabilities = check_part(
        page,
        data,
        "capabilities",
        "Capabilities: every codec, encoding, page version and layout",
    )
    if not capabilities:
        return
    results = capabilities["results"]
    page.text(
        f"{len(results)} combinations of the example file's columns, "
        "each written, read back and compared entry by entry."
    )
    page.grid(counts_grid("capabilities", results))
    columns = [((f"`{c}`", t), c) for c, t in tables.columns_of(results)]
    page.heading(
        3,
        "Round trips by codec (out of the encodings, page versions and layouts tried)",
    )
    page.grid(
        by_grid(
            "capabilities",
            results,
            lambda r: r["column"],
            columns,
            "codec",
            tables.CODECS,
        )
    )
    page.heading(
        3,
        "Round trips by encoding (blank: the format has no such encoding for the type)",
    )
    page.grid(
        by_grid(
            "capabilities",
            results,
            lambda r: r["column"],
            columns,
            "encoding",
            tables.ENCODINGS,
        )
    )
    features = capabilities.get("features")
    if features:
        page.heading(3, "Features")
        page.grid(counts_grid("features", features))
        by_feature = collections.defaultdict(list)
        for f in features:
            by_feature[f["feature"]].append(f)
        outcomes = list(OUTCOMES["features"])
        outcomes += sorted({f["outcome"] for f in features} - set(outcomes))
        rows = []
        for feature, cases in by_feature.items():
            counts = collections.Counter(c["outcome"] for c in cases)
            rows.append(
                [Cell(f"`{feature}`"), Cell(len(cases), "count")]
                + [
                    Cell(
                        counts[o] or "",
                        outcome_class("features", o) if counts[o] else "",
                    )
                    for o in outcomes
                ]
            )
        page.grid(
            Grid(
                ["Feature", "Cases"] + outcomes,
                rows,
                "grid",
                check="features",
                by="feature",
            )
        )


def interop_part(page, data):
    interop = check_part(page, data, "interop", "Other writers' files")
    if not interop:
        return
    files = interop["files"]
    writers = list(dict.fromkeys((f["writer"], f["writer_version"]) for f in files))
    page.text(
        f"{len(files)} files from {len(writers)} writers "
        "(interop/corpus/), each read back value for value."
    )
    page.grid(counts_grid("interop", files))
    rows = [((f"{w} {v}",), w) for w, v in writers]
    page.heading(3, "Round trips by writer and codec")
    page.grid(
        by_grid("interop", files, lambda f: f["writer"], rows, "codec", tables.CODECS)
    )


def readers_part(page, data):
    """make readers' table: which downstream readers read the capability
    check's files."""
    page.section("readers")
    page.heading(2, "Who reads what it writes")
    summary = data.get("readers")
    if not summary:
        page.text(
            "Not run for this library: `make readers` has DuckDB, "
            "polars, Spark, parquet-java, the Rust crate and hyparquet "
            "read the capability check's files (minutes; they are "
            "installed under build/downstream/)."
        )
        return
    from downstream import run_readers

    names = [f"{r['reader']} {r['version']}" for r in summary["readers"]]
    page.text(
        f"{summary['files']} files of the capability check, read "
        "identically out of files, by reader."
    )
    for key, title in run_readers.DIMENSIONS:
        rows = summary["tables"].get(key)
        if rows:
            page.grid(
                Grid(
                    [title] + names,
                    [
                        [f"`{row['value']}`"]
                        + [
                            Cell(
                                f"{same}/{total}", "ok" if same == total else "refused"
                            )
                            for same, total in row["cells"]
                        ]
                        for row in rows
                    ],
                )
            )
    if summary["others"]:
        page.text(
            "\n".join(
                f"- {o['reader']} {o['version']}: {o['count']} {o['outcome']}: "
                f'"{o["message"]}" {o["why"]}'
                for o in summary["others"]
            )
        )


def hostile_part(page, data):
    hostile = check_part(page, data, "hostile", "Hostile files")
    if not hostile:
        return
    classes = hostile["classes"]
    page.text(
        f"{len(classes)} classes (controls included) read under a "
        f"ceiling of {hostile.get('max_memory')} and "
        f"{hostile.get('seconds', 0):g} s."
    )
    page.grid(counts_grid("hostile", classes))
    families = collections.defaultdict(list)
    for c in classes:
        families[c["class"].split(".")[0]].append(c)
    outcomes = list(OUTCOMES["hostile"])
    outcomes += sorted({c["outcome"] for c in classes} - set(outcomes))
    rows = []
    for family, members in families.items():
        counts = collections.Counter(c["outcome"] for c in members)
        # A control is the unchanged file: read is what it should be.
        css = (
            dict(OUTCOMES["hostile"], read="ok")
            if family == "control"
            else OUTCOMES["hostile"]
        )
        rows.append(
            [Cell(f"`{family}`"), Cell(len(members), "count")]
            + [
                Cell(counts[o] or "", css.get(o, "bad") if counts[o] else "")
                for o in outcomes
            ]
        )
    page.heading(3, "By kind of file")
    page.grid(
        Grid(["Kind", "Classes"] + outcomes, rows, "grid", check="hostile", by="kind")
    )
    guards = hostile.get("guards") or {}
    if guards:
        by_class = {c["class"]: c["outcome"] for c in classes}
        rows = []
        for guard, results in guards.items():
            changed = [r for r in results if r["outcome"] != by_class.get(r["class"])]
            if not changed:
                rows.append([Cell(f"`{guard}`"), Cell("(none)"), Cell(""), Cell("")])
            for r in changed:
                rows.append(
                    [
                        Cell(f"`{guard}`"),
                        Cell(f"`{r['class']}`"),
                        Cell(
                            by_class[r["class"]],
                            outcome_class("hostile", by_class[r["class"]]),
                        ),
                        Cell(r["outcome"], outcome_class("hostile", r["outcome"])),
                    ]
                )
        page.heading(3, "What each of the reader's guards changes")
        page.grid(Grid(["Guard", "Class", "Without", "With"], rows, "guards"))


def markdown_part(page, text, css, **data):
    """A tool's own Markdown on the page: its tables as grids, the rest as
    text."""
    for chunk in text.strip().split("\n\n"):
        lines = chunk.splitlines()
        if lines and lines[0].startswith("|"):
            header = [c.strip() for c in lines[0].strip("|").split("|")]
            rows = [
                [c.strip() for c in line.strip("|").split("|")] for line in lines[2:]
            ]
            page.grid(Grid(header, rows, css, **data))
        else:
            page.text(chunk)


def verify_part(page, data):
    """make verify's writer-by-check table and every lie, where its results
    are this library's."""
    page.section("verify", "verify")
    page.heading(2, "Does the metadata tell the truth")
    results = data.get("verify")
    if not results:
        other = data.get("other_library", {}).get("verify")
        page.text(
            f"No results of this library{': ' + other if other else ''}"
            ". `make verify` writes them (`read-check --verify` over the "
            "corpus, the capability check's files and the lie fixtures)."
        )
        return
    checks = [c for c in next(iter(results["table"].values()), {})]
    rows = []
    for writer, cells in results["table"].items():
        row = [Cell(writer)]
        for check in checks:
            counts = cells[check]
            css = (
                "bad"
                if counts["lie"]
                else "warn"
                if counts["notice"]
                else "absent"
                if counts["not checkable"]
                else "ok"
                if counts["verified"]
                else ""
            )
            row.append(Cell(tables.verify_cell(counts), css))
        rows.append(row)
    page.text(
        "Files per writer and check: ✓ verified, notice, lie, n/c not "
        "checkable by this release."
    )
    page.grid(Grid(["Writer"] + checks, rows, "verify"))
    # A read that loses entries fails as unreadable, and still has its lies
    # (the offset index's of a data page of no entries).
    lies = [
        f
        for f in results["files"]
        if f.get("set") != "lies"
        and (
            f["outcome"] == "metadata lies"
            or any(x["kind"] == "lie" for x in f.get("findings", []))
        )
    ]

    def said(f):
        if f["outcome"] == "metadata lies":
            return f["message"]
        first = next(x for x in f["findings"] if x["kind"] == "lie")
        return (
            f"{f['outcome']}: {f['message']}; {first['check']}: "
            f"{first['says']}, {first['holds']}"
        )

    page.heading(3, f"Every lie outside the lie fixtures ({len(lies)})")
    page.grid(
        Grid(
            ["File", "Lie"],
            [[Cell(f"`{f['file']}`"), Cell(said(f)[:300])] for f in lies],
            "verify-lies",
        )
    )


def bench_part(page, data):
    bench = check_part(page, data, "bench", "Benchmarks")
    if not bench:
        return
    page.text(f"From `{bench['folder']}` (bench/run-benchmarks.sh).")
    drawings = tables.bench_report().DRAWINGS
    for name, summary in (
        ("whole-run.json", bench["whole_run"]),
        ("per-entry.json", bench["per_entry"]),
    ):
        if summary is None:
            continue
        markdown_part(
            page,
            drawings[name][1](summary),
            "bench",
            summary=name.removesuffix(".json"),
        )
        if name == "per-entry.json" and bench.get("plot"):
            page.image(bench["plot"], "Time per entry by batch size")


def throughput_part(page, data):
    """make throughput's last timed run of this library, when there is one:
    it takes minutes, so the report shows it but never runs it."""
    throughput = check_part(page, data, "throughput", "Throughput")
    if not throughput:
        return
    page.text("From `build/throughput/throughput.json` (make throughput).")
    from throughput import run_throughput as module

    markdown_part(page, module.markdown(throughput), "throughput")


def findings_part(page, found):
    page.section("findings", "findings")
    page.heading(2, f"Findings ({len(found)})")
    if not found:
        page.text(
            "Nothing to look at: every test passed, every combination "
            "and file read back, every hostile file refused."
        )
        return
    page.text(
        "Every outcome other than a pass or a round trip, with the "
        "command that replays it."
    )
    rows = [
        [
            Cell(f["check"]),
            Cell(f"`{f['name']}`"),
            Cell(f["outcome"], outcome_class(f["kind"], f["outcome"])),
            Cell(f["message"][:300]),
            Cell(f"`{f['replay']}`"),
        ]
        for f in found
    ]
    page.grid(
        Grid(
            ["Check", "What", "Outcome", "Message", "Replay"],
            rows,
            "findings",
            count=len(found),
        )
    )


def summary_grid(data, found):
    """A row for each check: its cases, findings and when its results were
    made."""
    tests = data["tests"]
    checks = [
        (
            "Tests (release)",
            "tests (release)",
            len(tests["release"]["tests"]) if "release" in tests else None,
        )
    ]
    if "sanitize" in tests:
        checks.append(
            ("Tests (sanitize)", "tests (sanitize)", len(tests["sanitize"]["tests"]))
        )
    for label, key, items in (
        ("Capabilities", "capabilities", "results"),
        ("Interop", "interop", "files"),
        ("Hostile", "hostile", "classes"),
    ):
        checks.append((label, key, len(data[key][items]) if data[key] else None))
    checks.append(("Benchmarks", "bench", "" if data["bench"] else None))
    rows = []
    for label, key, cases in checks:
        mine = sum(
            f["check"] == key or f["check"].startswith(key + " (") for f in found
        )
        ran = cases is not None
        rows.append(
            [
                Cell(label),
                Cell(cases if ran else "", "count"),
                Cell(mine if ran else "", ("warn" if mine else "ok") if ran else ""),
                Cell(
                    data["made"].get(key, "not run"),
                    "" if key in data["made"] else "absent",
                ),
            ]
        )
    return Grid(["Check", "Cases", "Findings", "Results of"], rows, "summary")


def build(data, found, made):
    lib = data["library"]
    machine = lib.get("machine", {})
    page = Page()
    page.section("top")
    page.heading(
        1,
        f"What libparquet {lib.get('release', '?')} ({lib.get('source', '?')}) can do",
    )
    described = ", ".join(
        str(x)
        for x in (
            machine.get("processor"),
            f"{machine.get('cores')} cores",
            machine.get("memory"),
            machine.get("architecture"),
            machine.get("system"),
            f"Linux {machine.get('kernel')}" if machine.get("kernel") else None,
        )
        if x
    )
    page.text(
        f"Made {made} on {described or 'an undescribed machine'}, by "
        "`make report` from the JSON the checks wrote."
    )
    note = expectations.release_note(lib.get("release", "0"))
    if note:
        page.text(f"Note: {note}.")
    page.grid(summary_grid(data, found))
    legend(page)
    library_part(page, data)
    tests_part(page, data)
    capabilities_part(page, data)
    interop_part(page, data)
    readers_part(page, data)
    hostile_part(page, data)
    verify_part(page, data)
    bench_part(page, data)
    throughput_part(page, data)
    findings_part(page, found)
    return page


def write(data, inputs, output, made):
    output = pathlib.Path(output)
    output.mkdir(parents=True, exist_ok=True)
    found = collect.findings(data, inputs)
    page = build(data, found, made)
    images = {}
    for kind, value in page.parts:
        if kind == "image":
            copy = output / value[0].name
            copy.write_bytes(value[0].read_bytes())
            images[value[0]] = copy.name
    lib = data["library"]
    title = f"libparquet {lib.get('release', '?')} ({lib.get('source', '?')})"
    (output / "index.html").write_text(page.html(title))
    (output / "report.md").write_text(page.markdown(images))
    return output / "index.html"


def main(argv):
    parser = argparse.ArgumentParser(
        prog="report.py page",
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument(
        "--root",
        type=pathlib.Path,
        default=pathlib.Path("."),
        help="the checkout (its interop corpus, its build/)",
    )
    parser.add_argument(
        "--results",
        type=pathlib.Path,
        help="the folder of the results (default ROOT/build)",
    )
    parser.add_argument(
        "--capability-check",
        type=pathlib.Path,
        help="ask this tool what the library says of itself",
    )
    parser.add_argument(
        "--output",
        type=pathlib.Path,
        help="where the page goes (default RESULTS/report)",
    )
    parser.add_argument(
        "--stale",
        action="store_true",
        help="print the checks to make again, and nothing else",
    )
    parser.add_argument(
        "--screenshot",
        action="store_true",
        help="and screenshot.png, where Chromium is installed",
    )
    options = parser.parse_args(argv)
    inputs = collect.Inputs(options.root, options.results)
    output = options.output or inputs.build / "report"
    if options.capability_check:
        info = collect.library_info(options.capability_check)
        inputs.library.parent.mkdir(parents=True, exist_ok=True)
        inputs.library.write_text(collect.json.dumps(info, indent=2) + "\n")
    if options.stale:
        library = collect.load_json(inputs.library)
        if library is None:
            raise SystemExit(f"report: no {inputs.library}")
        tools = (
            options.capability_check.parent
            if options.capability_check
            else inputs.build / "release"
        )
        for check in collect.stale(inputs, library, tools):
            print(check)
        return 0
    made = datetime.datetime.now(datetime.UTC).strftime("%Y-%m-%d %H:%M UTC")
    try:
        index = write(collect.gather(inputs), inputs, output, made)
    except (KeyError, TypeError, AttributeError) as error:
        raise SystemExit(
            f"report: the results under {inputs.build} are not "
            f"as the checks write them: {type(error).__name__}: "
            f"{error}"
        ) from error
    print(f"report: {index} and {output / 'report.md'}")
    if options.screenshot:
        from report import browser  # pylint: disable=import-outside-toplevel

        if browser.chromium():
            try:
                shot = browser.screenshot(index, output / "screenshot.png")
            except RuntimeError as error:
                raise SystemExit(f"report: no screenshot: {error}") from error
            print(f"report: {shot}")
        else:
            print(
                "report: no screenshot: headless Chromium "
                f"({browser.CHROMIUM}) is not installed"
            )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
