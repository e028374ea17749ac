#!/usr/bin/env python3
"""Measures the throughput tool built against the user's libparquet beside
the pinned wheel (when the user's is another build), the previous release's
wheel and any releases asked for, with an A/A control (the user's build
measured twice) and the floors (the file read from the page cache, and
copied in memory).

Timed jobs run one at a time, each pinned to one core, interleaved build by
build within every repetition, so that a drift of the machine falls on every
build alike. A time ratio counts as significant only when it lies outside
the spread of the A/A control's ratios and every repetition's paired ratio
is on the same side of 1; instruction ratios (callgrind, exact within one
build's toolchain) are shown always.

  python3 -m throughput.run_throughput --user BUILD_DIR [--rows N] [--repetitions R]
                                       [--instruction-rows M] [--release RELEASE]...
                                       [--output DIR]
"""

import argparse
import concurrent.futures
import datetime
import json
import math
import os
import pathlib
import platform
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile

from scripts.lib import expectations

ROOT = pathlib.Path(__file__).resolve().parent.parent

BATCHES = ["1", "1024", "group"]
ENCODINGS = ["dictionary", "plain"]
PHASES = ["write", "read"]
CASES = [(e, b) for e in ENCODINGS for b in BATCHES]
# Releases before 25.0 take AVX-512 where the CPU has it, which valgrind
# cannot run; every build is counted at AVX2 so that they compare.
VALGRIND_ENV = {"ARROW_USER_SIMD_LEVEL": "AVX2"}


def fail(message):
    print(f"run_throughput.py: {message}", file=sys.stderr)
    sys.exit(1)


def previous_release():
    """The release recorded before the pinned one, as make compare takes it."""
    release = expectations.previous()
    if release is None:
        fail("scripts/lib/expectations.py records no release before the pinned one")
    return release


def library_of(build):
    fields = dict(
        line.split("=", 1)
        for line in (build / "libparquet.txt").read_text().splitlines()
        if "=" in line
    )
    return fields["version"], fields["source"]


def build_against(python, work, name, options):
    """Configures and builds the tool under work/name; returns the build dir."""
    build = work / "builds" / name
    log = work / "builds" / f"{name}.log"
    build.parent.mkdir(parents=True, exist_ok=True)
    with open(log, "w") as out:
        for command in (
            [
                "cmake",
                "-S",
                str(ROOT),
                "-B",
                str(build),
                "-G",
                "Ninja",
                "-DCMAKE_BUILD_TYPE=Release",
                "-DBUILD_TESTING=OFF",
                f"-DREADER_WRITER_PYTHON={python}",
                *options,
            ],
            ["cmake", "--build", str(build), "--target", "throughput"],
        ):
            if subprocess.run(command, stdout=out, stderr=subprocess.STDOUT).returncode:
                fail(f"the build against {name} fails; see {log}")
    return build


def wheel_build(python, work, release_pattern):
    found = subprocess.run(
        [
            str(ROOT / "scripts/lib/pyarrow-wheel.sh"),
            python,
            str(work / "wheels"),
            release_pattern,
        ],
        capture_output=True,
        text=True,
    )
    if found.returncode:
        fail(found.stderr.strip() or f"no wheel of {release_pattern}")
    release, unpacked = found.stdout.split()
    return build_against(
        python,
        work,
        f"{release}-wheel",
        ["-DREADER_WRITER_ARROW=wheel", f"-DREADER_WRITER_WHEEL_DIR={unpacked}"],
    )


def cargo():
    for candidate in [
        shutil.which("cargo"),
        pathlib.Path(os.environ.get("CARGO_HOME", pathlib.Path.home() / ".cargo"))
        / "bin/cargo",
    ]:
        if candidate and os.access(candidate, os.X_OK):
            return str(candidate)
    fail("cargo is missing, for the Rust peer (scripts/prerequisites.sh throughput)")


def rust_peer(work):
    """The Rust parquet crate's peer, at the version its Cargo.lock pins."""
    target = work / "peers/rust-parquet"
    target.mkdir(parents=True, exist_ok=True)
    log = target / "build.log"
    with open(log, "w") as out:
        built = subprocess.run(
            [
                cargo(),
                "build",
                "--release",
                "--locked",
                "--manifest-path",
                str(ROOT / "throughput/peers/rust-parquet/Cargo.toml"),
            ],
            stdout=out,
            stderr=subprocess.STDOUT,
            env={**os.environ, "CARGO_TARGET_DIR": str(target)},
        )
    if built.returncode:
        fail(f"the Rust peer does not build; see {log}")
    version = re.search(
        r'name = "parquet"\nversion = "([^"]+)"',
        (ROOT / "throughput/peers/rust-parquet/Cargo.lock").read_text(),
    )
    return f"rust-parquet-{version.group(1)}", [
        str(target / "release/throughput-rust-parquet")
    ]


def java_peer(work):
    """parquet-java's column API, at the versions its pom.xml pins; its
    command and the cases it runs: one value a call is all the API has."""
    build = work / "peers/parquet-java"
    build.mkdir(parents=True, exist_ok=True)
    pom = ROOT / "throughput/peers/parquet-java/pom.xml"
    log = build / "maven.log"
    classpath = build / "classpath.txt"
    with open(log, "w") as out:
        built = subprocess.run(
            [
                "mvn",
                "-B",
                "-q",
                "-f",
                str(pom),
                f"-Dmaven.repo.local={build / 'm2'}",
                f"-Dthroughput.build={build / 'target'}",
                "compile",
                "dependency:build-classpath",
                f"-Dmdep.outputFile={classpath}",
            ],
            stdout=out,
            stderr=subprocess.STDOUT,
        )
    if built.returncode:
        fail(f"the parquet-java peer does not build; see {log}")
    version = re.search(r"<parquet.version>([^<]+)<", pom.read_text()).group(1)
    return f"parquet-java-{version}", [
        "java",
        "-cp",
        f"{build / 'target/classes'}:{classpath.read_text().strip()}",
        "throughput.ParquetJavaPeer",
    ]


def one_core():
    """The last core this process may use: timed jobs run there alone."""
    return {max(os.sched_getaffinity(0))}


def run_tool(tool, args, env=None, core=None):
    result = subprocess.run(
        [*tool, *args],
        capture_output=True,
        text=True,
        env={**os.environ, **(env or {})},
        preexec_fn=(lambda: os.sched_setaffinity(0, core)) if core else None,
    )
    if result.returncode:
        fail(f"{' '.join(tool)} {' '.join(args)}: {result.stderr.strip()}")
    return json.loads(result.stdout)


def case_args(phase, rows, encoding, batch, path):
    return [
        phase,
        "--rows",
        str(rows),
        "--batch",
        batch,
        "--encoding",
        encoding,
        str(path),
    ]


def case_name(phase, encoding, batch):
    return f"{phase} {encoding} {batch}"


def time_case(tool, rows, encoding, batch, scratch, core):
    """Writes, reads (checking every value) and removes one file."""
    path = scratch / "throughput.parquet"
    try:
        figures = {}
        for phase in PHASES:
            figures[phase] = run_tool(
                tool, case_args(phase, rows, encoding, batch, path), core=core
            )
        return figures
    finally:
        path.unlink(missing_ok=True)


def floor_case(tool, rows, encoding, scratch, core):
    path = scratch / "floor.parquet"
    try:
        run_tool(tool, case_args("write", rows, encoding, "group", path), core=core)
        return run_tool(tool, ["floor", str(path)], core=core)
    finally:
        path.unlink(missing_ok=True)


def callgrind_count(tool, rows, phase, encoding, batch, scratch, keep=None):
    """Instructions of the measured phase alone (callgrind's toggle)."""
    with tempfile.TemporaryDirectory(dir=scratch) as directory:
        directory = pathlib.Path(directory)
        path = directory / "counted.parquet"
        if phase == "read":
            run_tool(tool, case_args("write", rows, encoding, batch, path))
        out = keep or directory / "callgrind.out"
        command = [
            "valgrind",
            "--tool=callgrind",
            f"--callgrind-out-file={out}",
            "--toggle-collect=*MeasuredPhase*",
            "--toggle-collect=*measured_phase*",
            *tool,
            *case_args(phase, rows, encoding, batch, path),
        ]
        result = subprocess.run(
            command, capture_output=True, text=True, env={**os.environ, **VALGRIND_ENV}
        )
        if result.returncode:
            fail(
                f"callgrind {' '.join(tool)} {phase} {encoding} {batch}: "
                f"{result.stderr.strip().splitlines()[-1:]}"
            )
        totals = re.search(r"^(?:summary|totals): (\d+)", out.read_text(), re.M)
        return int(totals.group(1))


def short_name(function):
    """A C++ function's name without its return type, arguments and the
    arguments of templates three deep:
    RunGetSpaced<DictionaryConverter<long, int>, ...>."""
    function = function.replace("(anonymous namespace)::", "")
    depth, kept, tokens = 0, [], []
    for char in function:
        if char == "<":
            depth += 1
        elif char == ">":
            depth -= 1
        elif depth == 0 and char == "(":
            break
        elif depth == 0 and char == " ":
            tokens.append("".join(kept))
            kept = []
            continue
        if depth <= 2 or char in "<>" and depth <= 3:
            kept.append(char)
    name = "".join(kept) or (tokens[-1] if tokens else function)
    return re.sub(r"\b(arrow|parquet|util|internal|std|bpacking)::", "", name)


def functions_of(callgrind_out, count=40):
    """Instructions of their own by function, the largest first, with names
    made short (those that become the same are added up)."""
    result = subprocess.run(
        ["callgrind_annotate", "--threshold=100", str(callgrind_out)],
        capture_output=True,
        text=True,
        check=True,
    )
    functions = {}
    for line in result.stdout.splitlines():
        found = re.match(r"^\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(\S.*?)\s*$", line)
        if found and ":" in found.group(2):
            name = short_name(found.group(2).split(":", 1)[1].split(" [")[0])
            functions[name] = functions.get(name, 0) + int(
                found.group(1).replace(",", "")
            )
    return dict(sorted(functions.items(), key=lambda f: -f[1])[:count])


def machine():
    model = ""
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    return {
        "cpu": model,
        "cores": len(os.sched_getaffinity(0)),
        "kernel": platform.release(),
    }


# A time ratio is significant when its median lies outside the A/A
# control's spread and a two-sided sign test over the repetitions gives at
# most this: all of 5 repetitions on one side of 1, or 9 of 10.
SIGN_TEST_LEVEL = 0.0625


def sign_test(ratios):
    """Two-sided sign test of the paired ratios against 1."""
    above = sum(r > 1 for r in ratios)
    below = sum(r < 1 for r in ratios)
    n, k = above + below, max(above, below)
    if n == 0:
        return 1.0
    tail = sum(math.comb(n, i) for i in range(k, n + 1)) / 2**n
    return min(1.0, 2 * tail)


def ratio_summary(ratios, aa_low, aa_high):
    """The median of paired ratios, their spread, and whether the time
    difference lies beyond the A/A control."""
    median = statistics.median(ratios)
    beyond = median < aa_low or median > aa_high
    p = sign_test(ratios)
    return {
        "median": median,
        "low": min(ratios),
        "high": max(ratios),
        "sign_test": p,
        "significant": bool(beyond and p <= SIGN_TEST_LEVEL),
    }


def analyse(runs, builds, user, control):
    """Per build and case: median figures, and ratios to the user's build."""
    aa = [
        runs[control][c][p][r]["seconds"] / runs[user][c][p][r]["seconds"]
        for c in runs[user]
        for p in PHASES
        for r in range(len(runs[user][c][p]))
    ]
    aa_low, aa_high = min(aa), max(aa)
    results = {}
    for build in builds:
        results[build] = {}
        for case, by_phase in runs[build].items():
            for phase, repetitions in by_phase.items():
                seconds = [r["seconds"] for r in repetitions]
                entry = {
                    "seconds": statistics.median(seconds),
                    "values_per_second": repetitions[0]["values"]
                    / statistics.median(seconds),
                    "peak_rss_bytes": max(r["peak_rss_bytes"] for r in repetitions),
                    "file_bytes": repetitions[0]["file_bytes"],
                }
                if build != user:
                    paired = [
                        s / u["seconds"]
                        for s, u in zip(seconds, runs[user][case][phase], strict=False)
                    ]
                    entry["time_ratio"] = ratio_summary(paired, aa_low, aa_high)
                results[build][case_name(phase, *case)] = entry
    return results, {"low": aa_low, "high": aa_high, "ratios": len(aa)}


def fmt_ratio(ratio):
    text = f"{ratio['median']:.2f}"
    return f"**{text}**" if ratio["significant"] else text


def markdown(report):
    lines = [
        f"Throughput of libparquet {report['release']} ({report['source']}), "
        f"{report['rows']:,} rows in row groups of 1,000,000, SNAPPY; "
        f"{report['repetitions']} repetition(s); {report['machine']['cpu']}, "
        f"{report['machine']['cores']} cores, {report['date']}.",
        "",
    ]
    aa = report["aa_control"]
    lines.append(
        f"A/A control (the user's build twice): time ratios from "
        f"{aa['low']:.2f} to {aa['high']:.2f} over {aa['ratios']} pairs. "
        "A time ratio in **bold** lies outside that spread and passes a sign "
        "test over the repetitions (all of 5 on one side of 1, 9 of 10); "
        "any other is within the noise"
        + (" (one repetition: none can be)" if report["repetitions"] < 5 else "")
        + ". "
        "Instructions are callgrind's, of the measured phase at "
        f"{report['instruction_rows']:,} rows, exact within one toolchain "
        "but not comparable across toolchains."
    )
    lines.append("")
    names = list(report["builds"])
    user = report["user"]
    header = (
        ["Case", f"{user} Mvalues/s", "instr/row", "peak MiB", "growth MiB"]
        + [f"{n} ÷ user time" for n in names if n != user]
        + [f"{n} ÷ user instr" for n in names if n not in (user, report["control"])]
    )
    lines.append("| " + " | ".join(header) + " |")
    lines.append("|" + "---|" * len(header))
    for case in report["builds"][user]:
        mine = report["builds"][user][case]
        cells = [
            case,
            f"{mine['values_per_second'] / 1e6:.1f}",
            f"{mine['instructions_per_row']:,.0f}"
            if "instructions_per_row" in mine
            else "",
            f"{mine['peak_rss_bytes'] / 2**20:.0f}",
            f"{mine['memory_growth_bytes'] / 2**20:+.0f}"
            if "memory_growth_bytes" in mine
            else "",
        ]
        for n in names:
            if n != user:
                other = report["builds"][n].get(case)
                cells.append(fmt_ratio(other["time_ratio"]) if other else "")
        for n in names:
            if n not in (user, report["control"]):
                other = report["builds"][n].get(case, {}).get("instructions_per_row")
                cells.append(
                    f"{other / mine['instructions_per_row']:.2f}"
                    if other and mine.get("instructions_per_row")
                    else ""
                )
        lines.append("| " + " | ".join(cells) + " |")
    lines.append("")
    lines.append(
        "Floors, by encoding (the user's file of a whole row group per batch): "
        + "; ".join(
            f"{e}: read from the page cache {f['read_seconds'] * 1e3:.1f} ms, "
            f"memcpy {f['copy_seconds'] * 1e3:.1f} ms, "
            f"{f['file_bytes'] / 2**20:.1f} MiB"
            for e, f in report["floors"].items()
        )
    )
    if report.get("note"):
        lines += ["", report["note"]]
    lines.extend(function_table(report))
    return "\n".join(lines) + "\n"


def function_table(report, count=10):
    """Reading dictionary data one value a call: instructions per row of the
    functions that differ most between the builds."""
    functions = report.get("functions", {})
    if len(functions) < 2:
        return []
    rows = report["instruction_rows"]
    builds = report["builds"]
    names = list(functions)
    every = set().union(*functions.values())
    # By how much the builds differ, then by name: the same order each time.
    spread = sorted(
        every,
        key=lambda f: (
            -(
                max(b.get(f, 0) for b in functions.values())
                - min(b.get(f, 0) for b in functions.values())
            ),
            f,
        ),
    )
    lines = [
        "",
        "Read dictionary 1: instructions per row of their own, by "
        "function, where the builds differ most (callgrind)",
        "",
        "| Function | " + " | ".join(names) + " |",
        "|---|" + "---|" * len(names),
    ]
    for f in spread[:count]:
        cells = [f"{functions[n].get(f, 0) / rows:,.0f}" for n in names]
        lines.append(f"| `{f}` | " + " | ".join(cells) + " |")
    totals = [
        f"{builds[n]['read dictionary 1'].get('instructions_per_row', 0):,.0f}"
        for n in names
    ]
    lines.append("| whole read | " + " | ".join(totals) + " |")
    return lines


def plot(report, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    cases = list(report["builds"][report["user"]])
    names = list(report["builds"])
    figure, axes = plt.subplots(2, 1, figsize=(11, 8), sharex=True)
    width = 0.8 / len(names)
    for i, name in enumerate(names):
        figures = report["builds"][name]
        xs = [x + i * width for x in range(len(cases))]
        axes[0].bar(
            xs,
            [
                figures[c]["seconds"] * 1e9 / report["rows"] if c in figures else 0
                for c in cases
            ],
            width,
            label=name,
        )
        axes[1].bar(
            xs,
            [figures.get(c, {}).get("instructions_per_row", 0) for c in cases],
            width,
            label=name,
        )
    axes[0].set_ylabel("ns per row (median)")
    axes[1].set_ylabel("instructions per row")
    axes[1].set_xticks([x + 0.4 - width / 2 for x in range(len(cases))])
    axes[1].set_xticklabels(cases, rotation=30, ha="right")
    axes[0].legend(fontsize=8)
    axes[0].set_title(
        f"libparquet {report['release']} ({report['source']}), {report['rows']:,} rows"
    )
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--user",
        required=True,
        type=pathlib.Path,
        help="the build of the tool against the user's library",
    )
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--instruction-rows", type=int, default=100_000)
    parser.add_argument(
        "--release",
        action="append",
        default=[],
        help="another release's wheel beside (repeatable)",
    )
    parser.add_argument(
        "--beside",
        action="append",
        default=[],
        type=pathlib.Path,
        help="a build of the tool against another library (repeatable)",
    )
    parser.add_argument(
        "--no-references",
        action="store_true",
        help="leave out the pinned and the previous release's wheels",
    )
    parser.add_argument(
        "--no-peers", action="store_true", help="leave out the other implementations"
    )
    parser.add_argument(
        "--no-timing", action="store_true", help="instruction counts only (for CI)"
    )
    parser.add_argument(
        "--output", type=pathlib.Path, default=ROOT / "build/throughput"
    )
    args = parser.parse_args()
    if args.rows < 10 or args.repetitions < 1 or args.instruction_rows < 1:
        parser.error("--rows must be at least 10, the others at least 1")

    python = sys.executable
    work = args.output
    work.mkdir(parents=True, exist_ok=True)
    release, source = library_of(args.user)
    pinned = expectations.pinned()
    user = f"{release}-{source}"
    control = f"{user} (A/A)"
    tools = {user: [str(args.user / "throughput/throughput")]}
    for build in args.beside:
        name = "-".join(library_of(build))
        if name in tools:  # the same library built twice, as make compare can
            name += f" ({build.parent.name})"
        tools[name] = [str(build / "throughput/throughput")]
    if args.no_references:
        pass
    elif (release, source) != (pinned, "wheel"):
        pinned_build = build_against(
            python, work, f"{pinned}-wheel", ["-DREADER_WRITER_ARROW=wheel"]
        )
        tools[f"{pinned}-wheel"] = [str(pinned_build / "throughput/throughput")]
    for pattern in ([] if args.no_references else [previous_release()]) + args.release:
        build = wheel_build(python, work, pattern)
        name = "-".join(library_of(build))
        if name not in tools:
            tools[name] = [str(build / "throughput/throughput")]
    peers = []
    # The cases each tool runs, and those callgrind counts: parquet-java
    # takes one value a call whatever the batch, and its JIT-compiled code
    # is not what callgrind can count.
    timed_cases = {}
    counted_cases = {}
    if not args.no_peers:
        name, command = rust_peer(work)
        tools[name] = command
        peers.append(name)
    if not args.no_peers and not args.no_timing:
        name, command = java_peer(work)
        tools[name] = command
        peers.append(name)
        timed_cases[name] = [c for c in CASES if c[1] == "1"]
        counted_cases[name] = []
    timed = {
        user: tools[user],
        control: tools[user],
        **{n: t for n, t in tools.items() if n != user},
    }
    if args.no_timing:
        print(
            f"throughput: {', '.join(tools)}; instructions only, at "
            f"{args.instruction_rows:,} rows",
            flush=True,
        )
    else:
        print(
            f"throughput: {', '.join(timed)}; {args.rows:,} rows, "
            f"{args.repetitions} repetition(s)",
            flush=True,
        )

    # Stopped from outside, the run still removes its files on the way out.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    core = one_core()
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="throughput-", dir=work))
    runs = {
        name: {case: {p: [] for p in PHASES} for case in timed_cases.get(name, CASES)}
        for name in timed
    }
    growth = {}
    floors = {}
    try:
        if not args.no_timing:
            names = list(timed)
            for repetition in range(args.repetitions):
                # The order of builds turns each repetition.
                order = (
                    names[repetition % len(names) :] + names[: repetition % len(names)]
                )
                for case in CASES:
                    for name in order:
                        if case not in timed_cases.get(name, CASES):
                            continue
                        figures = time_case(
                            timed[name], args.rows, *case, scratch, core
                        )
                        for phase in PHASES:
                            runs[name][case][phase].append(figures[phase])
                print(f"throughput: repetition {repetition + 1} done", flush=True)
            for case in CASES:
                for name in tools:
                    if case not in timed_cases.get(name, CASES):
                        continue
                    small = time_case(
                        tools[name], max(args.rows // 10, 1), *case, scratch, core
                    )
                    for phase in PHASES:
                        growth[(name, case_name(phase, *case))] = (
                            runs[name][case][phase][0]["peak_rss_bytes"]
                            - small[phase]["peak_rss_bytes"]
                        )
            for encoding in ENCODINGS:
                floors[encoding] = floor_case(
                    tools[user], args.rows, encoding, scratch, core
                )

        counted = {}
        keep = work / "callgrind"
        keep.mkdir(exist_ok=True)
        with concurrent.futures.ThreadPoolExecutor(
            len(os.sched_getaffinity(0))
        ) as pool:
            jobs = {}
            for name, tool in tools.items():
                for case in counted_cases.get(name, CASES):
                    for phase in PHASES:
                        kept = None
                        if (phase, *case) == ("read", "dictionary", "1"):
                            kept = keep / f"{name}.read-dictionary-1.out"
                        jobs[(name, case_name(phase, *case))] = pool.submit(
                            callgrind_count,
                            tool,
                            args.instruction_rows,
                            phase,
                            *case,
                            scratch,
                            kept,
                        )
            for key, job in jobs.items():
                counted[key] = job.result()
    finally:
        for leftover in scratch.glob("**/*"):
            if leftover.is_file():
                leftover.unlink()
        for leftover in sorted(scratch.glob("**/*"), reverse=True):
            leftover.rmdir()
        scratch.rmdir()

    if args.no_timing:
        builds = {
            name: {case_name(p, *c): {} for c in CASES for p in PHASES}
            for name in tools
            if counted_cases.get(name, CASES)
        }
        aa = None
    else:
        builds, aa = analyse(runs, timed, user, control)
    for (name, case), instructions in counted.items():
        builds[name][case]["instructions_per_row"] = (
            instructions / args.instruction_rows
        )
    for (name, case), grown in growth.items():
        builds[name][case]["memory_growth_bytes"] = grown
    report = {
        "release": release,
        "source": source,
        "user": user,
        "control": control,
        "pinned": pinned,
        "machine": machine(),
        "date": datetime.date.today().isoformat(),
        "rows": args.rows,
        "repetitions": args.repetitions,
        "instruction_rows": args.instruction_rows,
        "instructions": "callgrind (perf cannot count instructions here)",
        "memory_pool": os.environ.get("ARROW_DEFAULT_MEMORY_POOL", "default"),
        "aa_control": aa,
        "floors": floors,
        "builds": builds,
        "peers": peers,
        # Only libparquet's builds: the peers' functions are others.
        "functions": {
            name: functions_of(keep / f"{name}.read-dictionary-1.out")
            for name in tools
            if name not in peers
        },
        "note": "parquet-java's column API takes one value a call: it runs "
        "the cases of batch 1 only, and without instruction counts.",
    }
    (work / "throughput.json").write_text(json.dumps(report, indent=1) + "\n")
    if args.no_timing:
        for name in tools:
            for case, figures in builds[name].items():
                print(
                    f"{name}: {case}: {figures['instructions_per_row']:,.0f} "
                    "instructions per row"
                )
        return
    text = markdown(report)
    (work / "throughput.md").write_text(text)
    plot(report, work / "throughput.png")
    print(text)
    print(f"throughput: {work / 'throughput.md'}, throughput.json and throughput.png")


if __name__ == "__main__":
    main()
