"""The zip of the packages the audit imports, for spark-submit's --py-files
(the driver imports the page's helpers from report/ and scripts/lib/; the
executors need only audit/):

    python3 -m audit.bundle build/audit.zip"""

import pathlib
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DRIVER = ("audit", "report", "scripts")


def write(archive, packages=DRIVER):
    """The .py files of the packages (from the checkout's root) as ARCHIVE;
    returns its path."""
    archive = pathlib.Path(archive)
    archive.parent.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as made:
        for package in packages:
            for source in sorted((ROOT / package).rglob("*.py")):
                made.write(source, source.relative_to(ROOT).as_posix())
    return archive


def main(argv):
    if len(argv) != 1 or argv[0].startswith("-"):
        print("usage: python3 -m audit.bundle ZIP", file=sys.stderr)
        return 2
    print(write(argv[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
