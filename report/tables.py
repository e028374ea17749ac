"""The results tables of the README and docs/, each made from committed JSON.

Every table has a name; `make(name, argument, root)` reads its sources under
root (the top of a checkout) and gives a Block: the Markdown between the
table's markers, and the files it was made from. The figures come from
docs/data/*.json, or straight from the committed files that already hold
them (bench/results/, interop/expected.json and the corpus's manifests,
hostile/expected.json, a capability check's capabilities.json), so that a
figure is written down once.
"""

import collections
import json
import pathlib

CODECS = ["UNCOMPRESSED", "SNAPPY", "GZIP", "BROTLI", "ZSTD", "LZ4", "LZ4_RAW"]
ENCODINGS = [
    "default",
    "PLAIN",
    "RLE",
    "DELTA_BINARY_PACKED",
    "DELTA_LENGTH_BYTE_ARRAY",
    "DELTA_BYTE_ARRAY",
    "BYTE_STREAM_SPLIT",
]
OUTCOMES = ["round trip", "not offered", "not built", "failure"]


class TableError(Exception):
    """A table that cannot be made: an unknown name, a missing or bad source."""


class Table:
    """A Markdown table: a header and rows of cells, all text."""

    def __init__(self, header, rows):
        self.header = list(header)
        self.rows = [list(row) for row in rows]

    def markdown(self):
        lines = ["| " + " | ".join(self.header) + " |", "|" + "---|" * len(self.header)]
        lines += ["| " + " | ".join(row) + " |" for row in self.rows]
        return "\n".join(lines)


class Block:
    """What stands between a table's markers: tables and lines of text, in
    order, and the files (relative to the checkout) they were made from."""

    def __init__(self, sources, parts):
        self.sources = list(sources)
        self.parts = list(parts)

    def markdown(self):
        return "\n\n".join(
            part.markdown() if isinstance(part, Table) else part for part in self.parts
        )


def number(n):
    return f"{n:,}"


def load(root, path):
    try:
        return json.loads((root / path).read_text())
    except OSError as error:
        raise TableError(f"{path}: {error.strerror}") from error
    except ValueError as error:
        raise TableError(f"{path}: not JSON: {error}") from error


def need(argument, name):
    if not argument:
        raise TableError(f"table {name} needs an argument")
    return argument


# The capability check -------------------------------------------------------


def capabilities_path(argument):
    return f"docs/data/capabilities-{need(argument, 'capabilities')}.json"


def capabilities(root, argument):
    path = capabilities_path(argument)
    data = load(root, path)
    if not isinstance(data.get("results"), list):
        raise TableError(f'{path}: no "results" array')
    return path, data


def tally_cell(results):
    """Round trips out of those tried, "12/12"; failures named, since they
    are what a reader must not miss (as capability-check's own table)."""
    if not results:
        return ""
    round_trips = sum(r["outcome"] == "round trip" for r in results)
    failures = sum(r["outcome"] == "failure" for r in results)
    cell = f"{round_trips}/{len(results)}"
    if failures:
        cell += f", **{failures} failure{'s' if failures > 1 else ''}**"
    return cell


def columns_of(results):
    """The columns and their physical types, in the order of the results."""
    return list(dict.fromkeys((r["column"], r["physical_type"]) for r in results))


def capabilities_summary(root, argument):
    path, data = capabilities(root, argument)
    counts = collections.Counter(r["outcome"] for r in data["results"])
    others = sorted(set(counts) - set(OUTCOMES))
    text = (
        f"libparquet {data.get('release', '?')} ({data.get('source', '?')}): "
        f"{number(len(data['results']))} combinations: "
        + ", ".join(f"{number(counts[o])} {o}" for o in OUTCOMES + others)
        + "."
    )
    return Block([path], [text])


def capabilities_by(field, keys):
    def make(root, argument):
        path, data = capabilities(root, argument)
        results = data["results"]
        keys_here = keys + sorted({r[field] for r in results} - set(keys))
        rows = []
        for column, physical_type in columns_of(results):
            mine = [r for r in results if r["column"] == column]
            rows.append(
                [f"`{column}`", physical_type]
                + [
                    tally_cell([r for r in mine if r[field] == key])
                    for key in keys_here
                ]
            )
        return Block([path], [Table(["Column", "Type"] + keys_here, rows)])

    return make


def capabilities_others(root, argument):
    """Every outcome but a round trip, one row per outcome and message."""
    path, data = capabilities(root, argument)
    groups = collections.defaultdict(list)
    for r in data["results"]:
        if r["outcome"] != "round trip":
            groups[(r["outcome"], r.get("message", ""))].append(r)
    if not groups:
        return Block([path], ["Every combination a round trip."])
    rows = []
    for (outcome, message), results in sorted(
        groups.items(),
        key=lambda item: (
            OUTCOMES.index(item[0][0]) if item[0][0] in OUTCOMES else 99,
            item[0][1],
        ),
    ):
        columns = ", ".join(f"`{c}`" for c, _ in columns_of(results))
        encodings = ", ".join(dict.fromkeys(r["encoding"] for r in results))
        codecs = ", ".join(dict.fromkeys(r["codec"] for r in results))
        rows.append(
            [
                outcome,
                str(len(results)),
                columns,
                encodings,
                codecs,
                message.replace("|", "\\|"),
            ]
        )
    return Block(
        [path],
        [
            Table(
                [
                    "Outcome",
                    "Combinations",
                    "Columns",
                    "Encodings",
                    "Codecs",
                    "Message",
                ],
                rows,
            )
        ],
    )


def capabilities_features(root, argument):
    """The feature cases (page index, checksums, bloom filters, encryption,
    logical types, nested columns, file shape): outcomes by feature, then
    every case that is not a round trip, with its message."""
    path, data = capabilities(root, argument)
    features = data.get("features") or []
    if not features:
        return Block([path], [f"No feature cases recorded in `{path}`."])
    by_feature = collections.defaultdict(collections.Counter)
    for case in features:
        by_feature[case["feature"]][case["outcome"]] += 1
    outcomes = OUTCOMES + sorted({c["outcome"] for c in features} - set(OUTCOMES))
    counts = Table(
        ["Feature", "Cases"] + outcomes,
        [
            [f"`{feature}`", str(sum(tally.values()))]
            + [str(tally[o]) if tally[o] else "" for o in outcomes]
            for feature, tally in by_feature.items()
        ],
    )
    total = collections.Counter(c["outcome"] for c in features)
    parts = [
        f"libparquet {data['release']} ({data['source']}): "
        f"{len(features)} feature cases: "
        + ", ".join(f"{total[o]} {o}" for o in outcomes)
        + ".",
        counts,
    ]
    others = [c for c in features if c["outcome"] != "round trip"]
    if others:
        # The cases of a feature that end alike share a row.
        grouped = collections.defaultdict(list)
        for c in others:
            grouped[(c["feature"], c["outcome"], c.get("message", ""))].append(
                f"`{c['case']}`"
            )
        parts.append(
            Table(
                ["Feature", "Cases", "Outcome", "Message"],
                [
                    [
                        f"`{feature}`",
                        ", ".join(cases),
                        outcome,
                        message.replace("|", "\\|"),
                    ]
                    for (feature, outcome, message), cases in grouped.items()
                ],
            )
        )
    else:
        parts.append("Every case a round trip.")
    return Block([path], parts)


def capability_faults(root, argument):
    """The releases' known faults that the capability check finds, as
    capabilities/expected_faults.json gives them."""
    path = "capabilities/expected_faults.json"
    faults = load(root, path)["faults"]
    if not faults:
        return Block([path], ["No known fault."])
    return Block(
        [path],
        [
            Table(
                ["Case", "Releases", "Message", "Why"],
                [
                    [
                        f"`{f['case']}`",
                        f"{f['first']} to {f['last']}",
                        f["message"].replace("|", "\\|"),
                        f["reason"].replace("|", "\\|"),
                    ]
                    for f in faults
                ],
            )
        ],
    )


def capability_damage(root, argument):
    path = "docs/data/capability-damage.json"
    data = load(root, path)
    rows = [
        [
            str(r["seed"]),
            number(r["copies_each"]),
            r["encoding"],
            number(r["combinations"]),
            number(r["values"] + r["one_error"]),
            number(r["values"]),
            number(r["one_error"]),
            number(r["failures"]),
        ]
        for r in data["runs"]
    ]
    return Block(
        [path],
        [
            f"{data['library']}; {data['machine']}.",
            Table(
                [
                    "Seed",
                    "Copies each",
                    "Encoding",
                    "Combinations",
                    "Damaged reads",
                    "Values",
                    "One error",
                    "Failures",
                ],
                rows,
            ),
        ],
    )


# The interop corpus ---------------------------------------------------------


def run_interop():
    # Imported when a table needs them: the tables draw as those tools do.
    from interop import run_interop as module

    return module


def interop_files(root, release):
    """Every file of the corpus with its outcome for the release: what
    interop/expected.json lists for it, else a round trip (the
    interop_corpus test fails when a release reads otherwise)."""
    module = run_interop()
    expected = load(root, "interop/expected.json")
    if release not in expected.get("releases", {}):
        raise TableError(f"interop/expected.json: no release {release}")
    files = module.load_corpus(root / "interop" / "corpus")
    for entry in files:
        listed = module.expected_outcome(expected, release, entry)
        entry["outcome"] = listed["outcome"] if listed else "round trip"
        entry["message"] = listed.get("message", "") if listed else ""
        entry["reason"] = listed.get("reason", "") if listed else ""
    return files


INTEROP_SOURCES = ["interop/expected.json", "interop/corpus/*/manifest.json"]


def interop_summary(root, argument):
    release = need(argument, "interop-summary")
    files = interop_files(root, release)
    counts = collections.Counter(f["outcome"] for f in files)
    writers = {f["writer"] for f in files}
    refused = counts["unreadable"]
    text = (
        f"With {release}: {number(len(files))} files from {len(writers)} "
        f"writers, {number(counts['round trip'])} round trip, "
        f"{number(refused)} refused, "
        f"{number(counts['wrong value'])} wrong value."
    )
    rest = len(files) - counts["round trip"] - refused - counts["wrong value"]
    if rest:
        text = text[:-1] + f", {number(rest)} other."
    return Block(INTEROP_SOURCES, [text])


def interop_by(field, keys):
    def make(root, argument):
        files = interop_files(root, need(argument, "interop"))
        writers = list(dict.fromkeys((f["writer"], f["writer_version"]) for f in files))
        present = [k for k in keys if any(f[field] == k for f in files)]
        present += sorted({f[field] for f in files} - set(keys))
        rows = []
        for writer, version in writers:
            mine = [f for f in files if f["writer"] == writer]
            rows.append(
                [f"{writer} {version}"]
                + [tally_cell([f for f in mine if f[field] == key]) for key in present]
            )
        return Block(INTEROP_SOURCES, [Table(["Writer"] + present, rows)])

    return make


def interop_refusals(root, argument):
    files = [
        f
        for f in interop_files(root, need(argument, "interop-refusals"))
        if f["outcome"] != "round trip"
    ]
    if not files:
        return Block(INTEROP_SOURCES, ["Every file a round trip."])
    lines = [
        f"- `{f['writer']}/{f['file']}` ({f['outcome']}): "
        f'"{f["message"]}" {f["reason"]}'.rstrip()
        for f in files
    ]
    return Block(INTEROP_SOURCES, ["\n".join(lines)])


def interop_writers(root, argument):
    path = "docs/data/interop-writers.json"
    data = load(root, path)
    rows = []
    for writer in data["writers"]:
        manifest = f"interop/corpus/{writer['directory']}/manifest.json"
        rows.append(
            [
                writer["label"],
                str(len(load(root, manifest)["files"])),
                writer["columns"],
            ]
        )
    return Block(
        [path, "interop/corpus/*/manifest.json"],
        [Table(["Writer", "Files", "What it does with the columns"], rows)],
    )


# Downstream readers ---------------------------------------------------------


def downstream_readers(root, argument):
    """Which downstream readers read the capability check's files, drawn as
    run_readers.py draws build/capabilities/readers.md."""
    path = f"docs/data/readers-{need(argument, 'downstream-readers')}.json"
    data = load(root, path)
    from downstream import run_readers

    return Block([path], [run_readers.markdown_tables(data)])


# read-check --verify ---------------------------------------------------------


def verify_cell(counts):
    parts = [
        f"{counts[kind]} {label}"
        for kind, label in (
            ("verified", "✓"),
            ("notice", "notice"),
            ("lie", "lie"),
            ("not checkable", "n/c"),
        )
        if counts[kind]
    ]
    return ", ".join(parts) or "–"


def verify_table(root, argument):
    """Files per writer and check, verified or not, and every lie found."""
    path = f"docs/data/verify-{need(argument, 'verify')}.json"
    data = load(root, path)
    checks = data["checks"]
    rows = [
        [writer] + [verify_cell(cells[check]) for check in checks]
        for writer, cells in data["table"].items()
    ]
    lies = [f"- {line}" for line in data["lies"]] or ["- none"]
    return Block(
        [path],
        [
            f"libparquet {data['release']} ({data['source']}): files per writer "
            "and check, ✓ verified, notice, lie, n/c not checkable by this "
            "release; a file without that metadata counts in none.",
            Table(["Writer"] + checks, rows),
            "Every lie found:\n\n" + "\n".join(lies),
        ]
        + (
            [
                "Bloom filters' false-positive rates, measured on 4,096 hashes of "
                "values not present:\n\n" + "\n".join(data["bloom_filter_rates"])
            ]
            if data.get("bloom_filter_rates")
            else []
        ),
    )


def verify_cost(root, argument):
    """What --verify costs against a plain read of the same files, from
    bench/verify_cost.py's verify-cost.json (files of several of its runs
    together)."""
    path = "docs/data/cost-of-verify.json"
    data = load(root, path)

    def mib(n):
        return f"{n / (1 << 20):.0f} MiB"

    def cost(f, key):
        if f"{key}_seconds" not in f:
            return "–"
        ratio = "ratio" if key == "verify" else "before_ratio"
        cpu_ratio = "cpu_ratio" if key == "verify" else "before_cpu_ratio"
        return (
            f"{f[key + '_seconds']:.2f} s ({f[ratio]:.2f}×); "
            f"{f[key + '_cpu_seconds']:.2f} s ({f[cpu_ratio]:.2f}×)"
        )

    before = any("before_ratio" in f for f in data["files"])

    def size(n):
        return f"{n / 1e9:.2f} GB" if n >= 1e8 else f"{n / 1e6:.1f} MB"

    rows = [
        [
            f"`{f['file']}`",
            size(f["bytes"]),
            number(f["rows"]),
            number(f["checks"]),
            str(f["runs"]),
            f"{f['plain_seconds']:.2f} s; {f['plain_cpu_seconds']:.2f} s",
            cost(f, "verify"),
        ]
        + ([cost(f, "before_verify")] if before else [])
        + [mib(f["plain_peak_bytes"]), mib(f["verify_peak_bytes"])]
        for f in data["files"]
    ]
    header = (
        ["File", "Size", "Rows", "Checks", "Runs", "Plain read", "--verify"]
        + (["--verify before"] if before else [])
        + ["Plain peak", "--verify peak"]
    )
    return Block(
        [path],
        [
            Table(header, rows),
            f"libparquet {data['library']}, {data['machine']}, {data['cores']} "
            f"cores shared with other work (load {data['load']}), {data['date']}: "
            "wall time, then processor time (user and system, the reading "
            "child's included), each the median of the runs, taken in turns "
            "after one of each to warm the cache, and in parentheses the times "
            "the plain read's; peak: the reading child's resident peak (VmHWM)."
            + (
                " Before: the build this one was made cheap from, timed in the "
                "same turns."
                if before
                else ""
            ),
        ],
    )


def verify_summaries(root):
    """docs/data/verify-RELEASE-SOURCE.json, oldest release first."""
    paths = sorted(
        root.glob("docs/data/verify-*.json"),
        key=lambda path: (
            [
                int(part) if part.isdigit() else 0
                for part in path.stem.split("-")[1].split(".")
            ],
            path.stem,
        ),
    )
    return {
        path.stem[len("verify-") :]: load(root, path.relative_to(root))
        for path in paths
    }


def verify_releases(root, argument):
    """What each release recorded can check: the lie fixtures' row of its
    docs/data/verify-RELEASE-SOURCE.json, per check."""
    summaries = verify_summaries(root)
    if not summaries:
        raise TableError("no docs/data/verify-*.json")
    from scripts.lib import matrix_row as matrix_rows

    rows = []
    checks = None
    for data in summaries.values():
        checks = checks or data["checks"]
        states = matrix_rows.checkable(data)
        rows.append(
            [f"{data['release']} ({data['source']})"]
            + [states[check] for check in checks]
        )
    return Block(["docs/data/verify-*.json"], [Table(["Release"] + checks, rows)])


# Hostile files --------------------------------------------------------------


def hostile_outcomes(root, release):
    expected = load(root, "hostile/expected.json")
    if release not in expected:
        raise TableError(f"hostile/expected.json: no release {release}")
    return {
        name: entry["outcome"]
        for name, entry in expected[release].items()
        if not name.startswith("control.")
    }


def hostile_classes(root, argument):
    path = "docs/data/hostile.json"
    data = load(root, path)
    releases = [(r, hostile_outcomes(root, r["release"])) for r in data["releases"]]
    rows = []
    for entry in data["classes"]:
        name = entry["class"]
        cells = [f"`{name}`", entry["description"]]
        for release, outcomes in releases:
            if name not in outcomes:
                raise TableError(
                    f"hostile/expected.json: release "
                    f"{release['release']} has no class {name}"
                )
            cell = outcomes[name]
            figures = release.get("figures", {}).get(name, {})
            if "asked" in figures:
                cell += f" (asked {figures['asked']})"
            elif "peak_mib" in figures:
                cell += f" ({figures['peak_mib']} MiB)"
            cells.append(cell)
        rows.append(cells)
    header = ["Class", "What it changes"] + [r["label"] for r, _ in releases]
    return Block([path, "hostile/expected.json"], [Table(header, rows)])


def hostile_guards(root, argument):
    path = "docs/data/hostile.json"
    data = load(root, path)
    releases = [r["release"] for r in data["releases"]]
    return Block(
        [path],
        [
            Table(
                ["Guard"] + releases,
                [
                    [guard["guard"]] + [guard[r] for r in releases]
                    for guard in data["guards"]
                ],
            )
        ],
    )


# Releases, distributions, architectures -------------------------------------


def compatibility_matrix(root, argument):
    path = "docs/data/compatibility-matrix.json"
    from scripts.lib import matrix_row as matrix_rows

    data = load(root, path)
    corpus = len(run_interop().load_corpus(root / "interop" / "corpus"))
    interop = load(root, "interop/expected.json")["releases"]
    verify = verify_summaries(root)
    rows = []
    for row in data["rows"]:
        release = row["release"]
        # Debian's row is its packages' (make verify ARROW=installed).
        key = (
            f"{release}-{'installed' if row['label'].startswith('Debian') else 'wheel'}"
        )
        if release not in interop:
            raise TableError(f"interop/expected.json: no release {release}")
        hostile = hostile_outcomes(root, release)
        refused = sum(o == "refused" for o in hostile.values())
        crashes = sum(o == "crash" for o in hostile.values())
        worst = f"peak {row['hostile_peak_mib']} MiB"
        if crashes:
            worst += f", {crashes} crash{'es' if crashes > 1 else ''}"
        caps = row["capabilities"]
        features = row.get("features")
        rows.append(
            [
                row["label"],
                row["library"],
                row["string_abi"],
                row["cxx"],
                "yes" if row["builds"] else "**no**",
                "yes" if row["tests_pass"] else "**no**",
                " / ".join(str(caps[o]) for o in OUTCOMES),
                matrix_rows.feature_cell(features) if features else "",
                f"{corpus - len(interop[release])} / {corpus}",
                f"{refused} / {len(hostile)} ({worst})",
                matrix_rows.checkable_cell(verify[key]) if key in verify else "",
            ]
        )
    return Block(
        [
            path,
            "interop/expected.json",
            "hostile/expected.json",
            "docs/data/verify-*.json",
        ],
        [
            f"{data['toolchain']}; {data['machine']}.",
            Table(
                [
                    "Arrow release",
                    "Library",
                    "String ABI",
                    "C++",
                    "Builds",
                    "Tests pass",
                    "Capabilities: round trip / not offered / not built / failure",
                    "Feature cases: round trip / cases",
                    "Other writers' files: round trip / files",
                    "Hostile files: refused / classes (worst peak)",
                    "Metadata checkable: of read-check --verify's checks",
                ],
                rows,
            ),
        ],
    )


def architectures(root, argument):
    path = "docs/data/architectures.json"
    data = load(root, path)
    keys = [
        "architecture",
        "library",
        "version",
        "what_ran",
        "left_out",
        "tests_pass",
        "same_bytes",
        "from_nothing",
        "chroot_kept",
    ]
    return Block(
        [path],
        [
            f"{data['machine']}. {data['note']}",
            Table(data["header"], [[row[k] for k in keys] for row in data["rows"]]),
        ],
    )


def fresh_machine(root, argument):
    path = "docs/data/fresh-machine.json"
    data = load(root, path)
    return Block(
        [path],
        [
            Table(
                ["Debian", "`make run`", "`make test`", "Tests"],
                [
                    [s["debian"], s["make_run"], s["make_test"], s["tests"]]
                    for s in data["suites"]
                ],
            ),
            f"{data['machine']}. {data['note']}",
        ],
    )


def build_by_hand(root, argument):
    """scripts/build-by-hand-check.sh's runs: the program built by hand on a
    bare Debian, one row an architecture."""
    path = "docs/data/build-by-hand.json"
    data = load(root, path)

    def step(run, index):
        if index >= len(run["steps"]):
            return "not run"
        done = run["steps"][index]
        return f"{done['outcome']} ({done['seconds']} s)"

    rows = [
        [
            f"sid {run['architecture']}{' (emulated)' if run['emulated'] else ''}, "
            f"{run['date']}",
            ", ".join(run["packages"]),
            step(run, 0),
            step(run, 1),
            f"`{run['program_printed']}`" if run["program_printed"] else step(run, 2),
            "; ".join(
                line
                for line in run["configure_said"]
                if line.startswith("Not building")
            ),
        ]
        for run in data["runs"]
    ]
    return Block(
        [path],
        [
            Table(
                [
                    "Debian",
                    "Packages",
                    "Configure",
                    "Build",
                    "The program printed",
                    "The configure left out",
                ],
                rows,
            ),
            "Commands: "
            + "; ".join(f"`{command}`" for command in data["commands"])
            + f". Not installed: {data['absent']}.",
        ],
    )


# Tests and timings ----------------------------------------------------------


def mutation_campaign(root, argument):
    path = "docs/data/mutation-campaign.json"
    data = load(root, path)
    keys = [
        "mutations",
        "complete",
        "read_error",
        "sanitizer_report",
        "signal",
        "timeout",
        "other_output",
    ]
    return Block(
        [path],
        [
            f"{data['library']}; {data['machine']}.",
            Table(
                [
                    "Seed",
                    "Mutations",
                    "Complete",
                    "Read error",
                    "Sanitizer report",
                    "Signal",
                    "Timeout",
                    "Other output",
                ],
                [
                    [str(c["seed"])] + [number(c[k]) for k in keys]
                    for c in data["campaigns"]
                ],
            ),
        ],
    )


def ci_runs(root, argument):
    """.ci/run's steps, one column of wall times per run recorded."""
    path = "docs/data/ci-runs.json"
    runs = load(root, path)["runs"]
    names = list(dict.fromkeys(s["step"] for run in runs for s in run["steps"]))

    def minutes(seconds):
        return f"{seconds // 60} min {seconds % 60:02d} s"

    rows = []
    for name in names:
        cells = [name]
        for run in runs:
            step = next((s for s in run["steps"] if s["step"] == name), None)
            cells.append(
                ""
                if step is None
                else minutes(step["seconds"])
                + ("" if step["outcome"] == "passed" else f" ({step['outcome']})")
            )
        rows.append(cells)
    rows.append(
        ["**total**"]
        + [f"**{minutes(run['total_seconds'])}**, {run['outcome']}" for run in runs]
    )
    header = ["Step"] + [f"{run['cores']} cores ({run['commit']})" for run in runs]
    notes = [
        f"{run['cores']} cores: {run['machine']}, {run['date']}; {run['note']}."
        for run in runs
    ]
    return Block([path], [Table(header, rows)] + notes)


def comparison(root, argument):
    """make compare's summary of one library against another
    (docs/data/compare-ARGUMENT.json, report/compare.py's summary.json):
    its counts by check, every outcome that changed, and the whole run."""
    path = f"docs/data/compare-{need(argument, 'compare')}.json"
    data = load(root, path)
    from report import compare

    changed = []
    for s in data["sections"].values():
        for change in s["changed"]:
            changed.append(
                [
                    s["title"],
                    f"`{change['case']}`",
                    compare.outcome_text(change["a"], 160),
                    compare.outcome_text(change["b"], 160),
                ]
            )
    parts = [
        f"libparquet {compare.name(data['a'])} → "
        f"{compare.name(data['b'])}, made {data['made']}: {data['note']}",
        Table(
            compare.SUMMARY_HEADER,
            [
                [
                    compare.number(v) if i else v
                    for i, v in enumerate(compare.summary_row(s))
                ]
                for s in data["sections"].values()
            ],
        ),
    ]
    if changed:
        parts.append(
            Table(
                ["Check", "Case", "A", "B"],
                [[c.replace("|", "\\|") for c in row] for row in changed],
            )
        )
    run = data["measures"].get("whole run")
    if run and run["ratio"]:
        parts.append(
            Table(["Whole run", "A", "B", "B / A"], compare.whole_run_rows(run))
        )
    return Block([path], parts)


def timings(root, argument):
    path = "docs/data/timings.json"
    data = load(root, path)
    return Block(
        [path],
        [
            f"{data['machine']}. {data['note']}",
            Table(
                ["What", "Command", "Time", "Note"],
                [
                    [t["what"], f"`{t['command']}`", t["time"], t["note"]]
                    for t in data["timings"]
                ],
            ),
        ],
    )


# The benchmarks: drawn by bench/report.py's own table code ------------------


def bench_report():
    from bench import report

    return report


def bench_table(summary_name, default=None):
    def make(root, argument):
        directory = need(argument or default, "bench")
        path = f"bench/results/{directory}/{summary_name}"
        module = bench_report()
        _, draw, _, _ = module.DRAWINGS[summary_name]
        try:
            text = draw(load(root, path))
        except (
            KeyError,
            TypeError,
            ValueError,
            IndexError,
            ZeroDivisionError,
        ) as error:
            raise TableError(f"{path}: {type(error).__name__}: {error}") from error
        return Block([path], [text.strip()])

    return make


def bench_drawings(root):
    """Every table bench/report.py draws beside its summary under
    bench/results/: (summary path, table path, the table's text)."""
    module = bench_report()
    drawn = []
    for summary_name, (table_name, draw, _, _) in sorted(module.DRAWINGS.items()):
        for path in sorted((root / "bench" / "results").rglob(summary_name)):
            relative = path.relative_to(root)
            try:
                text = draw(json.loads(path.read_text()))
            except (
                OSError,
                KeyError,
                TypeError,
                ValueError,
                IndexError,
                ZeroDivisionError,
            ) as error:
                raise TableError(
                    f"{relative}: {type(error).__name__}: {error}"
                ) from error
            drawn.append((relative, relative.parent / table_name, text))
    return drawn


# Throughput: drawn by throughput/run_throughput.py's own table code -------


def throughput(root, argument):
    """A make throughput run, from its JSON under docs/data/."""
    path = f"docs/data/throughput-{need(argument, 'throughput')}.json"
    data = load(root, path)
    from throughput import run_throughput as module

    return Block([path], [module.markdown(data).strip()])


# What auditing a lake costs: drawn by report/lake_tables.py -----------------


def lake_cost(root, argument):
    from report import lake_tables

    return lake_tables.lake_cost(root, argument)


# Findings -------------------------------------------------------------------


def findings(root, argument):
    """make findings' results (docs/data/findings.json, recorded by
    run_findings.py --record), each finding linked to its folder."""
    path = "docs/data/findings.json"
    data = load(root, path)
    from findings import run_findings as module

    return Block(
        [path],
        [
            module.table(data, lambda finding: f"../findings/{finding}/"),
            f"Run {data['date']}, {len(data['findings'])} findings in "
            f"{data['seconds']} s (`make findings`).",
        ],
    )


# The lake -------------------------------------------------------------------


def lake_reach(root, argument):
    """What read-check built against each libarrow reaches in an object
    store (scripts/lake_reach.py), oldest release first."""
    path = "docs/data/lake-reach.json"
    data = load(root, path)

    def release(row):
        return tuple(int(part) for part in row["release"].split(".")), row["source"]

    def reads(done):
        cell = done["verdict"]
        if done["message"]:
            cell += f" ({done['message']})"
        return f"{cell}, {done['same_as_local']}/{done['objects']} as on disk"

    rows = [
        [
            f"{row['release']} ({row['source']})",
            ", ".join(row["file_systems"]),
            f"`{row['s3']}`" if row["s3"].startswith("lib") else row["s3"],
            reads(row["reads"]),
            row["endpoints"]["cell"],
            row["prefix"]["cell"],
        ]
        for row in sorted(data["rows"], key=release)
    ]
    return Block(
        [path],
        [
            Table(
                [
                    "libarrow",
                    "Schemes (`--file-systems`)",
                    "S3 lives",
                    "Reads s3://",
                    "Endpoint variables honoured",
                    "Prefix",
                ],
                rows,
            ),
            f"Measured {data['date']} by `python3 -m scripts.lake_reach` against "
            f"SeaweedFS on loopback, with {len(data['files'])} files of the "
            "interop corpus (`--verify`, held against the same files on disk) "
            f"and, under the prefix, {', '.join(f'`{h}`' for h in data['hidden'])}.",
        ],
    )


TABLES = {
    "findings": findings,
    "capabilities-summary": capabilities_summary,
    "capabilities-by-codec": capabilities_by("codec", CODECS),
    "capabilities-by-encoding": capabilities_by("encoding", ENCODINGS),
    "capabilities-others": capabilities_others,
    "capability-faults": capability_faults,
    "capabilities-features": capabilities_features,
    "capability-damage": capability_damage,
    "interop-writers": interop_writers,
    "interop-summary": interop_summary,
    "interop-by-codec": interop_by("codec", CODECS),
    "interop-by-encoding": interop_by(
        "encoding",
        [
            "default",
            "PLAIN",
            "dictionary",
            "RLE",
            "DELTA_BINARY_PACKED",
            "DELTA_LENGTH_BYTE_ARRAY",
            "DELTA_BYTE_ARRAY",
            "BYTE_STREAM_SPLIT",
        ],
    ),
    "interop-refusals": interop_refusals,
    "downstream-readers": downstream_readers,
    "hostile-classes": hostile_classes,
    "hostile-guards": hostile_guards,
    "compatibility-matrix": compatibility_matrix,
    "lake-reach": lake_reach,
    "verify": verify_table,
    "verify-releases": verify_releases,
    "verify-cost": verify_cost,
    "architectures": architectures,
    "fresh-machine": fresh_machine,
    "build-by-hand": build_by_hand,
    "mutation-campaign": mutation_campaign,
    "ci-runs": ci_runs,
    "timings": timings,
    "compare": comparison,
    "bench-per-entry": bench_table("per-entry.json"),
    "throughput": throughput,
    "lake-cost": lake_cost,
    "bench-whole-run": bench_table("whole-run.json"),
    "bench-releases": bench_table("releases.json", "releases"),
}


def make(name, argument, root):
    """The Block of table name (with its argument, or None) from the
    committed files under root."""
    if name not in TABLES:
        raise TableError(f"no table named {name}")
    try:
        return TABLES[name](pathlib.Path(root), argument)
    except (KeyError, TypeError) as error:
        raise TableError(f"table {name}: the data lack {error}") from error
