#!/usr/bin/env python3
"""Markdown tables and plots of the benchmark results.

  report.py run OUT_DIR --program PATH --baseline PATH
      the results of one bench/run-benchmarks.sh run in OUT_DIR:
      whole-run.md and whole-run.json, and, where the column benchmark ran,
      per-entry.md and per-entry.png
  report.py releases OUT_DIR RESULT_DIR...
      instructions per run and per phase across several of those results,
      one a release or installation: releases.md and releases.png
"""

import argparse
import datetime
import json
import os
import pathlib
import re
import statistics
import subprocess

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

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


def machine():
    model = "unknown processor"
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    return f"{model}, {os.cpu_count()} cores, {datetime.date.today()}"


def library(out):
    fields = dict(
        line.split("=", 1)
        for line in (out / "libparquet.txt").read_text().splitlines()
        if "=" in line
    )
    return f"libparquet {fields['version']} ({fields['source']}, {fields['dir']})"


def annotate(path, inclusive):
    """Instructions by function, as [(count, function, object)], and the total."""
    text = subprocess.run(
        ["callgrind_annotate", f"--inclusive={'yes' if inclusive else 'no'}",
         "--threshold=100", str(path)],
        check=True, capture_output=True, text=True).stdout
    total = int(re.search(r"^\s*([\d,]+) .*PROGRAM TOTALS", text, re.M)
                .group(1).replace(",", ""))
    rows = []
    for line in text.splitlines():
        match = LINE.match(line)
        if match:
            _, _, function = match.group(2).partition(":")
            rows.append((int(match.group(1).replace(",", "")), function,
                         match.group(3)))
    return rows, total


def instructions(out, name, executable):
    """Where one run's instructions go: total, start-up and exit (everything
    outside main), the write and read phases, and the executable's own code."""
    path = out / f"callgrind.{name}.out"
    if not path.exists():  # it did not run under callgrind
        return dict.fromkeys(("total", "outside_main", "write", "read",
                              "own_code"))
    executable = os.path.realpath(executable) if executable else None
    inclusive, total = annotate(path, inclusive=True)
    exclusive, _ = annotate(path, inclusive=False)

    def in_executable(rows):
        return [(count, function) for count, function, obj in rows
                if os.path.realpath(obj) == executable]

    own_inclusive = in_executable(inclusive)

    def inclusive_of(matches):
        return max((count for count, function in own_inclusive
                    if matches(function)), default=None)

    main = inclusive_of(lambda function: function == "main") or 0
    write, read = None, None
    if name in PHASES:
        write, read = (
            inclusive_of(lambda function, suffix=suffix: function.endswith(suffix))
            for suffix in PHASES[name])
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
            results[r["name"]] = [m["time_wall_clock"]["value"]
                                  for m in r["measurements"]]
        else:
            results[r["command"]] = r["times"]
    return results


def whole_run(out, program, baseline):
    hyperfine = hyperfine_results(out / "hyperfine.json")
    executables = {"program": program, "one-call-per-column": baseline,
                   "load-only": None}
    figures = {}
    for name in COMMANDS:
        times = sorted(hyperfine[name])
        figures[name] = {
            "median_ms": statistics.median(times) * 1e3,
            "min_ms": times[0] * 1e3,
            "max_ms": times[-1] * 1e3,
            "stddev_ms": (statistics.stdev(times) if len(times) > 1 else 0) * 1e3,
            "runs": len(times),
            "peak_kib": int((out / f"peak-kib.{name}").read_text().split()[-1]),
            "instructions": instructions(out, name, executables[name]),
        }
    same = (out / "same-bytes").read_text().strip() == "yes"
    result = {"library": library(out), "machine": machine(),
              "same_bytes": same, "commands": figures}
    (out / "whole-run.json").write_text(json.dumps(result, indent=2) + "\n")

    program_figures = figures["program"]
    lines = [
        f"Whole run, {result['library']}; {result['machine']}.",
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
            f"{ratio(f['instructions']['total'], program_figures['instructions']['total'])} | "
            f"{f['peak_kib'] / 1024:.1f} MiB |")
    lines += [
        "",
        "| Command | Start-up and exit (outside main) | Write phase | Read phase "
        "| Own code |",
        "|---|---|---|---|---|",
    ]
    for name in COMMANDS:
        i = figures[name]["instructions"]
        own = "" if name == "load-only" or i["total"] is None else (
            f"{millions(i['own_code'])} ({100 * i['own_code'] / i['total']:.1f} %)")
        lines.append(f"| {name} | {millions(i['outside_main'])} | "
                     f"{millions(i['write'])} | {millions(i['read'])} | {own} |")
    lines += ["", "one-call-per-column writes the same bytes as the program: "
              + ("yes." if same else "**no**: its figures stand for another file.")]
    (out / "whole-run.md").write_text("\n".join(lines) + "\n")
    print("\n".join(lines))


def per_entry(out):
    path = out / "per-entry.json"
    if not path.exists():
        return
    benchmarks = json.loads(path.read_text())["benchmarks"]
    # Medians where the run repeated, the single figure otherwise.
    ns = {}
    for b in benchmarks:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        direction, column, batch = b["run_name"].split("/")
        ns[(direction, column, int(batch))] = b["time_per_entry"] * 1e9
    batches = sorted({key[2] for key in ns})
    columns = list(dict.fromkeys(key[1] for key in ns))

    header = " | ".join(f"{d} {b}" for d in ("write", "read") for b in batches)
    lines = [
        f"Time per entry in ns (median), by batch size; {library(out)}; {machine()}.",
        "",
        f"| Column | {header} | write 1 ÷ {batches[-1]} | read 1 ÷ {batches[-1]} |",
        "|---|" + "---|" * (2 * len(batches) + 2),
    ]
    for column in columns:
        cells = " | ".join(f"{ns[(d, column, b)]:.1f}"
                           for d in ("write", "read") for b in batches)
        ratios = " | ".join(
            f"{ns[(d, column, batches[0])] / ns[(d, column, batches[-1])]:.1f}×"
            for d in ("write", "read"))
        lines.append(f"| {column} | {cells} | {ratios} |")
    (out / "per-entry.md").write_text("\n".join(lines) + "\n")
    print("\n".join(lines))

    figure, axes = plt.subplots(1, 2, figsize=(13, 4.5), sharey=True)
    for axis, direction in zip(axes, ("write", "read")):
        for column in columns:
            axis.plot(batches, [ns[(direction, column, b)] for b in batches],
                      marker="o", label=PHYSICAL_TYPES.get(column, column))
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_xticks(batches, [str(b) for b in batches])
        axis.set_xlabel("entries per call (batch size)")
        axis.set_title(direction)
        axis.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("time per entry (ns)")
    handles, labels = axes[0].get_legend_handles_labels()
    figure.legend(handles, labels, loc="center right", fontsize="small")
    figure.suptitle(f"Low-level column API, {library(out).split(' (')[0]}")
    figure.tight_layout(rect=(0, 0, 0.86, 1))
    figure.savefig(out / "per-entry.png", dpi=100)


def releases(out, result_dirs):
    results = []
    for result_dir in result_dirs:
        data = json.loads((pathlib.Path(result_dir) / "whole-run.json").read_text())
        label = re.sub(r"^libparquet (\S+) \((\w+),.*$", r"\1 \2", data["library"])
        results.append((label, data))
    lines = [
        f"Instructions of one run (callgrind), by library; {machine()}.",
        "",
        "| Library | Whole run | Start-up and exit | Write phase | Read phase "
        "| Load only | One call per column | Same bytes |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for label, data in results:
        p = data["commands"]["program"]["instructions"]
        lines.append(
            f"| {label} | {millions(p['total'])} | {millions(p['outside_main'])} | "
            f"{millions(p['write'])} | {millions(p['read'])} | "
            f"{millions(data['commands']['load-only']['instructions']['total'])} | "
            f"{millions(data['commands']['one-call-per-column']['instructions']['total'])} | "
            f"{'yes' if data['same_bytes'] else 'no'} |")
    out.mkdir(parents=True, exist_ok=True)
    (out / "releases.md").write_text("\n".join(lines) + "\n")
    print("\n".join(lines))

    labels = [label for label, _ in results]
    figure, axis = plt.subplots(figsize=(max(6, 0.5 * len(labels) + 3), 5))
    series = [("whole run", lambda d: d["commands"]["program"]["instructions"]["total"]),
              ("start-up and exit", lambda d: d["commands"]["program"]["instructions"]["outside_main"]),
              ("write phase", lambda d: d["commands"]["program"]["instructions"]["write"]),
              ("read phase", lambda d: d["commands"]["program"]["instructions"]["read"]),
              ("load only", lambda d: d["commands"]["load-only"]["instructions"]["total"])]
    for name, value in series:
        axis.plot(labels, [(value(d) or 0) / 1e6 for _, d in results],
                  marker="o", label=name)
    axis.set_ylabel("instructions (millions)")
    axis.set_ylim(bottom=0)
    axis.tick_params(axis="x", rotation=60)
    axis.grid(True, alpha=0.3)
    axis.legend(fontsize="small", ncol=len(series), loc="upper center",
                bbox_to_anchor=(0.5, -0.42))
    axis.set_title("Instructions of one run of the program, by release")
    figure.tight_layout()
    figure.savefig(out / "releases.png", dpi=100)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("run")
    run.add_argument("out", type=pathlib.Path)
    run.add_argument("--program", required=True)
    run.add_argument("--baseline", required=True)
    several = commands.add_parser("releases")
    several.add_argument("out", type=pathlib.Path)
    several.add_argument("results", nargs="+")
    arguments = parser.parse_args()
    if arguments.command == "run":
        whole_run(arguments.out, arguments.program, arguments.baseline)
        per_entry(arguments.out)
    else:
        releases(arguments.out, arguments.results)


if __name__ == "__main__":
    main()
