#!/usr/bin/env python3
"""The report's section of make verify's results, made from the fixture
tests/report_fixture/verify/verify.json:

- the writer-by-check grid has every check in order, one row per writer,
  each cell the fixture's counts with its colour (a lie red, a notice
  amber, not checkable grey, verified green);
- the lies grid lists every lie outside the lie fixtures, with its
  message, and none of the fixtures' own;
- without results, and with results of another release, the section says
  so and names `make verify`;
- results whose counts differ fail the same check, the cells named.

    python3 -m tests.report_verify_test SOURCE_DIR
"""

import html.parser
import json
import pathlib
import shutil
import subprocess
import sys
import tempfile

SOURCE = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else None
FIXTURE = SOURCE / "tests" / "report_fixture" if SOURCE else None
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

# What the fixture's page must show: per writer, the cells that are not
# empty (text and colour); every other cell is "–" without a colour.
WANTED_CELLS = {
    "lie fixtures": {
        "chunk statistics": ("1 ✓, 1 lie", "bad"),
        "column index": ("1 ✓, 1 notice", "warn"),
        "bloom filter": ("2 n/c", "absent"),
        "counts": ("2 ✓", "ok"),
    },
    "fastparquet": {"padding": ("1 notice", "warn"), "counts": ("1 ✓", "ok")},
    "parquet-java": {
        "bloom filter": ("1 lie", "bad"),
        "chunk statistics": ("1 n/c", "absent"),
        "counts": ("1 ✓", "ok"),
    },
    "capability-check": {"counts": ("1 ✓, 1 lie", "bad")},
}
WANTED_LIES = {
    "parquet-java/snappy.default.v1.bloom-filter.parquet": "bloom filter in "
    "boolean_field row group 0: "
    "the bloom filter holds no "
    "true, the chunk holds it",
    "page-index.page-per-entry.parquet": "counts in int64_field row group 0 page 0: a "
    "data page of no entries "
    "at byte 29282",
}


class Section(html.parser.HTMLParser):
    """The verify section of a page: its text, and its tables' rows of
    (text, class) cells, by the table's class."""

    def __init__(self):
        super().__init__()
        self.inside = False
        self.found = False
        self.text = ""
        self.tables = {}
        self._table = None
        self._cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section":
            self.inside = attrs.get("id") == "verify"
            self.found |= self.inside
        if not self.inside:
            return
        if tag == "table":
            self._table = self.tables.setdefault(attrs.get("class"), [])
        elif tag == "tr" and self._table is not None:
            self._table.append([])
        elif tag in ("td", "th") and self._table is not None:
            self._cell = ["", attrs.get("class") or ""]
            self._table[-1].append(self._cell)

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self._cell = None
        elif tag == "table":
            self._table = None

    def handle_data(self, data):
        if self.inside:
            self.text += data
            if self._cell is not None:
                self._cell[0] += data


def page_section(results, output):
    subprocess.run(
        [
            sys.executable,
            "-m",
            "report.report",
            "page",
            "--root",
            str(SOURCE),
            "--results",
            str(results),
            "--output",
            str(output),
        ],
        check=True,
        stdout=subprocess.DEVNULL,
        cwd=SOURCE,
    )
    section = Section()
    section.feed((pathlib.Path(output) / "index.html").read_text())
    return section


def problems_of(section):
    """How the section differs from the fixture, one line each."""
    if not section.found:
        return ["no verify section on the page"]
    problems = []
    grid = section.tables.get("verify")
    if not grid:
        return ["no writer-by-check grid in the verify section"]
    header = [text for text, _ in grid[0]]
    if header != ["Writer"] + CHECKS:
        problems.append(f"grid header {header}")
    rows = {row[0][0]: row[1:] for row in grid[1:]}
    if list(rows) != list(WANTED_CELLS):
        problems.append(f"grid rows {list(rows)}, not {list(WANTED_CELLS)}")
    for writer, wanted in WANTED_CELLS.items():
        for check, cell in zip(CHECKS, rows.get(writer, []), strict=False):
            want = list(wanted.get(check, ("–", "")))
            if cell != want:
                problems.append(f"{writer}, {check}: {cell}, not {want}")
    lies = {row[0][0]: row[1][0] for row in section.tables.get("verify-lies", [])[1:]}
    if lies != WANTED_LIES:
        problems.append(
            f"lies {sorted(lies)}, not {sorted(WANTED_LIES)}"
            if lies.keys() != WANTED_LIES.keys()
            else "a lie's message is not the file's"
        )
    return problems


def main():
    if SOURCE is None:
        print(__doc__, file=sys.stderr)
        return 2
    failures = []

    def expect(name, problems):
        failures.extend(f"{name}: {p}" for p in problems)
        print(f"{'FAIL' if problems else 'ok'} {name}")

    with tempfile.TemporaryDirectory(prefix="report-verify-test-") as work:
        work = pathlib.Path(work)
        expect(
            "the fixture's section shows its grid and lies",
            problems_of(page_section(FIXTURE, work / "page")),
        )

        # Without results, and with another release's: said, and what
        # makes them named.
        for name, change, words in (
            (
                "no results",
                lambda path: path.unlink(),
                "No results of this library. `make verify` writes them",
            ),
            (
                "another release's results",
                lambda path: path.write_text(
                    path.read_text().replace(
                        '"release": "26.0.1"', '"release": "25.0.0"'
                    )
                ),
                "is of libparquet 25.0.0 (wheel). `make verify` writes them",
            ),
        ):
            results = work / name.replace(" ", "-")
            shutil.copytree(FIXTURE, results)
            change(results / "verify" / "verify.json")
            section = page_section(results, results / "page")
            text = " ".join(section.text.replace("`", "").split())
            words = words.replace("`", "")
            problems = (
                []
                if section.found and words in text and "verify" not in section.tables
                else [f"the section says {text!r}"]
            )
            expect(f"{name}: the section says so", problems)

        # Results whose counts differ: parquet-java's lie gone, a file of
        # it not a lie. The check must name both.
        altered = work / "altered"
        shutil.copytree(FIXTURE, altered)
        path = altered / "verify" / "verify.json"
        data = json.loads(path.read_text())
        data["table"]["parquet-java"]["bloom filter"] = {
            "lie": 0,
            "notice": 0,
            "not checkable": 0,
            "verified": 1,
        }
        data["files"][3]["outcome"] = "verified"
        path.write_text(json.dumps(data, ensure_ascii=False))
        problems = problems_of(page_section(altered, altered / "page"))
        wanted = [
            "parquet-java, bloom filter: ['1 ✓', 'ok'], not ['1 lie', 'bad']",
            "lies ['page-index.page-per-entry.parquet'], not "
            "['page-index.page-per-entry.parquet', "
            "'parquet-java/snappy.default.v1.bloom-filter.parquet']",
        ]
        missed = [w for w in wanted if w not in problems]
        expect(
            "a section of other counts fails the check",
            [f"did not say {missed} (said {problems})"] if missed else [],
        )
    for failure in failures:
        print(f"report_verify_test: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
