"""read-check as the audit runs it: what the build says of itself, one run
over a batch of files, and the outcome each result becomes."""

import dataclasses
import json
import os
import re
import signal
import subprocess
import threading


@dataclasses.dataclass(frozen=True)
class Tool:
    """A read-check build: its path, `--version` line, `--library` words,
    the URI schemes it opens (None: a build that cannot say, so opens
    none), and which of the batch options it has."""

    path: str
    version: str
    library: str
    file_systems: frozenset | None
    jsonl: bool
    files_from: bool
    footer_only: bool

    @property
    def opens_s3(self):
        return bool(self.file_systems) and "s3" in self.file_systems


def _output(arguments):
    try:
        completed = subprocess.run(
            arguments,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            check=False,
            timeout=60,
        )
    except (OSError, subprocess.TimeoutExpired) as error:
        raise ValueError(f"{arguments[0]}: {error}") from error
    return completed.returncode, completed.stdout


def describe(path):
    """The Tool at `path`, or ValueError naming what is wrong with it."""
    status, version = _output([path, "--version"])
    if status != 0 or not version.strip():
        raise ValueError(f"{path}: not a read-check (--version failed)")
    status, library = _output([path, "--library"])
    if status != 0:
        raise ValueError(f"{path}: --library failed")
    _, usage = _output([path, "--help"])
    file_systems = None
    if "--file-systems" in usage:
        status, listed = _output([path, "--file-systems"])
        if status == 0:
            file_systems = frozenset(
                line.split()[0] for line in listed.splitlines() if line.strip()
            )
    return Tool(
        path=path,
        version=version.strip(),
        library=" ".join(library.split()),
        file_systems=file_systems,
        jsonl="--jsonl" in usage,
        files_from="--files-from" in usage,
        footer_only="--footer-only" in usage,
    )


class BatchFailed(RuntimeError):
    """read-check did not give one result per file: the task fails, and
    Spark runs it again."""


def run(tool, inputs, footer_only=False, env=None, go_on=None):
    """read-check's JSON result for each of `inputs` (paths or URIs), in
    their order: one process, `--jsonl --files-from -` where the build has
    them, else `--json` with the files as arguments. With --jsonl each
    result is handed to `go_on(index, result)` as its file ends; when that
    says False, read-check is stopped and the results so far returned."""
    mode = ["--footer-only"] if footer_only else ["--verify"]
    streamed = tool.jsonl and tool.files_from
    if streamed:
        arguments = [tool.path, *mode, "--jsonl", "--files-from", "-"]
    else:
        arguments = [tool.path, *mode, "--json", "--", *inputs]
    try:
        process = subprocess.Popen(
            arguments,
            stdin=subprocess.PIPE if streamed else subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            env=env,
            start_new_session=True,
        )
    except OSError as error:
        raise BatchFailed(f"read-check: {error}") from error
    # Standard error is read beside standard output, so that neither pipe
    # fills while the other is waited on.
    errors = []
    drain = threading.Thread(target=lambda: errors.append(process.stderr.read()))
    drain.start()
    results, stopped = [], False
    try:
        if streamed:
            feeder = threading.Thread(target=_feed, args=(process.stdin, inputs))
            feeder.start()
            for line in process.stdout:
                if not line.strip():
                    continue
                results.append(_parse(line))
                if go_on and not go_on(len(results) - 1, results[-1]):
                    stopped = True
                    break
            feeder.join()
        else:
            text = process.stdout.read()
            results = _parse(text) if text.strip() else []
    finally:
        if stopped:
            os.killpg(process.pid, signal.SIGKILL)
        process.stdout.close()
        status = process.wait()
        drain.join()
    if stopped:
        return results
    if status not in (0, 1):
        raise BatchFailed(
            f"read-check ended with status {status}: {''.join(errors).strip()[-500:]}"
        )
    if len(results) != len(inputs):
        raise BatchFailed(
            f"read-check gave {len(results)} results for {len(inputs)} files"
        )
    return results


def _feed(stream, inputs):
    try:
        for item in inputs:
            stream.write(f"{item}\n")
        stream.close()
    except (BrokenPipeError, ValueError):
        pass  # read-check stopped before reading them all


def _parse(text):
    try:
        return json.loads(text)
    except json.JSONDecodeError as error:
        raise BatchFailed(f"read-check's output is not JSON: {error}") from error


# An "unreadable" whose message is the store's, not the file's. Arrow's
# S3 file system says "Path does not exist" for a missing key; the AWS SDK
# names its errors (NETWORK_CONNECTION, curl's codes, HTTP statuses).
MISSING = re.compile(
    r"Path does not exist|NO_SUCH_KEY|NoSuchKey|HTTP response code: 404"
    r"|response code 404|\b404\b.*Not Found",
    re.IGNORECASE,
)
TRANSIENT = re.compile(
    r"NETWORK_CONNECTION|curlCode|curl error|Couldn't connect|Could not connect"
    r"|Connection refused|Connection reset|Broken pipe|timed? ?out|Timeout"
    r"|HTTP response code: 5\d\d|response code 5\d\d|SERVICE_UNAVAILABLE"
    r"|SLOW_DOWN|SlowDown|INTERNAL_FAILURE|InternalError|ServiceUnavailable"
    r"|Unable to connect|EndpointConnectionError|Could not resolve host",
    re.IGNORECASE,
)


def classify(outcome, message, head):
    """The audit's outcome for read-check's (outcome, message): a store or
    network failure becomes "missing" (when `head()`, a HEAD of the object,
    says the store has no such key) or "transient error"; every other
    outcome is read-check's own."""
    if outcome != "unreadable":
        return outcome
    message = message or ""
    if MISSING.search(message):
        return "missing" if head() == "missing" else "transient error"
    if TRANSIENT.search(message):
        return "transient error"
    return outcome


def describe_finding(finding):
    """A finding as read-check's own line says it (read_check/verify/
    finding.cc, Describe)."""
    text = finding.get("check", "")
    if finding.get("column"):
        text += f" in {finding['column']}"
    if finding.get("row_group") is not None and finding["row_group"] >= 0:
        text += f" row group {finding['row_group']}"
    if finding.get("page") is not None and finding["page"] >= 0:
        text += f" page {finding['page']}"
    text += ": "
    if finding.get("says"):
        text += finding["says"] + ", "
    text += finding.get("holds") or ""
    if finding.get("kind") == "lie" and finding.get("library_uses") is False:
        text += " (this libparquet ignores it; other readers may not)"
    return text


def first_finding(findings):
    """The first lie, else the first notice, as text; None without either."""
    for kind in ("lie", "notice"):
        for finding in findings or ():
            if finding.get("kind") == kind:
                return describe_finding(finding)
    return None


def created_by(result):
    census = result.get("census") or {}
    return result.get("created_by") or census.get("created_by")
