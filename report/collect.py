"""What the page of a libparquet's report is made from: the JSON its checks
wrote, the tests' JUnit files, the library's own account of its build and
the machine, and, for `make report`, which of those results are this
library's and new enough to show again.

A check's results stand for the library when the release and source their
JSON names are the library's (the benchmarks' also name its folder), and
the file is newer than the libparquet the loader takes and than the tool
that wrote it: a tool built against another folder is linked anew, and so
is newer than the results of the old one.
"""

import datetime
import itertools
import json
import os
import pathlib
import platform
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

from report import tables

HERE = pathlib.Path(__file__).resolve().parent
PROJECT = HERE.parent

# The checks in the page's order, each with the make command that writes
# its results.
CHECKS = ["tests", "capabilities", "interop", "hostile", "verify", "bench"]
MAKE_COMMAND = {
    "tests": "make test SUITES=release",
    "capabilities": "make capabilities",
    "interop": "make interop",
    "hostile": "make hostile",
    "verify": "make verify",
    "bench": "make bench QUICK=1",
    # Shown when there, never run by make report: it takes minutes.
    "throughput": "make throughput QUICK=1",
}


class Inputs:
    """Where each input of the page is, relative to a folder (the checkout
    for `make report`, a fixture folder for the test)."""

    def __init__(self, root, build=None, library=None):
        self.root = pathlib.Path(root)
        self.build = pathlib.Path(build) if build else self.root / "build"
        self.library = (
            pathlib.Path(library)
            if library
            else self.build / "report" / "library-info.json"
        )
        self.capabilities = self.build / "capabilities" / "capabilities.json"
        self.interop = self.build / "interop" / "interop.json"
        self.hostile = self.build / "hostile" / "hostile.json"
        self.throughput = self.build / "throughput" / "throughput.json"
        # make verify's: seconds, so make report makes it again like the
        # others.
        self.verify = self.build / "verify" / "verify.json"
        # The release suite's JUnit file, and the sanitized one's if any.
        self.tests = {
            suite: self.build / suite / "Testing" / "junit.xml"
            for suite in ("release", "sanitize")
        }

    def bench(self, library):
        return self.build / "bench-quick" / f"{library['release']}-{library['source']}"


def load_json(path):
    """The JSON in path, or None when there is none; a file that is not
    JSON is an error naming it."""
    try:
        return json.loads(pathlib.Path(path).read_text())
    except FileNotFoundError:
        return None
    except ValueError as error:
        raise SystemExit(f"report: {path}: not JSON: {error}") from error


def mtime(path):
    try:
        return pathlib.Path(path).stat().st_mtime
    except OSError:
        return None


def when(path):
    """The file's time, UTC, to the minute."""
    seconds = mtime(path)
    if seconds is None:
        return ""
    return datetime.datetime.fromtimestamp(seconds, datetime.UTC).strftime(
        "%Y-%m-%d %H:%M UTC"
    )


def machine():
    """The machine without its name: processor, cores, memory, architecture
    and operating system."""
    model = ""
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    memory = ""
    try:
        for line in pathlib.Path("/proc/meminfo").read_text().splitlines():
            if line.startswith("MemTotal:"):
                memory = f"{int(line.split()[1]) / (1 << 20):.0f} GiB"
    except OSError:
        pass
    system = platform.system()
    try:
        for line in pathlib.Path("/etc/os-release").read_text().splitlines():
            if line.startswith("PRETTY_NAME="):
                system = line.split("=", 1)[1].strip('"')
    except OSError:
        pass
    return {
        "processor": model,
        "cores": os.cpu_count(),
        "memory": memory,
        "architecture": platform.machine(),
        "system": system,
        "kernel": platform.release(),
    }


def soname(path):
    """The SONAME readelf finds in the library, or ""."""
    try:
        out = subprocess.run(
            ["readelf", "-d", str(path)], capture_output=True, text=True, check=False
        ).stdout
    except OSError:
        return ""
    found = re.search(r"\(SONAME\)\s+Library soname: \[([^\]]+)\]", out)
    return found.group(1) if found else ""


def library_info(capability_check):
    """capability-check --library-info, with the SONAME of the libparquet
    it loaded and the machine it ran on."""
    completed = subprocess.run(
        [str(capability_check), "--library-info"],
        capture_output=True,
        text=True,
        check=False,
    )
    if completed.returncode != 0:
        raise SystemExit(
            f"report: {capability_check} --library-info failed: "
            f"{completed.stderr.strip()}"
        )
    info = json.loads(completed.stdout)
    info["soname"] = soname(info.get("libparquet", ""))
    info["machine"] = machine()
    return info


# Freshness -----------------------------------------------------------------


def _newer_than(path, *others):
    own = mtime(path)
    return own is not None and all(
        other is None or own > other for other in map(mtime, others)
    )


def _same_library(data, library):
    return (
        data is not None
        and data.get("release") == library["release"]
        and data.get("source") == library["source"]
    )


def bench_library(inputs, library):
    """The library as the benchmarks' summaries name it: bench/report.py
    names a folder inside the checkout relative to it."""
    folder = library.get("folder")
    try:
        folder = str(pathlib.Path(folder).resolve().relative_to(inputs.root.resolve()))
    except (TypeError, ValueError):
        pass
    return f"libparquet {library['release']} ({library['source']}, {folder})"


def stale(inputs, library, tools):
    """The checks whose results are missing or are not this library's,
    in CHECKS order. tools: the folder of capability-check and
    read-check."""
    tools = pathlib.Path(tools)
    libraries = [library.get("libparquet"), library.get("libarrow")]
    libraries = [p for p in libraries if p]
    old = []

    # The suite ran in the tools' build, whose configure names its library
    # in libparquet.txt; a tool linked since is another build's.
    tests = inputs.tests["release"]
    built = read_fields(tools / "libparquet.txt")
    if not (
        _newer_than(tests, *libraries, tools / "capability-check", tools / "read-check")
        and built.get("version") == library["release"]
        and built.get("source") == library["source"]
        and built.get("dir") == library["folder"]
        and not partial(junit(tests), tools)
    ):
        old.append("tests")
    for check, used in (
        ("capabilities", ["capability-check"]),
        ("interop", ["read-check"]),
        ("hostile", ["read-check"]),
        ("verify", ["read-check", "capability-check"]),
    ):
        path = getattr(inputs, check)
        if not (
            _same_library(load_json(path), library)
            and _newer_than(path, *libraries, *(tools / tool for tool in used))
        ):
            old.append(check)
    whole_run = inputs.bench(library) / "whole-run.json"
    summary = load_json(whole_run)
    named = bench_library(inputs, library)
    if not (
        summary
        and summary.get("library") == named
        and _newer_than(whole_run, *libraries)
    ):
        old.append("bench")
    return old


def read_fields(path):
    """The NAME=VALUE lines of a file, or {}."""
    try:
        lines = pathlib.Path(path).read_text().splitlines()
    except OSError:
        return {}
    return dict(line.split("=", 1) for line in lines if "=" in line)


# The tests -----------------------------------------------------------------


def registered_tests(build):
    """The names of the tests CTest has in a build folder, or None when
    CTest cannot say (no ctest, or no tests configured there)."""
    ctest = shutil.which("ctest")
    if ctest is None or not (pathlib.Path(build) / "CTestTestfile.cmake").exists():
        return None
    completed = subprocess.run(
        [ctest, "--test-dir", str(build), "--show-only=json-v1"],
        capture_output=True,
        text=True,
        check=False,
    )
    try:
        return {test["name"] for test in json.loads(completed.stdout)["tests"]}
    except (ValueError, KeyError, TypeError):
        return None


def partial(run, build):
    """(ran, registered) when a run read by junit() holds only some of the
    build's tests, as `ctest -R` leaves it; None for a whole run, no run,
    or when CTest cannot say."""
    registered = registered_tests(build) if run is not None else None
    if not registered:
        return None
    ran = {test["name"] for test in run["tests"]}
    return None if registered <= ran else (len(registered & ran), len(registered))


def skip_reason(output):
    """Why a test skipped, from its output: GoogleTest's line after
    "FILE:LINE: Skipped", or a script's own "skipped: ..." line."""
    lines = [line.strip() for line in output.splitlines()]
    for line, after in itertools.pairwise(lines):
        if line.endswith(": Skipped") and after:
            return after
    said = [line for line in lines if line.lower().startswith("skipped")]
    return said[-1] if said else ""


def junit(path):
    """CTest's JUnit file as {"tests": [{"name", "outcome", "seconds",
    "message"}], "timestamp"}; outcome passed, failed or skipped. None when
    there is no file."""
    try:
        root = ElementTree.parse(path).getroot()
    except FileNotFoundError:
        return None
    except ElementTree.ParseError as error:
        raise SystemExit(f"report: {path}: not JUnit XML: {error}") from error
    tests = []
    for case in root.iter("testcase"):
        status = case.get("status", "run")
        failure = case.find("failure")
        skipped = case.find("skipped")
        if skipped is not None or status in ("notrun", "disabled"):
            outcome = "skipped"
            message = skipped.get("message", "") if skipped is not None else ""
            reason = skip_reason(case.findtext("system-out") or "")
            message = reason or message
        elif failure is not None or status == "fail":
            outcome = "failed"
            message = failure.get("message", "") if failure is not None else ""
        else:
            outcome, message = "passed", ""
        tests.append(
            {
                "name": case.get("name", ""),
                "outcome": outcome,
                "seconds": float(case.get("time") or 0),
                "message": message,
            }
        )
    return {"tests": tests, "timestamp": root.get("timestamp", "")}


# Findings and how to replay them --------------------------------------------


def _interop_entries(root):
    """interop/run_interop.py's reading of the corpus, by writer/file."""
    module = tables.run_interop()
    corpus = pathlib.Path(root) / "interop" / "corpus"
    if not corpus.is_dir():
        corpus = PROJECT / "interop" / "corpus"
    return module, {f"{e['writer']}/{e['file']}": e for e in module.load_corpus(corpus)}


def findings(data, inputs, tools="build/release"):
    """Every outcome a reader must look at: a failed or skipped test, a
    combination or feature case that is not a round trip, another writer's
    file not read back value for value, a hostile file the library did
    not refuse or refused; each with the command that replays it, and the
    kind of check whose outcomes it has (page.OUTCOMES)."""
    found = []
    tests = data.get("tests") or {}
    for suite, run in tests.items():
        for test in run["tests"]:
            if test["outcome"] != "passed":
                found.append(
                    {
                        "check": f"tests ({suite})",
                        "kind": "tests",
                        "name": test["name"],
                        "outcome": test["outcome"],
                        "message": test["message"],
                        "replay": f"ctest --test-dir build/{suite} -R "
                        f"'^{re.escape(test['name'])}$' "
                        "--output-on-failure",
                    }
                )
    capabilities = data.get("capabilities")
    if capabilities:
        for r in capabilities["results"]:
            if r["outcome"] == "round trip":
                continue
            name = (
                f"{r['column']}.{r['codec']}.{r['encoding']}."
                f"v{r['page_version']}.{r['layout']}"
            )
            found.append(
                {
                    "check": "capabilities",
                    "kind": "capabilities",
                    "name": name,
                    "outcome": r["outcome"],
                    "message": r["message"],
                    "replay": f"{tools}/capability-check --only {name}",
                }
            )
        for f in capabilities.get("features") or []:
            if f["outcome"] == "round trip":
                continue
            # The check names a case FEATURE.CASE; the large files' cases
            # run only when asked for.
            replay = f"{tools}/capability-check --only {f['feature']}.{f['case']}" + (
                " --large" if f["feature"] == "large" else ""
            )
            found.append(
                {
                    "check": "capabilities (features)",
                    "kind": "features",
                    "name": f"{f['feature']}: {f['case']}",
                    "outcome": f["outcome"],
                    "message": f.get("message", ""),
                    "replay": replay,
                }
            )
    interop = data.get("interop")
    if interop:
        others = [f for f in interop["files"] if f["outcome"] != "round trip"]
        module, entries = _interop_entries(inputs.root) if others else (None, {})
        for f in others:
            key = f"{f['writer']}/{f['file']}"
            entry = entries.get(key)
            if entry:
                path = (
                    os.path.relpath(entry["path"], PROJECT)
                    if str(entry["path"]).startswith(str(PROJECT))
                    else str(entry["path"])
                )
                replay = " ".join(
                    [f"{tools}/read-check", *module.read_check_arguments(entry), path]
                )
            else:
                replay = f"{tools}/read-check --expect example {key}"
            found.append(
                {
                    "check": "interop",
                    "kind": "interop",
                    "name": key,
                    "outcome": f["outcome"],
                    "message": f["message"]
                    + (
                        ""
                        if f.get("expected", True)
                        else " (not as interop/expected.json says)"
                    ),
                    "replay": replay,
                }
            )
    hostile = data.get("hostile")
    if hostile:
        ceiling = (
            f"--max-memory {hostile.get('max_memory', '1G')} "
            f"--seconds {hostile.get('seconds', 10):g}"
        )
        order = ["crash", "hang", "over the memory ceiling", "read", "refused"]
        classes = [
            c for c in hostile["classes"] if not c["class"].startswith("control.")
        ]
        classes.sort(
            key=lambda c: order.index(c["outcome"]) if c["outcome"] in order else -1
        )
        for c in classes:
            found.append(
                {
                    "check": "hostile",
                    "kind": "hostile",
                    "name": c["class"],
                    "outcome": c["outcome"],
                    "message": c["message"],
                    "replay": f"{tools}/read-check {ceiling} "
                    f"build/hostile/files/{c['file']}",
                }
            )
    return found


def gather(inputs):
    """Everything the page shows, read from its inputs: {"library",
    "tests": {suite: junit}, "capabilities", "interop", "hostile",
    "bench": {"whole_run", "per_entry", "plot", "folder"}, "made": {check:
    time}}. A check without results is None."""
    library = load_json(inputs.library)
    if library is None:
        raise SystemExit(
            f"report: no {inputs.library}: the page needs the "
            "library's account of itself (capability-check "
            "--library-info)"
        )
    data = {"library": library, "made": {}}
    # Results of another library are left out, and said to be.
    data["other_library"] = {}
    tests = {}
    for suite, path in inputs.tests.items():
        run = junit(path)
        if run is None:
            continue
        built = read_fields(inputs.build / suite / "libparquet.txt")
        if (built.get("version"), built.get("source"), built.get("dir")) != (
            library["release"],
            library["source"],
            library.get("folder"),
        ):
            data["other_library"][f"tests ({suite})"] = (
                f"build/{suite} is built against libparquet "
                f"{built.get('version')} ({built.get('source')}, "
                f"{built.get('dir')})"
            )
            continue
        run["partial"] = partial(run, inputs.build / suite)
        tests[suite] = run
        data["made"][f"tests ({suite})"] = when(path)
    data["tests"] = tests
    for check in ("capabilities", "interop", "hostile"):
        path = getattr(inputs, check)
        data[check] = load_json(path)
        if data[check] is not None and not _same_library(data[check], library):
            data["other_library"][check] = (
                f"{path} is of libparquet {data[check].get('release')} "
                f"({data[check].get('source')})"
            )
            data[check] = None
        if data[check] is not None:
            data["made"][check] = when(path)
    # make readers' summary, made outside the page's own runs (it takes
    # minutes and installs Spark): shown when it is of this release.
    path = inputs.build / "capabilities" / "readers-summary.json"
    readers = load_json(path)
    data["readers"] = (
        readers if readers and readers.get("release") == library["release"] else None
    )
    if data["readers"] is not None:
        data["made"]["readers"] = when(path)
    data["verify"] = load_json(inputs.verify)
    if data["verify"] is not None and not _same_library(data["verify"], library):
        data["other_library"]["verify"] = (
            f"{inputs.verify} is of libparquet {data['verify'].get('release')} "
            f"({data['verify'].get('source')})"
        )
        data["verify"] = None
    if data["verify"] is not None:
        data["made"]["verify"] = when(inputs.verify)
    folder = inputs.bench(library)
    whole_run = load_json(folder / "whole-run.json")
    data["bench"] = None
    named = bench_library(inputs, library)
    if whole_run is not None and whole_run.get("library") != named:
        data["other_library"]["bench"] = (
            f"{folder / 'whole-run.json'} is of {whole_run.get('library')}"
        )
        whole_run = None
    if whole_run is not None:
        plot = folder / "per-entry.png"
        data["bench"] = {
            "folder": folder,
            "whole_run": whole_run,
            "per_entry": load_json(folder / "per-entry.json"),
            "plot": plot if plot.exists() else None,
        }
        data["made"]["bench"] = when(folder / "whole-run.json")
    # A timed run of this library only; one of instruction counts alone has
    # no table.
    throughput = load_json(inputs.throughput)
    data["throughput"] = None
    if throughput is not None and throughput.get("aa_control"):
        if _same_library(throughput, library):
            data["throughput"] = throughput
            data["made"]["throughput"] = when(inputs.throughput)
        else:
            data["other_library"]["throughput"] = (
                f"{inputs.throughput} is of libparquet {throughput.get('release')} "
                f"({throughput.get('source')})"
            )
    return data
