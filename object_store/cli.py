"""The package's command lines: --help, --version, and one-line usage errors."""

import argparse

from object_store import seaweedfs

VERSION = f"object_store 1 (SeaweedFS {seaweedfs.VERSION})"


class Parser(argparse.ArgumentParser):
    def __init__(self, prog, description):
        super().__init__(prog=prog, description=description)
        self.add_argument("--version", action="version", version=VERSION)

    def error(self, message):
        # One line, with the usage, exit 2.
        usage = " ".join(self.format_usage().split()[1:])
        self.exit(2, f"{self.prog}: {message} (usage: {usage})\n")
