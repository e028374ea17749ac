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
import shutil
import subprocess
import sys
import time

# The one place the SeaweedFS release is pinned (Apache-2.0).
MODULE = "github.com/seaweedfs/seaweedfs"
VERSION = "v0.0.0-20261109003541-7506e5f91cd6"
PACKAGE = MODULE + "/weed"

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = ROOT / "build" / "object-store"
BINARY = BUILD / "weed"
# Which module and version the binary is: a new pin builds again.
STAMP = BUILD / "weed.module"
LOG = BUILD / "build.log"


class BuildError(RuntimeError):
    """The build failed; the message is one line naming the log."""


def go() -> str:
    """The go command: on PATH, or where Go's own distribution installs it."""
    found = shutil.which("go")
    if found:
        return found
    if os.access("/usr/local/go/bin/go", os.X_OK):
        return "/usr/local/go/bin/go"
    raise BuildError(
        "no go command on PATH or in /usr/local/go/bin: "
        "scripts/prerequisites.sh --install lake installs Debian's golang-go"
    )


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
        lines = [line for line in LOG.read_text().splitlines() if line.strip()]
        last = lines[-1].strip() if lines else f"exit {result.returncode}"
        raise BuildError(f"building SeaweedFS failed: {last} (see {LOG})")
    return result.stdout


def _env() -> dict[str, str]:
    env = dict(os.environ)
    # The machine's own Go, never a toolchain download; the binary does not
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
        _run([command, "get", f"{PACKAGE}@{VERSION}"], module, log)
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

    Parser(
        "python3 -m object_store.seaweedfs",
        f"Build SeaweedFS ({MODULE}@{VERSION}) once into build/object-store/weed "
        "and print its path.",
    ).parse_args(argv)
    try:
        print(binary())
    except BuildError as error:
        print(error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
