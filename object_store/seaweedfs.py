"""SeaweedFS, built once from its pinned Go module into build/object-store/weed.

    python3 -m object_store.seaweedfs   # builds it (the first time), prints its path

The build is a small Go module of ours, made under build/object-store/module/,
that requires the pinned SeaweedFS and builds its `weed` command. SeaweedFS's own
go.mod has replace directives, which `go install module@version` refuses, so ours
repeats them, taken from that go.mod. Go's module and build caches stay where the
machine's Go keeps them (GOMODCACHE, GOCACHE), so a new clone builds from them.
"""

from __future__ import annotations

import fcntl
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time

# The one place the SeaweedFS release is pinned (Apache-2.0).
MODULE = "github.com/seaweedfs/seaweedfs"
VERSION = "v0.0.0-20261109003541-7506e5f91cd6"
PACKAGE = MODULE + "/weed"
# The Go that release's go.mod asks for (its `go` line): a new pin may move it.
GO_MINIMUM = (1, 26, 6)

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "object-store"
BINARY = BUILD / "weed"
# Which module and version the binary is: a new pin builds again.
STAMP = BUILD / "weed.module"
LOG = BUILD / "build.log"


class BuildError(RuntimeError):
    """The build failed; the message is one line naming the log."""


def go() -> str:
    """The go command (on PATH, or where Go's own distribution installs it),
    once it is one that can build the pinned release."""
    found = shutil.which("go") or (
        "/usr/local/go/bin/go" if os.access("/usr/local/go/bin/go", os.X_OK) else None
    )
    wanted = ".".join(map(str, GO_MINIMUM))
    if not found:
        raise BuildError(
            f"SeaweedFS needs Go {wanted} or later: no go command on PATH or in "
            "/usr/local/go/bin (Debian: apt-get install golang-go, or Go's own "
            "distribution in /usr/local/go)"
        )
    try:
        version, toolchain = subprocess.run(
            [found, "env", "GOVERSION", "GOTOOLCHAIN"],
            capture_output=True,
            text=True,
            check=True,
            timeout=60,
            env=_env(),
        ).stdout.split()[:2]
    except (OSError, subprocess.SubprocessError, ValueError) as error:
        raise BuildError(f"{found} env failed: {error}") from error
    numbers = tuple(int(n) for n in re.findall(r"\d+", version)[:3])
    numbers += (0,) * (3 - len(numbers))
    # A Go whose GOTOOLCHAIN lets it fetch a newer one builds it too.
    if version.startswith("go") and numbers < GO_MINIMUM and toolchain == "local":
        raise BuildError(
            f"SeaweedFS needs Go {wanted} or later: {found} is {version} "
            "(GOTOOLCHAIN=local)"
        )
    return found


def _built() -> bool:
    return (
        BINARY.is_file()
        and STAMP.is_file()
        and STAMP.read_text().strip() == f"{MODULE}@{VERSION}"
    )


def _run(command: list[str], cwd: pathlib.Path, log) -> str:
    log.write(f"$ {' '.join(command)}\n")
    log.flush()
    result = subprocess.run(
        command, cwd=cwd, stdout=subprocess.PIPE, stderr=log, text=True, env=_env()
    )
    log.write(result.stdout)
    if result.returncode != 0:
        log.flush()
        raise BuildError(f"building SeaweedFS failed: {_reason(result)} (see {LOG})")
    return result.stdout


def _reason(result: subprocess.CompletedProcess) -> str:
    """The line that says why a go command failed: the error of its -json
    output, else the last line it wrote."""
    try:
        error = json.loads(result.stdout).get("Error")
    except (ValueError, AttributeError):
        error = None
    lines = (error or "").splitlines() or [
        line for line in LOG.read_text().splitlines() if line.strip()
    ]
    return lines[0].strip() if error else (lines[-1].strip() if lines else "no output")


def _env() -> dict[str, str]:
    env = dict(os.environ)
    # The machine's own Go unless GOTOOLCHAIN says otherwise; the binary does not
    # depend on the state of our work tree.
    env.setdefault("GOTOOLCHAIN", "local")
    env["GOFLAGS"] = (env.get("GOFLAGS", "") + " -buildvcs=false").strip()
    return env


def _build() -> None:
    command = go()
    module = BUILD / "module"
    shutil.rmtree(module, ignore_errors=True)
    module.mkdir(parents=True)
    started = time.monotonic()
    print(
        f"Building SeaweedFS {VERSION} into {BINARY.relative_to(ROOT)} "
        "(once: its module download and build take minutes; "
        f"log {LOG.relative_to(ROOT)})",
        file=sys.stderr,
        flush=True,
    )
    with LOG.open("w") as log:
        _run([command, "mod", "init", "reader-writer/object-store"], module, log)
        info = json.loads(
            _run(
                [command, "mod", "download", "-json", f"{MODULE}@{VERSION}"],
                module,
                log,
            )
        )
        # SeaweedFS builds with its own replacements; a dependency's are
        # ignored, so the main module must say them again.
        replaced = (
            json.loads(
                _run([command, "mod", "edit", "-json", info["GoMod"]], module, log)
            ).get("Replace")
            or []
        )
        for replace in replaced:
            old, new = replace["Old"], replace["New"]
            source = old["Path"] + (f"@{old['Version']}" if old.get("Version") else "")
            target = new["Path"] + (f"@{new['Version']}" if new.get("Version") else "")
            if not new.get("Version"):
                continue  # a local folder of its authors' machine
            _run([command, "mod", "edit", f"-replace={source}={target}"], module, log)
        print("  its modules...", file=sys.stderr, flush=True)
        _run([command, "get", f"{PACKAGE}@{VERSION}"], module, log)
        print("  compiling weed...", file=sys.stderr, flush=True)
        partial = BUILD / "weed.partial"
        _run([command, "build", "-trimpath", "-o", str(partial), PACKAGE], module, log)
        partial.replace(BINARY)
        STAMP.write_text(f"{MODULE}@{VERSION}\n")
    print(f"Built SeaweedFS in {time.monotonic() - started:.0f} s", file=sys.stderr)


def binary() -> pathlib.Path:
    """The SeaweedFS `weed` binary, built the first time it is asked for."""
    if _built():
        return BINARY
    BUILD.mkdir(parents=True, exist_ok=True)
    # Tests running in parallel share one build.
    with (BUILD / "build.lock").open("w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not _built():
            _build()
    return BINARY


def main(argv: list[str] | None = None) -> int:
    from object_store.cli import Parser  # it names this module's version

    parser = Parser(
        "python3 -m object_store.seaweedfs",
        f"Build SeaweedFS ({MODULE}@{VERSION}) once into build/object-store/weed "
        "and print its path.",
    )
    parser.add_argument(
        "--go",
        action="store_true",
        help="only print the go command that would build it, or why none can",
    )
    args = parser.parse_args(argv)
    try:
        print(go() if args.go else binary())
    except BuildError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
