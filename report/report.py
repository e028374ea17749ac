#!/usr/bin/env python3
"""The project's documents, made from its committed results.

  report.py docs [--check] [--root DIR]
      rewrites every generated table of README.md and docs/*.md (and the
      benchmark tables beside their summaries in bench/results/) from the
      committed JSON; --check writes nothing and says, in one line each,
      which table differs from what its data make, and which link of the
      documents leads to no file or heading. Exit status 1 then.
  report.py page ...
      the HTML report (report/page.py; its own --help)

Standard library only: it runs with /usr/bin/python3 and no network.
"""

import argparse
import pathlib
import sys

from report import docs

HERE = pathlib.Path(__file__).resolve().parent


def docs_command(arguments):
    root = arguments.root.resolve()
    try:
        if arguments.check:
            problems = docs.check(root)
            for problem in problems:
                print(f"report.py docs --check: {problem}", file=sys.stderr)
            return 1 if problems else 0
        changed = docs.write(root)
    except docs.DocsError as error:
        print(f"report.py docs: {error}", file=sys.stderr)
        return 1
    print(
        f"report.py docs: {len(changed)} file{'s' if len(changed) != 1 else ''}"
        f" rewritten" + (f": {', '.join(changed)}" if changed else "")
    )
    return 0


def main():
    # The HTML report: report/page.py reads its own arguments, --help too,
    # and is loaded only when asked for.
    if sys.argv[1:2] == ["page"]:
        from report import page

        return page.main(sys.argv[2:])
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter
    )
    commands = parser.add_subparsers(dest="command", required=True)

    tables = commands.add_parser(
        "docs", help="write (or --check) the generated tables of the documents"
    )
    tables.add_argument(
        "--check", action="store_true", help="write nothing; exit 1 naming what differs"
    )
    tables.add_argument(
        "--root",
        type=pathlib.Path,
        default=HERE.parent,
        help="the checkout whose documents and data to use",
    )
    tables.set_defaults(run=docs_command)

    # Listed for --help; main hands its arguments to page.py above.
    commands.add_parser("page", help="the HTML report (report/page.py)")

    arguments = parser.parse_args()
    return arguments.run(arguments)


if __name__ == "__main__":
    sys.exit(main())
