"""No committed file holds a path of the machine it was made on: the
checkout's own folder, a home or temporary folder, a virtual environment's
or a Python's site-packages. A generator that writes such a path into
results or pages must name it relative to the checkout instead.

    python3 -m tests.checkout.machine_paths [--root DIR]

Checks every file `git ls-files` names (text files; binary ones are passed
over), after showing that a file planted with such a path in a scratch
repository is caught. Exits 77 (skipped) outside a git checkout, such as a
tree copied in with git archive; 1 naming each file, line and path found.
"""

import argparse
import fnmatch
import pathlib
import re
import subprocess
import sys
import tempfile

# An absolute path, not part of a longer one ($HOME/tmp, build/tmp,
# ${DIR}/.venv), that lies under a folder of the machine's own: home and
# temporary folders, the work folder checkouts live in, or that passes
# through a virtual environment or site-packages.
MACHINE_PATH = re.compile(
    r"(?<![\w.~$}/-])"
    r"(?:/(?:work|root|home|Users|tmp|var/tmp|private/var|scratch)/[^\s\"'`<>|)\]]*"
    r"|(?:/[\w.+@-]+)+/(?:\.venv|venv|site-packages)/[^\s\"'`<>|)\]]*)"
)

# Paths that have this form but are no machine's, each with the files it
# may stand in (fnmatch patterns of git's paths, * crossing folders) and why.
ALLOWED = [
    (
        "/root/reader-writer",
        "scripts/fresh-machine-check.sh",
        "the checkout's place in the bare chroot the script makes, a newcomer's home",
    ),
    ("/tmp/files", "docs/capabilities.md", "an example of KEEP=DIR the reader types"),
    (
        "/tmp/pytest-of-u/",
        "tests/compare_fixture/*/readers/junit.xml",
        "a fixture of pytest's per-run folders, which the comparison must see past",
    ),
    (
        "/opt/fixture/",
        "tests/report_fixture/*",
        "the made-up prefix of the report's fixture library",
    ),
    (
        "/tmp/seaweedfs-",
        "object_store/server.py",
        "the gRPC sockets SeaweedFS's weed server makes there, whatever TMPDIR says",
    ),
    ("", "tests/checkout/machine_paths.py", "this check's own list and examples"),
]


def allowed(path, found):
    return any(
        found.startswith(prefix) and fnmatch.fnmatch(path, files)
        for prefix, files, _ in ALLOWED
    )


def committed_files(root):
    listed = subprocess.run(
        ["git", "-C", str(root), "ls-files", "-z"], capture_output=True, check=True
    ).stdout
    return [name for name in listed.decode().split("\0") if name]


def machine_paths(root):
    """(file, line number, path) of every machine path in root's committed
    files that ALLOWED does not allow."""
    found = []
    for name in committed_files(root):
        path = root / name
        if not path.is_file():  # deleted in the work tree, or a submodule
            continue
        data = path.read_bytes()
        if b"\0" in data:
            continue
        text = data.decode("utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            for match in MACHINE_PATH.finditer(line):
                # The punctuation of the sentence or list it ends.
                machine_path = match.group().rstrip(".,;:")
                if not allowed(name, machine_path):
                    found.append((name, number, machine_path))
    return found


def check_catches_a_planted_path():
    """A scratch repository with one file of each kind of machine path and
    one of paths that are none: only the first must be reported."""
    with tempfile.TemporaryDirectory(prefix="machine-paths-") as scratch:
        root = pathlib.Path(scratch)
        planted = {
            "results.json": '{"library": "libparquet 27.0.0 (wheel, '
            '/srv/ci/checkout/.venv/lib/python3.11/site-packages/pyarrow)"}\n',
            "page.md": "Made in /work/checkout/build and /home/ann/arrow, "
            "kept in /tmp/run1.\n",
        }
        clean = {
            "clean.md": "From .venv/lib/python3.11/site-packages/pyarrow, "
            "/usr/lib/x86_64-linux-gnu, $HOME/tmp/x, ${DIR}/.venv/bin, "
            "build/tmp/y and /.venv/ of .gitignore.\n",
        }
        for name, text in {**planted, **clean}.items():
            (root / name).write_text(text)
        subprocess.run(["git", "-C", scratch, "init", "-q"], check=True)
        subprocess.run(["git", "-C", scratch, "add", "."], check=True)
        got = sorted((name, found) for name, _, found in machine_paths(root))
    want = [
        ("page.md", "/home/ann/arrow"),
        ("page.md", "/tmp/run1"),
        ("page.md", "/work/checkout/build"),
        ("results.json", "/srv/ci/checkout/.venv/lib/python3.11/site-packages/pyarrow"),
    ]
    if got != want:
        print(
            f"machine_paths: in a scratch repository, found {got}, not {want}",
            file=sys.stderr,
        )
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument(
        "--root",
        type=pathlib.Path,
        default=pathlib.Path.cwd(),
        help="the checkout (default: the current folder)",
    )
    arguments = parser.parse_args()
    root = arguments.root.resolve()
    try:
        inside = subprocess.run(
            ["git", "-C", str(root), "rev-parse", "--is-inside-work-tree"],
            capture_output=True,
            text=True,
            check=False,
        ).stdout.strip()
    except OSError:  # no git at all
        inside = ""
    if inside != "true":
        print(f"machine_paths: {root} is not a git checkout; skipped")
        return 77
    if not check_catches_a_planted_path():
        return 1
    found = machine_paths(root)
    for name, number, path in found:
        print(
            f"{name}:{number}: {path}: a path of the machine the file was made on; "
            "name it relative to the checkout"
        )
    if found:
        return 1
    print(
        f"machine_paths: {len(committed_files(root))} committed files, "
        "none holds a path of the machine"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
