#!/usr/bin/env python3
"""Summaries, Markdown tables and plots of the benchmark results.

report.py run RAW_DIR OUT_DIR --program PATH --baseline PATH
    the raw data of one bench/run-benchmarks.sh run in RAW_DIR, summed up
    in OUT_DIR: whole-run.json and whole-run.md, and, where the column
    benchmark ran, per-entry.json, per-entry.md and per-entry.png
report.py releases OUT_DIR RESULT_DIR...
    instructions per run and per phase across several of those results,
    one a release or installation: releases.json, releases.md and
    releases.png; the libraries OUT_DIR/releases.json already holds and
    RESULT_DIR does not measure again stay, each with the machine and day
    it was measured on, so that one release can be added to the table or
    measured again
report.py redraw [--check] RESULTS_DIR...
    the tables and plots of every summary under RESULTS_DIR, drawn again
    from the summaries alone; --check draws no plot and says which of the
    tables there differ from what the summaries give
"""

import argparse
import datetime
import json
import os
import pathlib
import re
import statistics
import subprocess
import sys

COMMANDS = ("program", "load-only", "one-call-per-column")
# The functions of each command's write and read phases.
PHASES = {
    "program": ("::WriteExampleFile()", "::ReadExampleFile()"),
    "one-call-per-column": ("::WriteFile()", "::ReadFile()"),
}
# The physical type that each example column carries, for the plot's legend.
PHYSICAL_TYPES = {
    "boolean_field": "BOOLEAN",
    "int32_field": "INT32",
    "int64_field": "INT64 (repeated)",
    "int96_field": "INT96",
    "float_field": "FLOAT",
    "double_field": "DOUBLE",
    "ba_field": "BYTE_ARRAY (optional)",
    "flba_field": "FIXED_LEN_BYTE_ARRAY",
}
LINE = re.compile(r"^\s*([\d,]+)\s+\([^)]*\)\s+(.*) \[(.*)\]$")


def pyplot():
    # Only the plots need matplotlib; the tables are drawn without it.
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def machine():
    model = "unknown processor"
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    return f"{model}, {os.cpu_count()} cores, {datetime.date.today()}"


# The checkout, which the folders of the libraries are named relative to.
ROOT = pathlib.Path(__file__).resolve().parent.parent


def library_folder(folder, root=ROOT):
    """A library's folder as the results name it: relative to the checkout
    when inside it (the pinned wheel in .venv/, the matrix's under build/),
    so that committed results hold no path of the machine that made them;
    outside it (an installation, such as Debian's) as it is."""
    try:
        return str(
            pathlib.Path(folder).resolve().relative_to(pathlib.Path(root).resolve())
        )
    except ValueError:
        return folder


def library(raw):
    fields = dict(
        line.split("=", 1)
        for line in (raw / "libparquet.txt").read_text().splitlines()
        if "=" in line
    )
    return (
        f"libparquet {fields['version']} ({fields['source']}, "
        f"{library_folder(fields['dir'])})"
    )


def annotate(path, inclusive):
    """Instructions by function, as [(count, function, object)], and the total."""
    text = subprocess.run(
        [
            "callgrind_annotate",
            f"--inclusive={'yes' if inclusive else 'no'}",
            "--threshold=100",
            str(path),
        ],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    total = int(
        re.search(r"^\s*([\d,]+) .*PROGRAM TOTALS", text, re.M)
        .group(1)
        .replace(",", "")
    )
    rows = []
    for line in text.splitlines():
        match = LINE.match(line)
        if match:
            _, _, function = match.group(2).partition(":")
            rows.append(
                (int(match.group(1).replace(",", "")), function, match.group(3))
            )
    return rows, total


def instructions(raw, name, executable):
    """Where one run's instructions go: total, start-up and exit (everything
    outside main), the write and read phases, and the executable's own code."""
    path = raw / f"callgrind.{name}.out"
    if not path.exists():  # it did not run under callgrind
        return dict.fromkeys(("total", "outside_main", "write", "read", "own_code"))
    executable = os.path.realpath(executable) if executable else None
    inclusive, total = annotate(path, inclusive=True)
    exclusive, _ = annotate(path, inclusive=False)

    def in_executable(rows):
        return [
            (count, function)
            for count, function, obj in rows
            if os.path.realpath(obj) == executable
        ]

    own_inclusive = in_executable(inclusive)

    def inclusive_of(matches):
        return max(
            (count for count, function in own_inclusive if matches(function)),
            default=None,
        )

    main = inclusive_of(lambda function: function == "main") or 0
    write, read = None, None
    if name in PHASES:
        write, read = (
            inclusive_of(lambda function, suffix=suffix: function.endswith(suffix))
            for suffix in PHASES[name]
        )
        # A phase that the compiler inlined into main has no function of its
        # own: it is what main spends beyond the other phase (which leaves in
        # it the completion line, a few thousand instructions).
        if write is None and read is not None:
            write = main - read
        if read is None and write is not None:
            read = main - write
    return {
        "total": total,
        "outside_main": total - main,
        "write": write,
        "read": read,
        "own_code": sum(count for count, _ in in_executable(exclusive)),
    }


def millions(count):
    return "" if count is None else f"{count / 1e6:.2f} M"


def ratio(count, of):
    return "" if count is None or not of else f"{count / of:.2f}"


def hyperfine_results(path):
    """Wall times in seconds by command name. hyperfine 1 keeps them under
    "times" with the name in "command"; hyperfine 2 under "measurements",
    with the name in "name"."""
    results = {}
    for r in json.loads(path.read_text())["results"]:
        if "measurements" in r:
            results[r["name"]] = [
                m["time_wall_clock"]["value"] for m in r["measurements"]
            ]
        else:
            results[r["command"]] = r["times"]
    return results


def whole_run_summary(raw, program, baseline, machine_text):
    """The figures of the whole-run tables, from the raw data of one run."""
    hyperfine = hyperfine_results(raw / "hyperfine.json")
    executables = {
        "program": program,
        "one-call-per-column": baseline,
        "load-only": None,
    }
    figures = {}
    for name in COMMANDS:
        times = sorted(hyperfine[name])
        figures[name] = {
            "median_ms": statistics.median(times) * 1e3,
            "min_ms": times[0] * 1e3,
            "max_ms": times[-1] * 1e3,
            "stddev_ms": (statistics.stdev(times) if len(times) > 1 else 0) * 1e3,
            "runs": len(times),
            "peak_kib": int((raw / f"peak-kib.{name}").read_text().split()[-1]),
            "instructions": instructions(raw, name, executables[name]),
        }
    return {
        "library": library(raw),
        "machine": machine_text,
        "same_bytes": (raw / "same-bytes").read_text().strip() == "yes",
        "commands": figures,
    }


def whole_run_table(summary):
    figures = summary["commands"]
    program_figures = figures["program"]
    program_instructions = program_figures["instructions"]["total"]
    lines = [
        f"Whole run, {summary['library']}; {summary['machine']}.",
        "",
        "| Command | Wall time, median | Spread (min–max, σ) | Runs | × program "
        "| Instructions | × program | Peak memory |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for name in COMMANDS:
        f = figures[name]
        lines.append(
            f"| {name} | {f['median_ms']:.1f} ms | {f['min_ms']:.1f}–"
            f"{f['max_ms']:.1f} ms, σ {f['stddev_ms']:.1f} | {f['runs']} | "
            f"{f['median_ms'] / program_figures['median_ms']:.2f} | "
            f"{millions(f['instructions']['total'])} | "
            f"{ratio(f['instructions']['total'], program_instructions)} | "
            f"{f['peak_kib'] / 1024:.1f} MiB |"
        )
    lines += [
        "",
        "| Command | Start-up and exit (outside main) | Write phase | Read phase "
        "| Own code |",
        "|---|---|---|---|---|",
    ]
    for name in COMMANDS:
        i = figures[name]["instructions"]
        own = (
            ""
            if name == "load-only" or i["total"] is None
            else (
                f"{millions(i['own_code'])} ({100 * i['own_code'] / i['total']:.1f} %)"
            )
        )
        lines.append(
            f"| {name} | {millions(i['outside_main'])} | "
            f"{millions(i['write'])} | {millions(i['read'])} | {own} |"
        )
    lines += [
        "",
        "one-call-per-column writes the same bytes as the program: "
        + (
            "yes."
            if summary["same_bytes"]
            else "**no**: its figures stand for another file."
        ),
    ]
    return "\n".join(lines) + "\n"


def per_entry_summary(path, library_text, machine_text):
    """Time per entry in ns by column, direction and batch size, from the
    column benchmark's own output: medians where it repeated, the single
    figure otherwise."""
    ns = {}
    for b in json.loads(path.read_text())["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        direction, column, batch = b["run_name"].split("/")
        ns[(direction, column, int(batch))] = b["time_per_entry"] * 1e9
    batches = sorted({key[2] for key in ns})
    columns = list(dict.fromkeys(key[1] for key in ns))
    return {
        "library": library_text,
        "machine": machine_text,
        "batches": batches,
        "ns_per_entry": {
            column: {
                direction: [ns[(direction, column, b)] for b in batches]
                for direction in ("write", "read")
            }
            for column in columns
        },
    }


def per_entry_table(summary):
    batches = summary["batches"]
    header = " | ".join(f"{d} {b}" for d in ("write", "read") for b in batches)
    lines = [
        f"Time per entry in ns (median), by batch size; {summary['library']}; "
        f"{summary['machine']}.",
        "",
        f"| Column | {header} | write 1 ÷ {batches[-1]} | read 1 ÷ {batches[-1]} |",
        "|---|" + "---|" * (2 * len(batches) + 2),
    ]
    for column, ns in summary["ns_per_entry"].items():
        cells = " | ".join(f"{n:.1f}" for d in ("write", "read") for n in ns[d])
        ratios = " | ".join(f"{ns[d][0] / ns[d][-1]:.1f}×" for d in ("write", "read"))
        lines.append(f"| {column} | {cells} | {ratios} |")
    return "\n".join(lines) + "\n"


def per_entry_plot(summary, path):
    plt = pyplot()
    batches = summary["batches"]
    figure, axes = plt.subplots(1, 2, figsize=(13, 4.5), sharey=True)
    for axis, direction in zip(axes, ("write", "read"), strict=True):
        for column, ns in summary["ns_per_entry"].items():
            axis.plot(
                batches,
                ns[direction],
                marker="o",
                label=PHYSICAL_TYPES.get(column, column),
            )
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_xticks(batches, [str(b) for b in batches])
        axis.set_xlabel("entries per call (batch size)")
        axis.set_title(direction)
        axis.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("time per entry (ns)")
    handles, labels = axes[0].get_legend_handles_labels()
    figure.legend(handles, labels, loc="center right", fontsize="small")
    figure.suptitle(f"Low-level column API, {summary['library'].split(' (')[0]}")
    figure.tight_layout(rect=(0, 0, 0.86, 1))
    figure.savefig(path, dpi=100)
    plt.close(figure)


def releases_summary(result_dirs):
    """The instruction counts of the releases table, from the whole-run
    summaries of several results, each with the machine and day its own
    summary names."""
    libraries = []
    for result_dir in result_dirs:
        data = json.loads((pathlib.Path(result_dir) / "whole-run.json").read_text())
        commands = data["commands"]
        program = commands["program"]["instructions"]
        libraries.append(
            {
                "label": re.sub(
                    r"^libparquet (\S+) \((\w+),.*$", r"\1 \2", data["library"]
                ),
                "machine": data.get("machine") or machine(),
                "same_bytes": data["same_bytes"],
                "program": {
                    key: program[key]
                    for key in ("total", "outside_main", "write", "read")
                },
                "load-only": commands["load-only"]["instructions"]["total"],
                "one-call-per-column": commands["one-call-per-column"]["instructions"][
                    "total"
                ],
            }
        )
    return {"libraries": libraries}


def release_order(label):
    """Wheels by version, then installed libraries by version."""
    version, _, source = label.partition(" ")
    numbers = tuple(int(part) if part.isdigit() else 0 for part in version.split("."))
    return (source != "wheel", numbers, source)


def merged_releases(previous, measured):
    """The libraries measured now, with those of a previous summary that
    were not measured again, each keeping the machine and day it was
    measured on (instruction counts hardly depend on the machine, but the
    caption names them). A summary whose libraries name no machine of their
    own gives them its one."""
    fresh = {entry["label"] for entry in measured["libraries"]}
    kept = [
        dict(entry, machine=entry.get("machine", previous.get("machine")))
        for entry in previous.get("libraries", [])
        if entry["label"] not in fresh
    ]
    if not kept:
        return measured
    summary = {key: value for key, value in previous.items() if key != "machine"}
    summary["libraries"] = sorted(
        kept + measured["libraries"], key=lambda entry: release_order(entry["label"])
    )
    return summary


def measured_on(summary):
    """Where and when the libraries were measured: the machine of most of
    them, then each other one with the libraries measured there."""
    by_machine = {}
    for entry in summary["libraries"]:
        where = entry.get("machine", summary.get("machine"))
        by_machine.setdefault(where, []).append(entry["label"])
    most = max(by_machine, key=lambda where: len(by_machine[where]))
    return "; ".join(
        [most]
        + [
            f"{', '.join(labels)}: {where}"
            for where, labels in by_machine.items()
            if where != most
        ]
    )


def releases_table(summary):
    lines = [
        f"Instructions of one run (callgrind), by library; {measured_on(summary)}.",
        "",
        "| Library | Whole run | Start-up and exit | Write phase | Read phase "
        "| Load only | One call per column | Same bytes |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for entry in summary["libraries"]:
        p = entry["program"]
        lines.append(
            f"| {entry['label']} | {millions(p['total'])} | "
            f"{millions(p['outside_main'])} | {millions(p['write'])} | "
            f"{millions(p['read'])} | {millions(entry['load-only'])} | "
            f"{millions(entry['one-call-per-column'])} | "
            f"{'yes' if entry['same_bytes'] else 'no'} |"
        )
    return "\n".join(lines) + "\n"


def releases_plot(summary, path):
    plt = pyplot()
    entries = summary["libraries"]
    labels = [entry["label"] for entry in entries]
    figure, axis = plt.subplots(figsize=(max(6, 0.5 * len(labels) + 3), 5))
    series = [
        ("whole run", lambda e: e["program"]["total"]),
        ("start-up and exit", lambda e: e["program"]["outside_main"]),
        ("write phase", lambda e: e["program"]["write"]),
        ("read phase", lambda e: e["program"]["read"]),
        ("load only", lambda e: e["load-only"]),
    ]
    for name, value in series:
        axis.plot(
            labels, [(value(e) or 0) / 1e6 for e in entries], marker="o", label=name
        )
    axis.set_ylabel("instructions (millions)")
    axis.set_ylim(bottom=0)
    axis.tick_params(axis="x", rotation=60)
    axis.grid(True, alpha=0.3)
    axis.legend(
        fontsize="small",
        ncol=len(series),
        loc="upper center",
        bbox_to_anchor=(0.5, -0.42),
    )
    axis.set_title("Instructions of one run of the program, by release")
    figure.tight_layout()
    figure.savefig(path, dpi=100)
    plt.close(figure)


# Each summary, and the table and plot drawn from it beside it.
DRAWINGS = {
    "whole-run.json": ("whole-run.md", whole_run_table, None, None),
    "per-entry.json": (
        "per-entry.md",
        per_entry_table,
        "per-entry.png",
        per_entry_plot,
    ),
    "releases.json": ("releases.md", releases_table, "releases.png", releases_plot),
}


def write_summary(path, summary):
    path.write_text(json.dumps(summary, indent=2) + "\n")


def draw(summary_path, plots=True):
    """Writes the table and plot of one summary beside it; returns the table."""
    table_name, table, plot_name, plot = DRAWINGS[summary_path.name]
    summary = json.loads(summary_path.read_text())
    text = table(summary)
    (summary_path.parent / table_name).write_text(text)
    if plots and plot:
        plot(summary, summary_path.parent / plot_name)
    return text


def redraw(results_dirs, check):
    """Draws again, or with check compares, every table under results_dirs;
    returns the number of summaries that could not be drawn or differ."""
    summaries = sorted(
        path
        for results_dir in results_dirs
        for name in DRAWINGS
        for path in pathlib.Path(results_dir).rglob(name)
    )
    if not summaries:
        print(
            f"report.py: no summary ({', '.join(DRAWINGS)}) under "
            f"{' '.join(map(str, results_dirs))}",
            file=sys.stderr,
        )
        return 1
    failures = 0
    for path in summaries:
        table_name, table, _, _ = DRAWINGS[path.name]
        try:
            if check:
                drawn = table(json.loads(path.read_text()))
                table_path = path.parent / table_name
                if not table_path.exists() or table_path.read_text() != drawn:
                    print(
                        f"report.py: {table_path} is not what {path.name} "
                        f"beside it gives (redraw it)",
                        file=sys.stderr,
                    )
                    failures += 1
            else:
                draw(path)
        except (
            OSError,
            ValueError,
            KeyError,
            TypeError,
            IndexError,
            ZeroDivisionError,
        ) as error:
            print(
                f"report.py: {path} cannot be drawn: {type(error).__name__}: {error}",
                file=sys.stderr,
            )
            failures += 1
    return failures


def run(raw, out, program, baseline):
    out.mkdir(parents=True, exist_ok=True)
    machine_text = machine()
    write_summary(
        out / "whole-run.json", whole_run_summary(raw, program, baseline, machine_text)
    )
    print(draw(out / "whole-run.json"), end="")
    column_benchmark = raw / "column-benchmark.json"
    if column_benchmark.exists():
        write_summary(
            out / "per-entry.json",
            per_entry_summary(column_benchmark, library(raw), machine_text),
        )
        print(draw(out / "per-entry.json"), end="")
    else:  # a whole-run-only run: older per-entry figures are not this run's
        for name in ("per-entry.json", "per-entry.md", "per-entry.png"):
            (out / name).unlink(missing_ok=True)


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    commands = parser.add_subparsers(dest="command", required=True)
    one = commands.add_parser("run")
    one.add_argument("raw", type=pathlib.Path)
    one.add_argument("out", type=pathlib.Path)
    one.add_argument("--program", required=True)
    one.add_argument("--baseline", required=True)
    several = commands.add_parser("releases")
    several.add_argument("out", type=pathlib.Path)
    several.add_argument("results", nargs="+")
    again = commands.add_parser("redraw")
    again.add_argument("--check", action="store_true")
    again.add_argument("results", nargs="+", type=pathlib.Path)
    arguments = parser.parse_args()
    if arguments.command == "run":
        run(arguments.raw, arguments.out, arguments.program, arguments.baseline)
    elif arguments.command == "releases":
        arguments.out.mkdir(parents=True, exist_ok=True)
        path = arguments.out / "releases.json"
        previous = json.loads(path.read_text()) if path.exists() else {}
        write_summary(
            path, merged_releases(previous, releases_summary(arguments.results))
        )
        print(draw(arguments.out / "releases.json"), end="")
    else:
        return 1 if redraw(arguments.results, arguments.check) else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
