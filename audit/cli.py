"""python3 -m audit LAKE [options]: read-check --verify over every object of
an S3 bucket or prefix, on Spark, into OUT/results/ (a Parquet dataset, one
row per object), OUT/summary.json and a page of the lake (OUT/lake.html,
OUT/lake.md). A run again reads only what the results do not hold yet (or
hold as a transient error); parts a killed run left count.

The store comes from the AWS SDK's environment: AWS_ENDPOINT_URL,
AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_REGION.

--compare A B audits the lake with two read-check builds into
OUT/compare/A/ and OUT/compare/B/ and writes what changed from A to B
(outcomes, findings, the columns' digests) to OUT/compare/compare.{json,md,html}.

Exit status: 0 when every object has its outcome, 1 when transient errors
remain (a run again retries them), 2 for a usage error."""

import argparse
import pathlib
import sys

from audit import VERSION, compare, driver, lake, page, readcheck


class Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(2, f"audit: {message} (see python3 -m audit --help)\n")


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"{text} is not a whole number above 0")
    return value


def parser():
    made = Parser(
        prog="python3 -m audit",
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    made.add_argument(
        "lake", metavar="LAKE", help="s3://BUCKET/ or s3://BUCKET/PREFIX/"
    )
    made.add_argument("--version", action="version", version=f"audit {VERSION}")
    made.add_argument(
        "--out",
        type=pathlib.Path,
        default=pathlib.Path("build/audit"),
        help="where the results go (default build/audit)",
    )
    made.add_argument(
        "--workers",
        type=positive,
        default=2,
        help="local Spark's executors, local[N] (default 2)",
    )
    made.add_argument("--master", help="a Spark master URL (default local[WORKERS])")
    made.add_argument(
        "--read-check",
        default="build/release/read-check",
        help="the read-check build (default build/release/read-check)",
    )
    made.add_argument(
        "--batch",
        type=positive,
        default=32,
        help="files per read-check process, one a task, at most (default 32; "
        "fewer when a small lake would leave cores idle)",
    )
    made.add_argument(
        "--inventory",
        type=pathlib.Path,
        help="audit the keys of this file (one key or s3:// URI a line) "
        "instead of the listing; keys not listed become missing",
    )
    made.add_argument(
        "--compare",
        nargs=2,
        metavar=("A", "B"),
        help="audit with two read-check builds and compare them",
    )
    made.add_argument(
        "--fetch",
        action="store_true",
        help="fetch each object with boto3 and read the copy, even where "
        "read-check reads s3:// itself (quicker for small objects: each "
        "read-check child starts S3 anew)",
    )
    made.add_argument(
        "--footer-only",
        action="store_true",
        help="read each object's footer only (a census, no verification)",
    )
    return made


def tool_of(path, arguments):
    try:
        tool = readcheck.describe(path)
    except ValueError as error:
        arguments.error(str(error))
    if arguments.footer_only_wanted and not tool.footer_only:
        arguments.error(f"{path} has no --footer-only")
    return tool


def main(argv):
    made = parser()
    options = made.parse_args(argv)
    try:
        lake.parse(options.lake)
    except ValueError as error:
        made.error(str(error))
    if options.inventory and not options.inventory.is_file():
        made.error(f"--inventory {options.inventory}: no such file")
    made.footer_only_wanted = options.footer_only
    if options.compare:
        sides = {}
        for label, path in zip("AB", options.compare, strict=True):
            tool = tool_of(path, made)
            out = options.out / "compare" / label
            summary, rows = driver.audit(options, tool, out)
            for line in driver.summary_lines(summary, out):
                print(line)
            sides[label] = (summary, rows)
        written = compare.write(options.out / "compare", sides)
        print(f"audit: {written}")
        return 1 if any(s["transient_errors"] for s, _ in sides.values()) else 0
    tool = tool_of(options.read_check, made)
    summary, rows = driver.audit(options, tool, options.out)
    written = page.write(options.out, summary, rows)
    for line in driver.summary_lines(summary, options.out):
        print(line)
    print(f"audit: {written} and {written.with_suffix('.md')}")
    return 1 if summary["transient_errors"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
