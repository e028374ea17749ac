#!/usr/bin/env python3
"""The report's page as headless Chromium renders it, from a fixture of
check results (tests/report_fixture/):

- every check's table of counts is in the rendered DOM with the counts the
  fixture's JSON holds, the grids add up to the number of combinations and
  files, and the findings table has a row for each outcome to look at;
- the browser applied the page's styles (each outcome colour one background,
  red unlike green), decoded the embedded plot, and the page loads nothing
  from outside itself;
- report.md beside it has the same tables of counts;
- a screenshot is saved (OUTPUT/screenshot.png), a real image;
- a page made from results whose counts differ fails the same check, with
  the counts that differ named.

    python3 -m tests.report_browser_test SOURCE_DIR OUTPUT_DIR

Exit status 77 (a skip for CTest) without /usr/bin/chromium.
"""

import collections
import html.parser
import json
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zlib

from report import browser

SOURCE = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else None

# Run after load in a copy of the page: writes what the browser computed
# into the DOM, where --dump-dom shows it.
PROBE = """<script>
for (const cell of document.querySelectorAll("td[class]"))
  cell.dataset.background = getComputedStyle(cell).backgroundColor;
for (const table of document.querySelectorAll("table"))
  table.dataset.renderedWidth = table.getBoundingClientRect().width;
for (const image of document.querySelectorAll("img"))
  image.dataset.naturalWidth = image.naturalWidth;
</script>"""


class Dom(html.parser.HTMLParser):
    """What the checks need of a page: tables with their data-* attributes
    and cells, images, and every attribute that could fetch something."""

    def __init__(self):
        super().__init__()
        self.tables = []
        self.images = []
        self.references = []
        self._cell = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        for name in ("src", "href"):
            if name in attrs:
                self.references.append(attrs[name])
        if tag == "link" or (tag == "script" and "src" in attrs):
            self.references.append(f"<{tag}>")
        if tag == "table":
            self.tables.append({"attrs": attrs, "rows": []})
        elif tag == "tr" and self.tables:
            self.tables[-1]["rows"].append([])
        elif tag == "td" and self.tables and self.tables[-1]["rows"]:
            self._cell = {"attrs": attrs, "text": ""}
            self.tables[-1]["rows"][-1].append(self._cell)
        elif tag == "img":
            self.images.append(attrs)

    def handle_endtag(self, tag):
        if tag == "td":
            self._cell = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell["text"] += data


def expected_counts(results):
    """What the fixture's JSON holds: {table's data-check: {outcome:
    count}}, the number of combinations or files each grid must add up to,
    and the number of findings."""

    def load(path):
        return json.loads((results / path).read_text())

    capabilities = load("capabilities/capabilities.json")
    interop = load("interop/interop.json")
    hostile = load("hostile/hostile.json")
    tests = junit_counts(results / "release/Testing/junit.xml")
    counts = {
        "tests-release": tests,
        "capabilities": collections.Counter(
            r["outcome"] for r in capabilities["results"]
        ),
        "features": collections.Counter(f["outcome"] for f in capabilities["features"]),
        "interop": collections.Counter(f["outcome"] for f in interop["files"]),
        "hostile": collections.Counter(c["outcome"] for c in hostile["classes"]),
    }
    grids = {
        "capabilities": len(capabilities["results"]),
        "interop": len(interop["files"]),
    }
    findings = (
        tests["failed"]
        + tests["skipped"]
        + sum(n for o, n in counts["capabilities"].items() if o != "round trip")
        + sum(n for o, n in counts["features"].items() if o != "round trip")
        + sum(n for o, n in counts["interop"].items() if o != "round trip")
        + sum(not c["class"].startswith("control.") for c in hostile["classes"])
    )
    return counts, grids, findings


def junit_counts(path):
    """The outcomes of CTest's JUnit file: passed, failed, skipped."""
    counts = collections.Counter()
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        counts[{"run": "passed", "fail": "failed"}.get(status, "skipped")] += 1
    return counts


def check(dom, results):
    """The differences between the rendered page and the fixture's JSON,
    one line each; none when the page shows what the JSON holds."""
    counts, grids, findings = expected_counts(results)
    problems = []
    shown = {}
    for table in dom.tables:
        if table["attrs"].get("class") != "counts":
            continue
        tally = {}
        for row in table["rows"]:
            if len(row) == 2 and "data-outcome" in row[0]["attrs"]:
                tally[row[0]["attrs"]["data-outcome"]] = int(
                    row[1]["attrs"]["data-count"]
                )
                if row[1]["text"].strip() != row[1]["attrs"]["data-count"]:
                    problems.append(
                        f"{table['attrs'].get('data-check')}: "
                        f"cell {row[1]['text']!r} is not its "
                        "data-count"
                    )
        shown[table["attrs"].get("data-check")] = tally
    for name, want in counts.items():
        if name not in shown:
            problems.append(f"{name}: no table of counts on the page")
            continue
        got = shown[name]
        for outcome in sorted(set(want) | set(got) - {"total"}):
            if got.get(outcome, 0) != want.get(outcome, 0):
                problems.append(
                    f"{name}: {outcome}: page {got.get(outcome, 0)}"
                    f", JSON {want.get(outcome, 0)}"
                )
        if got.get("total") != sum(want.values()):
            problems.append(
                f"{name}: total: page {got.get('total')}, JSON {sum(want.values())}"
            )
    for name, want in grids.items():
        mine = [
            t
            for t in dom.tables
            if t["attrs"].get("class") == "grid"
            and t["attrs"].get("data-check") == name
        ]
        if not mine:
            problems.append(f"{name}: no grid on the page")
        for table in mine:
            tried = sum(
                int(cell["attrs"].get("data-tried", 0))
                for row in table["rows"]
                for cell in row
            )
            if tried != want:
                problems.append(
                    f"{name} by {table['attrs'].get('data-by')}: "
                    f"the grid adds up to {tried}, JSON {want}"
                )
    found = [t for t in dom.tables if t["attrs"].get("class") == "findings"]
    rows = len(found[0]["rows"]) - 1 if found else 0
    if rows != findings:
        problems.append(f"findings: page {rows} rows, JSON {findings}")
    return problems


def check_rendering(dom):
    """What only a browser shows: styles applied, the plot decoded, nothing
    fetched from outside."""
    problems = []
    backgrounds = collections.defaultdict(set)
    for table in dom.tables:
        if float(table["attrs"].get("data-rendered-width", 0)) <= 0:
            problems.append(
                f"table {table['attrs'].get('class')} "
                f"{table['attrs'].get('data-check', '')} has no width"
            )
        for row in table["rows"]:
            for cell in row:
                css = cell["attrs"].get("class")
                if css in ("ok", "bad", "absent", "refused", "warn"):
                    backgrounds[css].add(cell["attrs"].get("data-background"))
    for css in ("ok", "bad"):
        if len(backgrounds[css]) != 1 or None in backgrounds[css]:
            problems.append(
                f"cells of class {css}: backgrounds "
                f"{sorted(map(str, backgrounds[css]))}, not one"
            )
    if backgrounds["ok"] == backgrounds["bad"]:
        problems.append("a failure's cell looks like a round trip's")
    if backgrounds["ok"] & {"rgba(0, 0, 0, 0)"}:
        problems.append("the page's styles were not applied")
    if not dom.images or any(
        int(i.get("data-natural-width", 0)) <= 0 for i in dom.images
    ):
        problems.append("the benchmark plot did not decode")
    outside = [
        r
        for r in dom.references
        if not r.startswith(("data:", "#")) or r.startswith("<")
    ]
    if outside:
        problems.append(f"the page loads from outside itself: {outside}")
    return problems


def markdown_counts(path):
    """The tables of counts of report.md, in order: [{outcome: count}]."""
    tallies, tally = [], None
    for line in path.read_text().splitlines():
        if line == "| Outcome | Count |":
            tally = {}
            tallies.append(tally)
        elif (
            tally is not None and line.startswith("| ") and not line.startswith("|---")
        ):
            outcome, count = [c.strip() for c in line.strip("|").split("|")]
            tally[outcome] = int(count)
        elif not line.startswith("|"):
            tally = None
    return tallies


def check_markdown(dom, path):
    """Whether report.md's tables of counts are the page's."""
    page = []
    for table in dom.tables:
        if table["attrs"].get("class") == "counts":
            page.append(
                {
                    row[0]["attrs"]["data-outcome"]: int(row[1]["attrs"]["data-count"])
                    for row in table["rows"]
                    if len(row) == 2
                }
            )
    markdown = markdown_counts(path)
    if markdown != page:
        return [f"{path.name}'s counts {markdown} are not the page's {page}"]
    return []


def rendered(page, work):
    """The DOM Chromium builds for a copy of the page with the probe."""
    probe = pathlib.Path(work) / "probe.html"
    probe.write_text(page.read_text().replace("</body>", PROBE + "</body>"))
    dom = Dom()
    dom.feed(browser.dump_dom(probe))
    return dom


def make_page(results, output):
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
    return pathlib.Path(output) / "index.html"


def png_problems(path):
    """Whether the screenshot is a PNG of the window's width with more
    than one colour in it."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return [f"{path} is not a PNG"]
    width, height = struct.unpack(">II", data[16:24])
    if width != 1280 or height < 100:
        return [f"{path} is {width}x{height}"]
    idat, at = b"", 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at : at + 8])
        if kind == b"IDAT":
            idat += data[at + 8 : at + 8 + length]
        at += 12 + length
    pixels = zlib.decompress(idat)
    if len(set(pixels[1:4096])) < 2 and len(set(pixels[-4096:])) < 2:
        return [f"{path} is blank"]
    return []


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if not browser.chromium():
        print(
            f"skipped: no headless Chromium ({browser.CHROMIUM}); "
            "scripts/prerequisites.sh --install browser installs it"
        )
        return 77
    fixture = SOURCE / "tests" / "report_fixture"
    output = pathlib.Path(sys.argv[2]).resolve()
    failures = []
    with tempfile.TemporaryDirectory(prefix="report-browser-test-") as work:
        work = pathlib.Path(work)
        page = make_page(fixture, output)
        dom = rendered(page, work)
        problems = (
            check(dom, fixture)
            + check_rendering(dom)
            + check_markdown(dom, output / "report.md")
        )
        for problem in problems:
            failures.append(f"the fixture's page: {problem}")
        print(
            f"{'FAIL' if problems else 'ok'} the fixture's page shows its "
            f"counts ({len(dom.tables)} tables)"
        )

        shot = browser.screenshot(page, output / "screenshot.png")
        problems = png_problems(shot)
        failures += problems
        print(f"{'FAIL' if problems else 'ok'} screenshot {shot}")

        # Results whose counts differ: one combination fails more, one
        # file of another writer is gone. The check must name both.
        altered = work / "altered"
        shutil.copytree(fixture, altered)
        path = altered / "capabilities" / "capabilities.json"
        data = json.loads(path.read_text())
        data["results"][0]["outcome"] = "failure"
        path.write_text(json.dumps(data))
        path = altered / "interop" / "interop.json"
        data = json.loads(path.read_text())
        data["files"].pop(0)
        path.write_text(json.dumps(data))
        dom = rendered(make_page(altered, work / "altered-page"), work)
        problems = check(dom, fixture)
        wanted = [
            "capabilities: failure: page 2, JSON 1",
            "capabilities: round trip: page 11, JSON 12",
            "interop: round trip: page 2, JSON 3",
            "interop: total: page 3, JSON 4",
        ]
        missed = [w for w in wanted if w not in problems]
        if missed:
            failures.append(
                "a page of other counts passed the check: it did "
                f"not say {missed} (it said {problems})"
            )
        print(
            f"{'FAIL' if missed else 'ok'} a page of other counts fails "
            f"the check ({len(problems)} differences named)"
        )
    for failure in failures:
        print(f"report_browser_test: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
