"""python3 -m audit LAKE [options], or spark-submit --py-files audit.zip
audit/__main__.py LAKE [options] (the README of the package says how)."""

import sys

from audit import cli

if __name__ == "__main__":
    sys.exit(cli.main(sys.argv[1:]))
